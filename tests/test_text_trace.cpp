// Text in the reference host's trace: runs printed as one line of text
// decoded by the announced character set, with their advances; the text
// command payloads; and the real corpus files, whose strings must all come
// out as readable text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "emfhost/trace_sink.h"
#include "test_text_common.h"

namespace {

using namespace texttest;

// Splits on newlines and keeps the lines that start with the prefix; rfind with position 0 can
// only match at the start. The default empty prefix keeps every line.
std::vector<std::string> Lines(const std::string &text, const char *prefix = "") {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// ---- decoding ------------------------------------------------------------------

struct DecodeCase {
    uint32_t charSet;
    // One PutChar call per value, so a double-byte character such as 0x82A0 is a single value,
    // while a surrogate pair takes two.
    std::vector<uint32_t> values;
    const char *text; // the quoted text of the run line
};

TEST(TextTrace, RunsAreDecodedByTheAnnouncedCharacterSet) {
    // Values the set cannot decode are expected as escapes: two hex digits up to 0xFF (0x81 gives
    // \x81), braces above that (0x4E2D gives \x{4E2D}).
    const DecodeCase cases[] = {
        {HOST_CHARSET_CP1252, {'H', 'i', 0x80, 0xE9}, "Hi\u20AC\u00E9"},
        {HOST_CHARSET_CP1252, {0x81, 0x4E2D}, "\\x81\\x{4E2D}"}, // undefined, too wide
        {HOST_CHARSET_UTF16, {0x4E2D, 0xD83D, 0xDE00, 'a'}, "\u4E2D\U0001F600a"},
        {HOST_CHARSET_UTF16, {0xDE00, 'a', 0xD83D}, "\\x{DE00}a\\x{D83D}"}, // lone halves
        {HOST_CHARSET_CP932, {0x82A0, 0x41, 0xB1}, "\u3042A\uFF71"},
        {HOST_CHARSET_CP949, {0xB0A1}, "\uAC00"},
        {HOST_CHARSET_CP936, {0xB0A1}, "\u554A"},
        {HOST_CHARSET_CP950, {0xA440}, "\u4E00"},
        {HOST_CHARSET_CP437, {0xB0, 0x82}, "\u2591\u00E9"},
        {HOST_CHARSET_SYMBOL, {'J', 0xA7}, "J\\xA7"}, // glyph codes beyond ASCII
        {HOST_CHARSET_CP1252, {'"', '\\', 0x09, 0x7F}, "\\\"\\\\\\x09\\x7F"},
        {0x12345678, {'o', 'k', 0xC0}, "ok\\xC0"}, // an id naming no known set
    };
    for (const DecodeCase &c : cases) {
        // A fresh sink for each case, so neither the character set nor a held run carries over.
        emfhost::TraceSink sink;
        sink.SetCharSet(c.charSet);
        for (uint32_t v : c.values)
            sink.PutChar(v);
        // No other call follows to end the held run, so Flush has to bring out its line.
        sink.Flush();
        const auto runs = Lines(sink.text(), "SOTextRun");
        ASSERT_EQ(runs.size(), 1u);
        // n counts the values put, not the characters shown: the case with the pair 0xD83D 0xDE00
        // has n=4 but prints three characters.
        EXPECT_EQ(runs[0], "SOTextRun n=" + std::to_string(c.values.size()) + " \"" + c.text + "\"")
            << "set 0x" << std::hex << c.charSet;
    }
}

TEST(TextTrace, RunHoldsTabsLineBreaksAndAdvancesUntilAnotherCall) {
    emfhost::TraceSink sink;
    sink.SetCharSet(HOST_CHARSET_UTF16);
    sink.PutChar('A');
    // Each advance follows the character or special character it belongs to and joins the held run
    // instead of printing a line.
    sink.PutTaggedValues(SOTAG_CHAR_ADVANCE, CHAR_ADVANCE_BYTES, 10, 0);
    sink.PutSpecialChar(SOCHAR_TAB);
    sink.PutTaggedValues(SOTAG_CHAR_ADVANCE, CHAR_ADVANCE_BYTES, -2, 0);
    sink.PutSpecialChar(SOCHAR_LINE_BREAK);
    sink.PutTaggedValues(SOTAG_CHAR_ADVANCE, CHAR_ADVANCE_BYTES, 30, 0);
    // This call ends the run, so the run's line must come before its own.
    sink.EmitGraphic(GOP_TEXT_END, 0, nullptr);
    sink.PutSpecialChar(SOCHAR_GROUP_END);
    // An advance with no run held, and a gradient tag, keep their own lines.
    sink.PutTaggedValues(SOTAG_CHAR_ADVANCE, CHAR_ADVANCE_BYTES, 5, 0);
    sink.PutTaggedValues(SOTAG_GRADIENT_END, 0, 0, 0);
    // n=3 counts the letter, the tab and the line break; the group end is no part of a run and
    // prints its own line.
    EXPECT_EQ(sink.text(), "SOSetCharSet 0x14B00000 UTF-16\n"
                           "SOTextRun n=3 \"A\\t\\n\" advances=10,-2,30\n"
                           "SOEmitGraphic GOP_TEXT_END\n"
                           "SOPutSpecialChar SOCHAR_GROUP_END\n"
                           "SOPutTaggedValues SOTAG_CHAR_ADVANCE 4 5 0\n"
                           "SOPutTaggedValues SOTAG_GRADIENT_END 0 0 0\n");
}

TEST(TextTrace, WithoutCompactionEveryCallHasItsLine) {
    emfhost::TraceOptions options;
    options.compactText = false;
    emfhost::TraceSink sink(nullptr, options);
    sink.SetCharSet(HOST_CHARSET_CP932);
    sink.PutChar(0x82A0);
    sink.PutTaggedValues(SOTAG_CHAR_ADVANCE, CHAR_ADVANCE_BYTES, 7, 0);
    sink.PutSpecialChar(SOCHAR_TAB);
    EXPECT_EQ(sink.text(), "SOSetCharSet 0x13A40000 cp932\n"
                           "SOPutChar 0x82A0 \"\u3042\"\n"
                           "SOPutTaggedValues SOTAG_CHAR_ADVANCE 4 7 0\n"
                           "SOPutSpecialChar SOCHAR_TAB\n");
}

// ---- through the module --------------------------------------------------------

std::string TraceOf(const std::vector<uint8_t> &bytes) {
    auto file = emfhost::MemoryFile(bytes);
    emfhost::TraceOptions options;
    options.breakAnswers = false;
    emfhost::TraceSink sink(nullptr, options);
    const auto r = emfhost::RunFile(*emftest::TheModule(), *file, sink, {});
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed run the trace made so far is still returned.
    EXPECT_EQ(r.status, Status::Ok) << r.Describe();
    return sink.text();
}

TEST(TextTrace, ModuleTextGroupReadsAsText) {
    Font f;
    f.charSet = SHIFTJIS_CHARSET;
    f.orientation = 900;
    EmfBuilder b;
    UseFont(b, f);
    ExtText t;
    t.type = EMR_EXTTEXTOUTA;
    // 0x82 0xA0 is one Shift-JIS character, so four bytes make three characters, and dx has one
    // entry for each character, not for each byte.
    t.units = {0x82, 0xA0, 'x', 0x09};
    t.dx = {20, 8, 4};
    ExtTextOut(b, t);
    const auto lines = Lines(TraceOf(b.Finish()));
    const auto at = std::find(lines.begin(), lines.end(), "SOEmitGraphic GOP_TEXT_BEGIN");
    ASSERT_NE(at, lines.end());
    // The range checked below ends at at + 11, so that many lines must exist from the text begin
    // on.
    ASSERT_GE(lines.end() - at, 11);
    EXPECT_EQ(*(at - 1), "SOEmitGraphic GOP_ROTATION_BEGIN frame=(10,8)-(22,20) kind=20 "
                         "width=100 angle=-900 origin=(10,20) align=0x00");
    // The rotation opened just before the text group must close right after it; the five lines
    // between the text begin and this range are not checked.
    EXPECT_EQ(std::vector<std::string>(at + 6, at + 11),
              (std::vector<std::string>{
                  "SOSetCharSet 0x13A40000 cp932", "SOSetFontFace class=3 face=\"Arial\"",
                  "SOTextRun n=3 \"\u3042x\\t\" advances=20,8,4", "SOEmitGraphic GOP_TEXT_END",
                  "SOEmitGraphic GOP_ROTATION_END"}));

    EmfBuilder b2;
    UseFont(b2);
    ExtText plain;
    plain.units = Units("ok");
    ExtTextOut(b2, plain);
    const auto trace = TraceOf(b2.Finish());
    EXPECT_NE(trace.find("SOEmitGraphic GOP_TEXT_ORIGIN (10,20) align=0x00 count=2\n"),
              std::string::npos);
    // The newline after the closing quote also proves that a string without dx prints no advances.
    EXPECT_NE(trace.find("SOSetCharSet 0x14B00000 UTF-16\nSOTextRun n=2 \"ok\"\n"),
              std::string::npos);
}

// ---- the real corpus -----------------------------------------------------------

// Host-side count of the strings a file's text records carry (those with at
// least one character to emit).
size_t StringsIn(const std::vector<uint8_t> &d) {
    // A read past the end gives 0 instead of failing; memcpy allows any alignment.
    auto u32 = [&](size_t at) -> uint32_t {
        if (at + 4 > d.size()) return 0;
        uint32_t v;
        std::memcpy(&v, d.data() + at, 4);
        return v;
    };
    // Only the low 16 bits count, taken as signed: 0x10002 counts as 2, while 0x10000 and 0x8000
    // emit nothing.
    auto emitting = [](uint32_t n) { return int16_t(uint16_t(n)) > 0; };
    size_t strings = 0;
    for (size_t off = 0; off + 8 <= d.size();) {
        const uint32_t type = u32(off), size = u32(off + 4);
        // A size below 8 cannot hold the record header, and a size of 0 would keep the loop at the
        // same offset for ever.
        if (size < 8 || type == EMR_EOF) break;
        if (type == EMR_EXTTEXTOUTA || type == EMR_EXTTEXTOUTW)
            strings += emitting(u32(off + 44));
        else if (type == EMR_SMALLTEXTOUT)
            strings += u32(off + 16) != 0;
        else if (type == EMR_POLYTEXTOUTA || type == EMR_POLYTEXTOUTW)
            for (uint32_t i = 0; i < std::max(1u, u32(off + 36)) && 40 + 40 * (i + 1) <= size; ++i)
                strings += emitting(u32(off + 40 + 40 * i + 8));
        off += size;
    }
    return strings;
}

TEST(TextTrace, RealCorpusStringsAreReadable) {
    std::vector<std::string> files;
    for (const std::string &f : emftest::Corpus())
        if (f.find("/real/") != std::string::npos) files.push_back(f);
    if (files.empty()) GTEST_SKIP() << "no corpus at " << EMF_CORPUS_DIR;

    size_t textFiles = 0;
    for (const std::string &path : files) {
        const auto bytes = emftest::ReadFileBytes(path);
        const size_t strings = StringsIn(bytes);
        if (strings == 0) continue;
        ++textFiles;
        uint32_t charSet = 0;
        size_t runs = 0;
        // The lines are read in trace order, so charSet is the set in force at each run.
        for (const std::string &line : Lines(TraceOf(bytes))) {
            // The prefix is 13 characters long; stoul accepts the 0x and stops at the space before
            // the set's name.
            if (line.rfind("SOSetCharSet ", 0) == 0)
                charSet = uint32_t(std::stoul(line.substr(13), nullptr, 16));
            if (line.rfind("SOTextRun ", 0) != 0) continue;
            ++runs;
            // Symbol fonts carry glyph codes, not text: only they may show
            // escapes.
            if (charSet != HOST_CHARSET_SYMBOL) {
                EXPECT_EQ(line.find("\\x"), std::string::npos) << path << ": " << line;
            }
        }
        // Equality catches both a string split over several runs and strings merged or lost.
        EXPECT_EQ(runs, strings) << path << ": one run line per string";
    }
    // Without this the test would pass when no file was found to carry text.
    EXPECT_GT(textFiles, 0u);
}

} // namespace
