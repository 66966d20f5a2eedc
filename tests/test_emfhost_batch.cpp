// Batches beyond a list of arguments: folders searched with -r (outputs
// keep the folders below them), lists of names from --files-from (lines,
// or NUL-terminated with -0, from a file or standard input), and the one
// summary line a batch ends with.
#include <gtest/gtest.h>

#include <regex>

#include "emf_builder.h"
#include "sample.h"
#include "test_emfhost_common.h"

namespace {

using namespace emfhost_test;

class Batch : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(Tool())) GTEST_SKIP() << "no emfhost at " << Tool();
        scratch = std::make_unique<ScratchDir>("batch");
        sample = Slurp(EMF_SOURCE_DIR "/tests/fixtures/sample.emf");
        ASSERT_FALSE(sample.empty());
    }
    fs::path At(const std::string &name) const { return *scratch / name; }
    void Put(const std::string &name, const std::string &bytes) const {
        fs::create_directories(At(name).parent_path());
        Write(At(name), bytes);
    }
    // The outputs below `dir`, as paths relative to it.
    std::vector<std::string> Outputs(const std::string &dir) const {
        std::vector<std::string> found;
        for (const auto &e : fs::recursive_directory_iterator(At(dir)))
            if (e.is_regular_file()) found.push_back(fs::relative(e.path(), At(dir)).string());
        std::sort(found.begin(), found.end());
        return found;
    }
    std::unique_ptr<ScratchDir> scratch;
    std::string sample;
};

TEST_F(Batch, FoldersAreSearchedForEmfFilesWithR) {
    Put("in/top.emf", sample);
    Put("in/sub/deep/x.EMF", sample);
    Put("in/sub/y.Emf", sample);
    Put("in/notes.txt", "not searched");
    Put("in/sub/z.emf.bak", "not searched");
    fs::create_directory_symlink("..", At("in/sub/loop")); // not followed
    Put("single.emf", sample);
    const Result r =
        Emfhost({"render", "-r", "in", "single.emf", "-o", "out"}, {}, {}, scratch->path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Outputs("out"),
              (std::vector<std::string>{"single.svg", "sub/deep/x.svg", "sub/y.svg", "top.svg"}));
    const std::string one = Emfhost({"render", "single.emf"}, {}, {}, scratch->path()).out;
    EXPECT_EQ(Slurp(At("out/sub/deep/x.svg")), one);
    // Without -o each output goes beside its input; -r alone runs one file
    // at a time, -j spreads them.
    EXPECT_EQ(Emfhost({"trace", "-rj3", "in"}, {}, {}, scratch->path()).status, 0);
    EXPECT_TRUE(fs::exists(At("in/sub/deep/x.trace")));
    EXPECT_TRUE(fs::exists(At("in/top.trace")));
    // A folder without -r, standard input in a batch, and -r for info are
    // usage errors.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } refused[] = {
        {{"render", "-j2", "in"}, "in is a folder (-r searches it for *.emf files)"},
        {{"render", "-r", "-", "in"}, "standard input cannot be one of many inputs"},
        {{"info", "-r", "in"}, "info does not take -r"},
        {{"render", "-r", "in", "-o", "-"}, "-o names their folder"},
        {{"render", "-0", "in"}, "-0 goes with --files-from"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.message);
        const Result e = Emfhost(c.args, {}, {}, scratch->path());
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
    }
}

TEST_F(Batch, NamesComeFromAListFileOrStandardInput) {
    Put("a/one.emf", sample);
    Put("a/two words.emf", sample);
    Put("a/new\nline.emf", sample);
    Put("a/unlisted.emf", sample);
    const struct {
        const char *label;
        std::vector<std::string> args;
        std::string list;
        bool viaStdin;
        std::vector<std::string> outputs;
    } cases[] = {
        {"lines from a file",
         {"trace", "--files-from", "list", "-o", "out"},
         "a/one.emf\n\na/two words.emf\n",
         false,
         {"one.trace", "two words.trace"}},
        {"NUL-separated from standard input, with an argument",
         {"trace", "-0", "--files-from=-", "a/unlisted.emf", "-o", "out"},
         std::string("a/new\nline.emf\0a/one.emf\0", 25),
         true,
         {"new\nline.trace", "one.trace", "unlisted.trace"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(At("out"));
        if (!c.viaStdin) Put("list", c.list);
        const Result r = Emfhost(c.args, c.viaStdin ? c.list : "", {}, scratch->path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Outputs("out"), c.outputs);
    }
    const Result r = Emfhost({"trace", "--files-from", "missing-list"}, {}, {}, scratch->path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("missing-list: cannot read the list"), std::string::npos) << r.err;
}

// The summary: converted, failed by reason, bytes written and time; the
// status is still the first failure in the order of the arguments.
TEST_F(Batch, ARunEndsWithOneSummaryLine) {
    Put("good.emf", sample);
    Put("also.emf", sample);
    emftest::EmfBuilder broken;
    broken.RawRecord(121, 8);
    const std::vector<uint8_t> b = broken.Finish();
    Put("broken.emf", std::string(b.begin(), b.end()));
    Put("text.emf", "hello\n");
    const Result r = Emfhost({"render", "-j4", "text.emf", "good.emf", "missing.emf", "broken.emf",
                              "also.emf", "-o", "out"},
                             {}, {}, scratch->path());
    EXPECT_EQ(r.status, 3);
    const uint64_t bytes = fs::file_size(At("out/good.svg")) + fs::file_size(At("out/also.svg"));
    EXPECT_EQ(Outputs("out"), (std::vector<std::string>{"also.svg", "good.svg"}));
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    const std::regex line("emfhost: 2 converted, 3 failed \\(1 cannot open, 1 not an EMF, "
                          "1 aborted\\); ([0-9,]+) bytes written in [0-9]+\\.[0-9]{2} s\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(last, m, line)) << last;
    std::string digits = m[1];
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    EXPECT_EQ(std::stoull(digits), bytes);
    // Every file's own error line comes before it.
    EXPECT_NE(r.err.find("text.emf: not an EMF file (it looks like text)"), std::string::npos);
    const Result ok = Emfhost({"trace", "-j2", "good.emf", "-o", "out"}, {}, {}, scratch->path());
    EXPECT_EQ(ok.status, 0);
    EXPECT_TRUE(std::regex_match(ok.err, std::regex("emfhost: 1 converted; [0-9,]+ bytes written "
                                                    "in [0-9.]+ s\n")))
        << ok.err;
}

} // namespace
