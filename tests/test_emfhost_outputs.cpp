// emfhost's outputs are complete or absent: an output that is the input is
// refused, an output file appears (or is replaced) only when the command
// succeeded, and neither a failure, a signal nor a file-size limit leaves a
// truncated file or a temporary one behind.  Inputs that would block (a
// FIFO without a writer) are refused at once; "-" is standard input and
// standard output.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "emf_builder.h"
#include "sample.h"
#include "test_emfhost_common.h"

namespace {

using namespace emfhost_test;

std::string Sample() {
    const std::vector<uint8_t> b = emftest::SampleEmf();
    return std::string(b.begin(), b.end());
}

// A file the module aborts on after drawing something.
std::string Broken() {
    emftest::EmfBuilder b;
    b.Begin(EMR_POLYLINE16).Rect(0, 0, 10, 10).U32(2).Point16(1, 1).Point16(9, 9).End();
    b.RawRecord(121, 8); // a type above the last: abort 9
    const std::vector<uint8_t> f = b.Finish();
    return std::string(f.begin(), f.end());
}

// Many polylines: a render and a trace that take a while and write a lot.
std::string Large(uint32_t records) {
    emftest::EmfBuilder b;
    b.Record(EMR_SELECTOBJECT, {0x80000007}); // BLACK_PEN
    for (uint32_t i = 0; i < records; ++i) {
        auto w = b.Begin(EMR_POLYLINE16);
        w.Rect(0, 0, 1000, 1000).U32(32);
        for (int16_t k = 0; k < 32; ++k)
            w.Point16(int16_t((i * 7 + k * 31) % 1000), int16_t((i * 13 + k * 17) % 1000));
        w.End();
    }
    const std::vector<uint8_t> f = b.Finish();
    return std::string(f.begin(), f.end());
}

bool HasTemporary(const fs::path &dir) {
    for (const std::string &n : Names(dir))
        if (n.size() > 4 && n[0] == '.' && n.compare(n.size() - 4, 4, ".tmp") == 0) return true;
    return false;
}

class Outputs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(Tool())) GTEST_SKIP() << "no emfhost at " << Tool();
    }
};

TEST_F(Outputs, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
    ScratchDir d("same");
    Write(d / "b.emf", Sample());
    fs::create_symlink("b.emf", d / "link.emf");
    fs::create_hard_link(d / "b.emf", d / "hard.emf");
    fs::create_directories(d / "sub");
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"render", "b.emf", "-o", "b.emf"}},
        {{"render", "b.emf", "-o", "./b.emf"}},
        {{"render", "b.emf", "-o", "sub/../b.emf"}},
        {{"render", "b.emf", "-o", "link.emf"}},
        {{"render", "link.emf", "-o", "b.emf"}},
        {{"render", "b.emf", "-o", "hard.emf"}},
        {{"render", "--html", "b.emf", "-ob.emf"}},
        {{"trace", "b.emf", "--output=b.emf"}},
        {{"info", "b.emf", "-o", "link.emf"}},
        {{"trace", "-", "-o", "b.emf"}}, // standard input redirected from the file
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1] + " " + c.args[1]);
        const bool fromStdin = c.args[1] == "-";
        const fs::path input = d / "b.emf";
        const Result r = Emfhost(
            c.args, {},
            [&] {
                if (fromStdin) dup2(open(input.c_str(), O_RDONLY), 0);
            },
            d.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("would overwrite the input"), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(d / "b.emf"), Sample());
        EXPECT_FALSE(HasTemporary(d.path()));
    }
    // Standard output appending to the input is refused the same way.
    const fs::path input = d / "b.emf";
    const Result r = Emfhost(
        {"trace", "b.emf"}, {}, [&] { dup2(open(input.c_str(), O_WRONLY | O_APPEND), 1); },
        d.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Slurp(d / "b.emf"), Sample());
}

// Whether an output is kept: a success replaces the file (keeping its
// permissions), a failure leaves what was there, --keep-partial keeps a
// damaged file's drawing up to the abort, closed and well-formed.
TEST_F(Outputs, TheOutputAppearsOnlyWhenTheConversionSucceeded) {
    ScratchDir d("keep");
    Write(d / "good.emf", Sample());
    Write(d / "broken.emf", Broken());
    Write(d / "text.emf", std::string("not a picture\n"));
    const struct {
        const char *command, *input, *option;
        int status;
        bool replaced;
    } cases[] = {
        {"render", "good.emf", nullptr, 0, true},
        {"trace", "good.emf", nullptr, 0, true},
        {"render", "broken.emf", nullptr, 4, false},
        {"trace", "broken.emf", nullptr, 4, false},
        {"render", "broken.emf", "--keep-partial", 4, true},
        {"trace", "broken.emf", "--keep-partial", 4, true},
        {"render", "text.emf", "--keep-partial", 3, false},
        {"trace", "text.emf", nullptr, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.input + " " + (c.option ? c.option : ""));
        for (bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "over an existing output" : "a new output");
            fs::remove(d / "out");
            if (existing) {
                Write(d / "out", std::string("old"));
                fs::permissions(d / "out", fs::perms(0640));
            }
            std::vector<std::string> args{c.command, c.input, "-o", "out"};
            if (c.option != nullptr) args.push_back(c.option);
            const Result r = Emfhost(
                args, {}, [] { umask(022); }, d.path());
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_FALSE(HasTemporary(d.path()));
            if (!c.replaced) {
                EXPECT_EQ(fs::exists(d / "out"), existing);
                if (existing) {
                    EXPECT_EQ(Slurp(d / "out"), "old");
                }
                continue;
            }
            // What the command writes to standard output, whole.
            std::vector<std::string> toStdout{c.command, c.input, "-o", "-"};
            const std::string expected = Emfhost(toStdout, {}, {}, d.path()).out;
            EXPECT_EQ(Slurp(d / "out"), expected);
            if (std::string(c.command) == "render") {
                EXPECT_EQ(expected.substr(expected.size() - 7), "</svg>\n");
            }
            struct stat st;
            ASSERT_EQ(stat((d / "out").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, existing ? 0640u : 0644u);
        }
    }
    // An output that is not a regular file is written in place.
    EXPECT_EQ(Emfhost({"render", "good.emf", "-o", "/dev/null"}, {}, {}, d.path()).status, 0);
    // A folder, or a folder that does not exist, cannot be an output.
    EXPECT_EQ(Emfhost({"render", "good.emf", "-o", d.path().string()}).status, 2);
    EXPECT_EQ(Emfhost({"render", "good.emf", "-o", "nowhere/out.svg"}, {}, {}, d.path()).status, 2);
}

// A signal in the middle of a long conversion removes the temporary file
// (the handler then dies of the same signal); an older output stays.
TEST_F(Outputs, ASignalLeavesNoPartialOutput) {
    ScratchDir d("signal");
    Write(d / "large.emf", Large(300000));
    for (const char *command : {"render", "trace"}) {
        for (int sig : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(command) + " " + strsignal(sig));
            Write(d / "out", std::string("old"));
            Child child({command, "large.emf", "-o", "out"}, {}, {}, d.path());
            // Until the temporary file exists, the command has not got far.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!HasTemporary(d.path()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_TRUE(HasTemporary(d.path()));
            child.Kill(sig);
            const Result r = child.Wait();
            ASSERT_EQ(r.signal, sig) << "it ended with status " << r.status
                                     << " before the signal: the file is too small";
            EXPECT_EQ(Names(d.path()), (std::vector<std::string>{"large.emf", "out"}));
            EXPECT_EQ(Slurp(d / "out"), "old");
        }
    }
    // In a batch every worker's temporary file goes.
    fs::copy_file(d / "large.emf", d / "copy.emf");
    fs::create_directories(d / "outs");
    Child child({"trace", "-j2", "large.emf", "copy.emf", "-o", "outs"}, {}, {}, d.path());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Names(d / "outs").size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(HasTemporary(d / "outs"));
    child.Kill(SIGTERM);
    EXPECT_EQ(child.Wait().signal, SIGTERM);
    EXPECT_FALSE(HasTemporary(d / "outs")) << Names(d / "outs").size() << " names left";
}

// A file-size limit stops the writing: with SIGXFSZ ignored the write
// fails and the command says so (status 2); with it fatal, the handler
// removes the temporary file before the process dies.
TEST_F(Outputs, AFileSizeLimitLeavesNoPartialOutput) {
    ScratchDir d("fsize");
    Write(d / "large.emf", Large(3000));
    for (const char *command : {"trace", "render"}) {
        for (bool ignored : {true, false}) {
            SCOPED_TRACE(std::string(command) + (ignored ? " SIGXFSZ ignored" : " SIGXFSZ fatal"));
            const Result r = Emfhost(
                {command, "large.emf", "-o", "out"}, {},
                [ignored] {
                    signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
                    const rlimit limit{64 * 1024, 64 * 1024};
                    setrlimit(RLIMIT_FSIZE, &limit);
                },
                d.path());
            if (ignored) {
                EXPECT_EQ(r.status, 2);
                EXPECT_NE(r.err.find("out: write error: File too large"), std::string::npos)
                    << r.err;
            } else {
                EXPECT_EQ(r.signal, SIGXFSZ) << r.err;
            }
            EXPECT_EQ(Names(d.path()), std::vector<std::string>{"large.emf"});
        }
    }
}

// A FIFO nobody writes to is refused at once, alone and in a batch.
TEST_F(Outputs, AFifoWithoutAWriterIsRefusedWithoutWaiting) {
    ScratchDir d("fifo");
    ASSERT_EQ(mkfifo((d / "pipe.emf").c_str(), 0600), 0);
    Write(d / "good.emf", Sample());
    Result r = Child({"trace", "pipe.emf"}, {}, {}, d.path()).Wait(20);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("pipe.emf: cannot open: not a regular file"), std::string::npos) << r.err;
    r = Child({"render", "-j2", "pipe.emf", "good.emf", "-o", "out"}, {}, {}, d.path()).Wait(20);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(fs::exists(d / "out/good.svg"));
}

// "-" reads standard input: a pipe (small, or large enough to be kept in
// a temporary file) or a redirected file, with the same output as the
// file itself.
TEST_F(Outputs, StandardInputAndOutput) {
    ScratchDir d("stdio");
    const std::string large = Large(60000); // past what is kept in memory
    ASSERT_GT(large.size(), 4u << 20);
    Write(d / "b.emf", Sample());
    Write(d / "large.emf", large);
    for (const char *name : {"b.emf", "large.emf"}) {
        for (const char *command : {"trace", "render", "info"}) {
            SCOPED_TRACE(std::string(command) + " " + name);
            const Result file = Emfhost({command, name}, {}, {}, d.path());
            ASSERT_EQ(file.status, 0) << file.err;
            const std::string bytes = Slurp(d / name);
            const Result piped = Emfhost({command, "-", "-o", "-"}, bytes, {}, d.path());
            EXPECT_EQ(piped.status, 0) << piped.err;
            const fs::path input = d / name;
            const Result redirected = Emfhost(
                {command, "-"}, {}, [&] { dup2(open(input.c_str(), O_RDONLY), 0); }, d.path());
            EXPECT_EQ(redirected.status, 0) << redirected.err;
            if (std::string(command) == "info") { // the name differs
                const auto body = [](const std::string &s) { return s.substr(s.find('\n')); };
                EXPECT_EQ(piped.out.substr(0, 21), "file: standard input\n");
                EXPECT_EQ(body(piped.out), body(file.out));
                EXPECT_EQ(body(redirected.out), body(file.out));
            } else {
                EXPECT_TRUE(piped.out == file.out) << "piped output differs";
                EXPECT_TRUE(redirected.out == file.out) << "redirected output differs";
            }
        }
    }
    // Errors name standard input.
    const Result r = Emfhost({"trace", "-"}, "plain text\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "emfhost: standard input: not an EMF file (it looks like text)\n");
}

} // namespace
