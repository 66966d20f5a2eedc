// emfhost's command line: options as getopt_long takes them (attached
// values, grouped letters, --name=value, options after the files), options
// a command does not take refused, messages that say what a refused file
// is, and what `info` tells about the parts the module will not draw, as
// text and as JSON.
#include <gtest/gtest.h>

#include <array>

#include "../tools/emfhost/skipped_records.h"
#include "emf_builder.h"
#include "flow/dispatch.h"
#include "sample.h"
#include "test_emfhost_common.h"

namespace {

using namespace emfhost_test;

std::string Bytes(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }

// Inserts a comma every three digits from the right, as the tool's messages write sizes. For
// 1234567, i is 7 and a comma goes in at 4, then i is 4 and one goes in at 1, giving 1,234,567.
std::string Grouped(uint64_t n) {
    std::string s = std::to_string(n);
    // Stopping at three digits or fewer keeps a comma from landing in front: 700 stays 700, and
    // 123456 becomes 123,456.
    for (size_t i = s.size(); i > 3; i -= 3)
        s.insert(i - 3, ",");
    return s;
}

class Cli : public ::testing::Test {
  protected:
    // GTEST_SKIP returns from here and the test body does not run. The scratch folder has to exist
    // before At is called, since At dereferences it.
    void SetUp() override {
        if (!fs::exists(Tool())) GTEST_SKIP() << "no emfhost at " << Tool();
        scratch = std::make_unique<ScratchDir>("cli");
        sample = Bytes(emftest::SampleEmf());
        Write(At("b.emf"), sample);
    }
    fs::path At(const std::string &name) const { return *scratch / name; }
    // The child works inside the scratch folder, so tests pass bare relative names and can expect
    // them unchanged in messages.
    Result Run(const std::vector<std::string> &args, const std::string &input = {}) const {
        return Emfhost(args, input, {}, scratch->path());
    }
    // Created only once the tool is known to exist; its destruction with the fixture removes the
    // folder and whatever a test left in it.
    std::unique_ptr<ScratchDir> scratch;
    std::string sample;
};

TEST_F(Cli, OptionsAreTakenInEverySpellingGetoptKnows) {
    // With one input and no -o the trace goes to standard output; these bytes are the reference
    // for both tables below.
    const std::string trace = Run({"trace", "b.emf"}).out;
    // Slurp returns an empty string for a file that cannot be opened, so an empty reference would
    // let an absent OUT pass as equal.
    ASSERT_FALSE(trace.empty());
    const std::vector<std::vector<std::string>> single = {
        {"trace", "-oOUT", "b.emf"},
        {"trace", "b.emf", "-o", "OUT"},
        {"trace", "b.emf", "--output=OUT"},
        {"trace", "--output", "OUT", "--", "b.emf"},
        {"trace", "--buffer-kb=1", "b.emf", "-oOUT"},
        {"trace", "--buf", "4", "b.emf", "--out", "OUT"}, // unambiguous abbreviations
    };
    for (const auto &args : single) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        // Without this, the output of the previous spelling could satisfy the comparison for one
        // that wrote nothing.
        fs::remove(At("OUT"));
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Compared as a bool so that a failure does not print two whole traces.
        EXPECT_TRUE(Slurp(At("OUT")) == trace);
    }
    // The input sits one folder down, so finding out/sub/c.trace shows that the search recursed,
    // that -o was taken as a folder and that the path below "in" was kept.
    fs::create_directories(At("in/sub"));
    Write(At("in/sub/c.emf"), sample);
    const std::vector<std::vector<std::string>> batch = {
        {"trace", "-rj2", "in", "-oout"},
        {"trace", "--recursive", "--jobs=2", "in", "--output", "out"},
        {"trace", "-r", "-j", "2", "-o", "out", "in"},
        {"trace", "in", "-r", "--jobs", "0", "-o", "out"},
    };
    for (const auto &args : batch) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        fs::remove_all(At("out"));
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Slurp(At("out/sub/c.trace")) == trace);
    }
}

TEST_F(Cli, OptionsACommandDoesNotTakeAndBadValuesAreUsageErrors) {
    // A refused option or an absent value is reported in the spelling used, while a bad value is
    // reported under the long name, even for -j1025. That row is the first number past the limit;
    // 0 KiB is refused where the test above accepts 1.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"info", "--html", "b.emf"}, "info does not take --html"},
        {{"info", "-j2", "b.emf"}, "info does not take -j"},
        {{"info", "--keep-partial", "b.emf"}, "info does not take --keep-partial"},
        {{"trace", "--json", "b.emf"}, "trace does not take --json"},
        {{"render", "--bogus", "b.emf"}, "unknown option '--bogus'"},
        {{"render", "-x", "b.emf"}, "unknown option '-x'"},
        {{"render", "--html=yes", "b.emf"}, "--html takes no value"},
        {{"render", "b.emf", "-o"}, "-o needs a value"},
        {{"render", "b.emf", "--jobs"}, "--jobs needs a value"},
        {{"render", "--jobs=x", "b.emf"}, "--jobs needs a number of threads from 0 to 1024"},
        {{"render", "-j1025", "b.emf"}, "--jobs needs a number of threads from 0 to 1024"},
        {{"render", "--buffer-kb=0", "b.emf"}, "--buffer-kb needs a size in KiB"},
        {{"trace"}, "trace: no input file"},
        {{"trace", "b.emf", "b.emf"}, "one input file only"},
        {{"draw", "b.emf"}, "unknown command 'draw'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        // rfind with position 0 can match only at the start, so this is a prefix test: a row may
        // give just the beginning of its message, but nothing may be printed before it.
        EXPECT_EQ(r.err.rfind(std::string("emfhost: ") + c.message, 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // Each command's help shows the options it takes, and only those.
    const struct {
        const char *command;
        // `hidden` holds options that belong to other commands; finding one in the help text fails
        // the test.
        std::vector<const char *> shown, hidden;
    } helps[] = {
        {"info", {"--json", "--buffer-kb", "-o, --output"}, {"--html", "--jobs", "--recursive"}},
        {"render",
         {"--html", "-j, --jobs", "--keep-partial", "-r, --recursive", "--files-from",
          "-0, --null"},
         {"--json"}},
        {"trace", {"--keep-partial", "--jobs"}, {"--html", "--json"}},
    };
    for (const auto &h : helps) {
        SCOPED_TRACE(h.command);
        const Result r = Run({h.command, "--help"});
        EXPECT_EQ(r.status, 0);
        for (const char *o : h.shown)
            EXPECT_NE(r.out.find(o), std::string::npos) << o;
        for (const char *o : h.hidden)
            EXPECT_EQ(r.out.find(o), std::string::npos) << o;
    }
    // The general help needs no command and groups options under a heading for each; the newline
    // and indent in the pattern tie --json to info's heading.
    EXPECT_NE(Run({"--help"}).out.find("options of info:\n      --json"), std::string::npos);
}

// Refused files are named for what they look like; a file cut short says
// how much is missing; other damage keeps the record's offset and type.
TEST_F(Cli, MessagesSayWhatIsWrongWithAFile) {
    const std::string padding(64, '\x01');
    emftest::EmfBuilder damaged;
    // This 12-byte record follows the 108-byte header, so the damaged one after it starts at 120,
    // the 0x78 expected in the last row.
    damaged.Record(EMR_SETBKMODE, {1});
    damaged.RawRecord(121, 8);
    // Totals are printed with grouped digits; the cut lengths in the rows are below 1000 and so
    // appear as plain numbers.
    const std::string total = Grouped(sample.size());
    // Status 3 is a file refused at opening, 4 an abort among its records. Literals with NUL bytes
    // need an explicit length, or the string would end at the first one. An EMF header stores the
    // file's size at bytes 48 to 51: a 60-byte cut can still name the full total, but a 30-byte
    // cut can only say "at least 108".
    const struct {
        const char *label;
        std::string bytes;
        int status;
        // Only the start of the message after the file name, so a row can stop before a part that
        // depends on the sample, such as the offset after 0x.
        std::string message;
    } cases[] = {
        {"placeable WMF", "\xD7\xCD\xC6\x9A" + padding, 3,
         "not an EMF file (it looks like a placeable WMF file)"},
        {"WMF", std::string("\x01\x00\x09\x00\x00\x03", 6) + padding, 3,
         "not an EMF file (it looks like a WMF file)"},
        {"PNG", "\x89PNG\r\n\x1A\n" + padding, 3, "not an EMF file (it looks like a PNG image)"},
        {"JPEG", "\xFF\xD8\xFF\xE0" + padding, 3, "not an EMF file (it looks like a JPEG image)"},
        {"GIF", "GIF89a" + padding, 3, "not an EMF file (it looks like a GIF image)"},
        {"PDF", "%PDF-1.7\n%\xE2\xE3\n", 3, "not an EMF file (it looks like a PDF document)"},
        {"ZIP", "PK\x03\x04" + padding, 3, "not an EMF file (it looks like a ZIP archive)"},
        {"gzip", "\x1F\x8B\x08" + padding, 3,
         "not an EMF file (it looks like a gzip-compressed file"},
        {"text", "Dear reader,\r\n\tthis is text.\n", 3, "not an EMF file (it looks like text)"},
        {"SVG", "<?xml version=\"1.0\"?>\n<svg/>\n", 3,
         "not an EMF file (it looks like an SVG image)"},
        {"empty", "", 3, "not an EMF file (the file is empty)"},
        {"unknown bytes", std::string(200, '\0'), 3, "not an EMF file (open result 9)"},
        {"header cut short", sample.substr(0, 60), 3, "truncated: 60 of " + total + " bytes"},
        {"header's size field only", sample.substr(0, 30), 3,
         "truncated: 30 of at least 108 bytes"},
        {"records cut short", sample.substr(0, 500), 4,
         "truncated: 500 of " + total + " bytes; abort 9 (ABORT_BAD_DATA) at record offset 0x"},
        {"damaged, not cut", Bytes(damaged.Finish()), 4,
         "abort 9 (ABORT_BAD_DATA) at record offset 0x78 (EMR_COLORMATCHTOTARGETW)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Write(At("f.emf"), c.bytes);
        for (const char *command : {"trace", "render", "info"}) {
            // Refusals at opening are expected from all three commands; the status 4 rows are
            // checked for trace and render only.
            if (c.status != 3 && std::string(command) == "info") continue; // reads no record
            const Result r = Run({command, "f.emf", "-o", "out"});
            EXPECT_EQ(r.status, c.status) << command;
            EXPECT_EQ(r.err.rfind("emfhost: f.emf: " + c.message, 0), 0u)
                << command << ": " << r.err;
        }
    }
}

// A minimal JSON syntax check: one value, nothing after it.
class JsonCheck {
  public:
    // Keeps a reference, so the text must outlive the checker. The cursor is never reset, which
    // makes each object good for one call of Valid.
    explicit JsonCheck(const std::string &s) : s_(s) {}
    bool Valid() {
        Space();
        if (!Value()) return false;
        Space();
        return i_ == s_.size();
    }

  private:
    void Space() {
        while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_]) != nullptr)
            ++i_;
    }
    // Skips white space, then consumes `c` only if it comes next. On a mismatch nothing but white
    // space is used up, so the caller can try another character.
    bool Eat(char c) {
        Space();
        if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
        return false;
    }
    bool String() {
        if (!Eat('"')) return false;
        while (i_ < s_.size() && s_[i_] != '"') {
            // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
            // be negative and be refused as control characters.
            if (static_cast<unsigned char>(s_[i_]) < 0x20) return false;
            if (s_[i_] == '\\') {
                ++i_;
                if (i_ >= s_.size() || std::strchr("\"\\/bfnrtu", s_[i_]) == nullptr) return false;
            }
            ++i_;
        }
        return Eat('"');
    }
    // Recursive descent: arrays and objects call back into Value for their members, all moving the
    // one cursor i_. On failure the cursor stays where it stopped, as the whole check has failed
    // by then.
    bool Value() {
        Space();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '"') return String();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++i_;
            // Empty containers are settled here because the loop below demands at least one
            // member.
            if (Eat(close)) return true;
            // A comma commits to another member, so a trailing one is refused: in [1,] the next
            // Value meets ] and finds no number there.
            do {
                if (c == '{' && !(String() && Eat(':'))) return false;
                if (!Value()) return false;
            } while (Eat(','));
            return Eat(close);
        }
        for (const char *word : {"true", "false", "null"})
            if (s_.compare(i_, std::strlen(word), word) == 0) return i_ += std::strlen(word), true;
        // Numbers are recognised by their characters, not their grammar. Needing at least one such
        // character is what rejects anything that starts no value.
        const size_t start = i_;
        while (i_ < s_.size() && std::strchr("-+.eE0123456789", s_[i_]) != nullptr)
            ++i_;
        return i_ > start;
    }
    const std::string &s_;
    size_t i_ = 0;
};

// An EMF+ comment: the "EMF+" identifier, an EMF+ header with the dual
// flag as given, and the EMF+ end-of-file record.
void EmfPlusComment(emftest::EmfBuilder &b, bool dual) {
    // The comment's data size is the 4-byte identifier plus two EMF+ records, 44 bytes in all.
    // Each record's size counts its own 12-byte head: the header is 12 + 16 = 28, the end record
    // 12 + 0 = 12. Changing a field means keeping these sums in step.
    b.Begin(EMR_GDICOMMENT)
        .U32(4 + 28 + 12)
        .U32(0x2B464D45)
        .U16(0x4001)
        .U16(dual ? 1 : 0)
        .U32(28)
        .U32(16)
        .U32(0xDBC01002)
        .U32(0)
        .U32(96)
        .U32(96)
        .U16(0x4002)
        .U16(0)
        .U32(12)
        .U32(0);
}

// The counts here are what the info test expects: three comments, two EMR_SETMETARGN and one
// EMR_SETICMMODE make six skipped records. EMR_SETBKMODE has a handler and must stay out of that
// list.
std::string Annotated(bool dual) {
    emftest::EmfBuilder b;
    EmfPlusComment(b, dual);
    b.Begin(EMR_GDICOMMENT).U32(8).U32(0x43494447).U32(2); // a public comment
    b.Begin(EMR_GDICOMMENT).U32(4).U32(0x12345678);        // someone's own
    b.Record(EMR_SETMETARGN);
    b.Record(EMR_SETMETARGN);
    b.Record(EMR_SETICMMODE, {1});
    b.Record(EMR_SETBKMODE, {1});
    return Bytes(b.Finish());
}

TEST_F(Cli, InfoTellsWhatTheModuleWillNotDraw) {
    Write(At("dual.emf"), Annotated(true));
    Write(At("plus.emf"), Annotated(false));
    Result r = Run({"info", "dual.emf"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *line :
         {"skipped by the module (not drawn): 6\n", "  EMR_SETMETARGN               2\n",
          "  EMR_SETICMMODE               1\n", "  EMR_GDICOMMENT               3\n",
          "comments: 3 (EMF+ 1, public 1, other 1)\n",
          "EMF+: 2 records, dual (the EMF records draw the picture as well)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    // The search starts at the "skipped" heading, so a mention of the record earlier in the report
    // does not count.
    EXPECT_EQ(r.out.find("EMR_SETBKMODE                1\n", r.out.find("skipped")),
              std::string::npos)
        << "a handled record among the skipped";

    r = Run({"info", "plus.emf"});
    EXPECT_NE(r.out.find("EMF+: 2 records, EMF+ only\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("warning: EMF+ only: the picture is drawn by EMF+ records"),
              std::string::npos)
        << r.out;

    // A header that says dual over a file whose EMF records draw nothing:
    // the module draws nothing, and the user is told so.
    emftest::EmfBuilder comments;
    // Nothing but the comment goes between the header and the end of the file, so the dual flag is
    // set with no EMF record to back it.
    EmfPlusComment(comments, true);
    Write(At("empty-dual.emf"), Bytes(comments.Finish()));
    r = Run({"info", "empty-dual.emf"});
    EXPECT_NE(r.out.find("dual by its header, but no EMF record draws: EMF+ only\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("warning: EMF+ only"), std::string::npos) << r.out;

    // The JSON report: well-formed whatever the file's name, with the same
    // figures.
    const std::string odd = "odd \"name\\\n\xFF.emf";
    Write(At(odd), Annotated(false));
    r = Run({"info", "--json", odd});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(JsonCheck(r.out).Valid()) << r.out;
    // These fragments also fix the layout: no spaces, and byType in ascending order of record type
    // (28, 70, 98), not of count or first appearance.
    for (const char *part :
         {"\"file\":\"odd \\\"name\\\\\\u000a\xEF\xBF\xBD.emf\"",
          "\"skipped\":{\"total\":6,\"byType\":{\"EMR_SETMETARGN\":2,"
          "\"EMR_GDICOMMENT\":3,\"EMR_SETICMMODE\":1}}",
          "\"comments\":{\"total\":3,\"emfPlus\":1,\"public\":1",
          "\"emfPlus\":{\"records\":2,\"header\":true,\"dual\":false,\"emfPlusOnly\":true}",
          "\"walk\":{\"complete\":true", "\"warnings\":[\"EMF+ only"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    // A truncated file: the walk and the size say so.
    Write(At("cut.emf"), sample.substr(0, 700));
    // "-" makes info read standard input, which Run fills with the cut sample.
    r = Run({"info", "--json", "-"}, sample.substr(0, 700));
    EXPECT_TRUE(JsonCheck(r.out).Valid()) << r.out;
    EXPECT_NE(r.out.find("\"walk\":{\"complete\":false"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"truncated: 700 of " + Grouped(sample.size()) + " bytes\""),
              std::string::npos)
        << r.out;
}

// The list of skipped records info reports is the module's: the types no
// subsystem binds a handler to (less EMR_HEADER, read by the open, and
// EMR_EOF, the loop's own).  Read from the binding lists' types, which are
// constant in every build; the handlers' addresses are not under UBSan.
template <size_t N>
constexpr void Bind(std::array<bool, EMR_MAX_TYPE + 1> &bound,
                    const emf::RecordBinding (&list)[N]) {
    // A type above EMR_MAX_TYPE would index outside the array, which constant evaluation rejects,
    // so it fails the build and not the test. A type bound in two lists is simply marked twice.
    for (const emf::RecordBinding &b : list)
        bound[b.type] = true;
}

TEST(CliSkippedRecords, AreTheTypesWithoutAHandler) {
    // Computed at compile time from the five lists named here. A further subsystem's list has to
    // be added, or its types would still be expected among the skipped.
    constexpr auto kBound = [] {
        std::array<bool, EMR_MAX_TYPE + 1> a{};
        Bind(a, emf::kStateRecords);
        Bind(a, emf::kGeometryRecords);
        Bind(a, emf::kObjectsRecords);
        Bind(a, emf::kTextRecords);
        Bind(a, emf::kImagesRecords);
        return a;
    }();
    std::vector<uint32_t> expected, listed;
    for (uint32_t t = 1; t <= EMR_MAX_TYPE; ++t)
        if (!kBound[t] && t != EMR_HEADER && t != EMR_EOF) expected.push_back(t);
    for (uint32_t t : emfhost::tool::kSkippedRecords)
        listed.push_back(t);
    // `expected` is built in ascending order, so sorting makes the tool's own order irrelevant; a
    // type listed twice still fails, as the lengths then differ.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

} // namespace
