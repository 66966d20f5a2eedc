// emfhost COMMAND --jobs N FILE...: every file gives the output the
// one-file command gives, named after its input, beside it or in the -o
// folder; a failed file does not stop the others and decides the status;
// outputs that would collide are refused before anything is written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emf_builder.h"
#include "sample.h"

namespace {

namespace fs = std::filesystem;

// emfhost sits beside this test in the build's bin folder.
fs::path Tool() { return fs::read_symlink("/proc/self/exe").parent_path() / "emfhost"; }

int Emfhost(const std::string &args) {
    const std::string command = Tool().string() + " " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

class Jobs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(Tool())) GTEST_SKIP() << "no emfhost at " << Tool();
        dir = fs::temp_directory_path() / ("emfhost-jobs-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "b");
        Write(dir / "a/sample.emf", emftest::SampleEmf());
        Write(dir / "a/minimal.emf", emftest::MinimalEmf());
        emftest::EmfBuilder broken;
        broken.Record(EMR_SETBKMODE, {1});
        broken.RawRecord(121, 8); // a type above the last: abort 9
        Write(dir / "b/broken.emf", broken.Finish());
        Write(dir / "b/sample.emf", emftest::SampleEmf()); // the name of a/sample.emf
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string In(const char *name) const { return (dir / name).string(); }
    // What the one-file command writes for an input, and its status.
    std::pair<std::string, int> Single(const char *command, const char *input) const {
        const fs::path out = dir / "single.out";
        const int status = Emfhost(std::string(command) + " " + In(input) + " -o " + out.string());
        return {Slurp(out), status};
    }
    fs::path dir;
};

TEST_F(Jobs, EachOutputIsTheOneFileOutputAndTheFirstFailureDecides) {
    const fs::path out = dir / "out";
    const int status = Emfhost("trace --jobs 3 " + In("a/sample.emf") + " " + In("b/broken.emf") +
                               " " + In("a/minimal.emf") + " -o " + out.string());
    const auto [brokenTrace, brokenStatus] = Single("trace", "b/broken.emf");
    EXPECT_EQ(brokenStatus, 4) << "an aborted file";
    EXPECT_EQ(status, brokenStatus);
    // An aborted file leaves no output, as alone.
    EXPECT_FALSE(fs::exists(out / "broken.trace"));
    for (const char *name : {"a/sample.emf", "a/minimal.emf"}) {
        SCOPED_TRACE(name);
        const fs::path written = out / fs::path(name).filename().replace_extension(".trace");
        ASSERT_TRUE(fs::exists(written));
        EXPECT_EQ(Slurp(written), Single("trace", name).first);
        EXPECT_FALSE(Slurp(written).empty());
    }
    // With --keep-partial it is what the one-file command keeps.
    EXPECT_EQ(Emfhost("trace --keep-partial -j3 " + In("a/sample.emf") + " " + In("b/broken.emf") +
                      " -o " + out.string()),
              4);
    EXPECT_EQ(Slurp(out / "broken.trace"), Single("trace --keep-partial", "b/broken.emf").first);
    EXPECT_FALSE(Slurp(out / "broken.trace").empty());
}

TEST_F(Jobs, WithoutAFolderEachOutputGoesBesideItsInput) {
    EXPECT_EQ(Emfhost("trace --jobs 2 " + In("a/sample.emf") + " " + In("b/sample.emf")), 0);
    EXPECT_EQ(Slurp(dir / "a/sample.trace"), Single("trace", "a/sample.emf").first);
    EXPECT_EQ(Slurp(dir / "b/sample.trace"), Slurp(dir / "a/sample.trace"));
}

TEST_F(Jobs, OutputsThatWouldCollideAreRefusedBeforeAnyIsWritten) {
    const fs::path out = dir / "out";
    EXPECT_EQ(Emfhost("trace --jobs 2 " + In("a/minimal.emf") + " " + In("a/sample.emf") + " " +
                      In("b/sample.emf") + " -o " + out.string()),
              1);
    EXPECT_FALSE(fs::exists(out / "minimal.trace"));
    EXPECT_FALSE(fs::exists(out / "sample.trace"));
    // Other spellings of one output, and outputs that are inputs (by name,
    // or through a link in the -o folder), are refused the same way.
    EXPECT_EQ(Emfhost("trace --jobs 2 " + In("a/sample.emf") + " " + In("a/../a/./sample.emf")), 1);
    fs::copy_file(dir / "a/minimal.emf", dir / "a/minimal.trace");
    const std::string before = Slurp(dir / "a/minimal.trace");
    EXPECT_EQ(Emfhost("trace --jobs 2 " + In("a/minimal.emf") + " " + In("a/minimal.trace")), 1);
    EXPECT_EQ(Slurp(dir / "a/minimal.trace"), before);
    fs::create_directories(dir / "links");
    fs::create_symlink(dir / "b/broken.emf", dir / "links/sample.trace");
    EXPECT_EQ(Emfhost("trace --jobs 2 " + In("a/sample.emf") + " " + In("b/broken.emf") + " -o " +
                      In("links")),
              1);
    EXPECT_FALSE(fs::exists(dir / "links/broken.trace"));
    // Many files without --jobs, and --jobs for a command without it, are
    // usage errors too.
    EXPECT_EQ(Emfhost("trace " + In("a/minimal.emf") + " " + In("a/sample.emf")), 1);
    EXPECT_EQ(Emfhost("info --jobs 2 " + In("a/minimal.emf")), 1);
}

} // namespace
