// Text runs through the real module: the font announcement (attribute
// calls and their order, the height and its scaling, the character set,
// the family class, the face name) and the characters (control mapping,
// double-byte pairing, one advance per character, the 16-bit count rule).
#include <gtest/gtest.h>

#include <cstring>

#include "test_text_common.h"
#include "text/text_chars.cpp"

namespace {

using namespace texttest;

// The calls between GOP_TEXT_BEGIN and the first SOPutChar-like call: the
// font announcement of the first text group.
std::vector<Call> Announcement(const std::vector<Call> &calls) {
    std::vector<Call> out;
    bool in = false;
    for (const Call &c : calls) {
        if (c.routine == SO_EMIT_GRAPHIC && c.code == GOP_TEXT_BEGIN) {
            in = true;
            continue;
        }
        if (!in) continue;
        if (c.routine == SO_PUT_CHAR || c.routine == SO_PUT_SPECIAL_CHAR ||
            c.routine == SO_EMIT_GRAPHIC)
            break;
        out.push_back(c);
    }
    return out;
}

// An EXTTEXTOUTA of "A" under `font`, graphics mode `mode`.
std::vector<Call> AnnouncementOf(const Font &font, uint32_t mode = 1,
                                 void (*before)(EmfBuilder &) = nullptr) {
    return Announcement(DrawnWith(font, [&](EmfBuilder &b) {
        if (before != nullptr) before(b);
        ExtText t;
        t.type = EMR_EXTTEXTOUTA;
        t.graphicsMode = mode;
        t.units = Units("A");
        ExtTextOut(b, t);
    }));
}

// ---- the font announcement ---------------------------------------------------------

TEST(TextFont, AttributesAreSwitchedOffThenOnInOrder) {
    struct Case {
        int32_t weight;
        uint8_t italic, underline, strikeOut;
        std::vector<uint32_t> on; // attributes switched on, in this order
    };
    const Case cases[] = {
        {699, 0, 0, 0, {}},
        {700, 0, 0, 0, {SOATTR_BOLD}},
        {-1, 0, 0, 0, {}}, // the comparison is signed
        {400, 1, 0, 1, {SOATTR_ITALIC, SOATTR_STRIKEOUT}},
        {900, 0xFF, 1, 2, {SOATTR_BOLD, SOATTR_ITALIC, SOATTR_UNDERLINE, SOATTR_STRIKEOUT}},
    };
    for (const Case &c : cases) {
        Font f;
        f.weight = c.weight;
        f.italic = c.italic;
        f.underline = c.underline;
        f.strikeOut = c.strikeOut;
        std::vector<Call> expected = AttributesOff();
        for (uint32_t a : c.on)
            expected.push_back(Property(SOTEXT_ATTRIBUTE, a, 1));
        expected.push_back(Property(SOTEXT_HEIGHT, 12, 0));
        expected.push_back(CharSet(HOST_CHARSET_CP1252));
        expected.push_back(Face(FONT_CLASS_SWISS, "Arial"));
        EXPECT_EQ(AnnouncementOf(f), expected) << "weight " << c.weight;
    }
}

TEST(TextFont, HeightIsTheMagnitudeAndOnlyAdvancedModeScalesIt) {
    Font f;
    f.height = 30; // a positive lfHeight stays as it is
    EXPECT_EQ(AnnouncementOf(f)[4], Property(SOTEXT_HEIGHT, 30, 0));
    f.height = 0; // stored as 100
    EXPECT_EQ(AnnouncementOf(f)[4], Property(SOTEXT_HEIGHT, 100, 0));

    // A world transform with a vertical factor of 2 doubles the height in
    // the advanced graphics mode only.
    auto scaleTwo = [](EmfBuilder &b) {
        b.Begin(EMR_SETWORLDTRANSFORM).F32(1.0f).F32(0.0f).F32(0.0f).F32(2.0f).F32(0.0f).F32(0.0f);
    };
    f.height = -12;
    EXPECT_EQ(AnnouncementOf(f, 1, scaleTwo)[4], Property(SOTEXT_HEIGHT, 12, 0));
    EXPECT_EQ(AnnouncementOf(f, GM_ADVANCED, scaleTwo)[4], Property(SOTEXT_HEIGHT, 24, 0));
}

TEST(TextFont, HeightScalingArithmetic) {
    using emf::ScaledFontHeight;
    EXPECT_EQ(ScaledFontHeight(12, 1, 0x00020001), 12u);
    EXPECT_EQ(ScaledFontHeight(12, GM_ADVANCED, 0x00020001), 24u);
    EXPECT_EQ(ScaledFontHeight(12, GM_ADVANCED, 0x00020000), 12u); // denominator 0
    EXPECT_EQ(ScaledFontHeight(12, GM_ADVANCED, 0x00000003), 12u); // numerator 0
    EXPECT_EQ(ScaledFontHeight(10, GM_ADVANCED, 0x00030004), 7u);  // truncated
    // A negative numerator is taken as unsigned: -1 counts as 65535.
    EXPECT_EQ(ScaledFontHeight(2, GM_ADVANCED, 0xFFFF0001), 131070u);
    // The product wraps in 32 bits: 65535 * 65537 = 2^32 - 1, then / 1.
    EXPECT_EQ(ScaledFontHeight(65537, GM_ADVANCED, 0xFFFF0001), 0xFFFFFFFFu);
    EXPECT_EQ(ScaledFontHeight(65538, GM_ADVANCED, 0xFFFF0001), 65534u);
}

TEST(TextFont, EveryCharacterSetHasItsHostId) {
    const struct {
        uint8_t charSet;
        uint32_t id;
    } cases[] = {
        {ANSI_CHARSET, HOST_CHARSET_CP1252},
        {DEFAULT_CHARSET, HOST_CHARSET_CP1252},
        {SYMBOL_CHARSET, HOST_CHARSET_SYMBOL},
        {SHIFTJIS_CHARSET, HOST_CHARSET_CP932},
        {HANGUL_CHARSET, HOST_CHARSET_CP949},
        {GB2312_CHARSET, HOST_CHARSET_CP936},
        {CHINESEBIG5_CHARSET, HOST_CHARSET_CP950},
        {OEM_CHARSET, HOST_CHARSET_CP437},
        {200, HOST_CHARSET_CP1252},
        {77, HOST_CHARSET_CP1252},
    };
    for (const auto &c : cases) {
        Font f;
        f.charSet = c.charSet;
        EXPECT_EQ(AnnouncementOf(f)[5], CharSet(c.id)) << "lfCharSet " << int(c.charSet);
    }
    EXPECT_EQ(HOST_CHARSET_CP1252, 0x14E40100u);
    EXPECT_EQ(HOST_CHARSET_SYMBOL, 0x20000100u);
    EXPECT_EQ(HOST_CHARSET_CP932, 0x13A40000u);
    EXPECT_EQ(HOST_CHARSET_CP949, 0x13B50000u);
    EXPECT_EQ(HOST_CHARSET_CP936, 0x13A80000u);
    EXPECT_EQ(HOST_CHARSET_CP950, 0x13B60000u);
    EXPECT_EQ(HOST_CHARSET_CP437, 0x11B50100u);
    EXPECT_EQ(HOST_CHARSET_UTF16, 0x14B00000u);
}

TEST(TextFont, FamilyClassComesFromTheFamilyNibble) {
    const struct {
        uint8_t pitchAndFamily;
        uint32_t familyClass;
    } cases[] = {{0x00, 1}, {0x12, 2}, {0x20, 3}, {0x31, 4}, {0x42, 5},
                 {0x5F, 6}, {0x62, 1}, {0x70, 1}, {0xF0, 1}};
    for (const auto &c : cases) {
        Font f;
        f.pitchAndFamily = c.pitchAndFamily;
        EXPECT_EQ(AnnouncementOf(f).back(), Face(c.familyClass, "Arial"))
            << "pitch and family 0x" << std::hex << int(c.pitchAndFamily);
    }
}

TEST(TextFont, FaceName) {
    Font f;
    f.face = u"";
    std::vector<Call> calls = AnnouncementOf(f);
    EXPECT_EQ(emftest::Count(calls, SO_SET_FONT_FACE), 0u) << "an empty name is not announced";

    // A name that fills all 32 units has no terminator in the font; the
    // host still gets a terminated string of exactly those 32 bytes.
    f.face = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    calls = AnnouncementOf(f);
    ASSERT_EQ(calls.back().routine, SO_SET_FONT_FACE);
    EXPECT_EQ(calls.back().text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");

    // Only the low byte of each unit is kept.
    f.face = u"\u0141x";
    EXPECT_EQ(AnnouncementOf(f).back().text, "Ax");
}

TEST(TextFont, NoFontSelectedAnnouncesNoHeightAndNoFace) {
    EmfBuilder b;
    ExtText t;
    t.type = EMR_EXTTEXTOUTA;
    t.units = Units("A");
    ExtTextOut(b, t);
    std::vector<Call> expected = AttributesOff();
    expected.push_back(CharSet(HOST_CHARSET_CP1252));
    EXPECT_EQ(Announcement(Drawn(b.Finish())), expected);
}

// ---- characters --------------------------------------------------------------------

// The run calls of one EXTTEXTOUT under a font of character set `cs`.
std::vector<Call> CharsOf(uint8_t cs, uint32_t type, const std::vector<uint16_t> &units,
                          const std::vector<int32_t> &dx = {}) {
    Font f;
    f.charSet = cs;
    return RunCalls(DrawnWith(f, [&](EmfBuilder &b) {
        ExtText t;
        t.type = type;
        t.units = units;
        t.dx = dx;
        ExtTextOut(b, t);
    }));
}

TEST(TextChars, ControlCharactersAreMappedAndEachCharacterGetsItsAdvance) {
    EXPECT_EQ(CharsOf(ANSI_CHARSET, EMR_EXTTEXTOUTA, {0x41, 0x09, 0x42}, {10, 20, 30}),
              (std::vector<Call>{Char(0x41), Advance(10), Special(SOCHAR_TAB), Advance(20),
                                 Char(0x42), Advance(30)}));
    EXPECT_EQ(CharsOf(ANSI_CHARSET, EMR_EXTTEXTOUTA, {0x0D, 0x0A, 0x0B, 0x0C, 0x00}),
              (std::vector<Call>{Special(SOCHAR_LINE_BREAK), Special(SOCHAR_LINE_BREAK),
                                 Special(SOCHAR_LINE_BREAK), Char(0x0C), Char(0x00)}));
    // 16-bit text is mapped the same way; other values pass as they are.
    EXPECT_EQ(
        CharsOf(ANSI_CHARSET, EMR_EXTTEXTOUTW, {0x0009, 0x000D, 0x20AC, 0xFFFF}, {-1, 2, 3, 4}),
        (std::vector<Call>{Special(SOCHAR_TAB), Advance(-1), Special(SOCHAR_LINE_BREAK), Advance(2),
                           Char(0x20AC), Advance(3), Char(0xFFFF), Advance(4)}));
}

TEST(TextChars, DoubleBytePairingShiftsTheAdvances) {
    // A pair takes one spacing value: 5 and 0 are sent, 7 is never read.
    EXPECT_EQ(CharsOf(SHIFTJIS_CHARSET, EMR_EXTTEXTOUTA, {0x82, 0xA0, 0x41}, {5, 0, 7}),
              (std::vector<Call>{Char(0x82A0), Advance(5), Char(0x41), Advance(0)}));
    // Pairing per set; a byte in a gap of the lead ranges stands alone.
    EXPECT_EQ(CharsOf(CHINESEBIG5_CHARSET, EMR_EXTTEXTOUTA, {0xC7, 0x41}),
              (std::vector<Call>{Char(0xC7), Char(0x41)}));
    EXPECT_EQ(CharsOf(HANGUL_CHARSET, EMR_EXTTEXTOUTA, {0xB0, 0xA1, 0xC9, 0x41}),
              (std::vector<Call>{Char(0xB0A1), Char(0xC9), Char(0x41)}));
    EXPECT_EQ(CharsOf(GB2312_CHARSET, EMR_EXTTEXTOUTA, {0xAA, 0xB0, 0xA1}),
              (std::vector<Call>{Char(0xAA), Char(0xB0A1)}));
    // A paired value is mapped like any other: a lead byte and a tab byte
    // make one character, not a tab.
    EXPECT_EQ(CharsOf(SHIFTJIS_CHARSET, EMR_EXTTEXTOUTA, {0x81, 0x09}),
              (std::vector<Call>{Char(0x8109)}));
    // 16-bit strings are never paired, whatever the font's set.
    EXPECT_EQ(CharsOf(SHIFTJIS_CHARSET, EMR_EXTTEXTOUTW, {0x82, 0xA0}),
              (std::vector<Call>{Char(0x82), Char(0xA0)}));
    // No pairing outside the four double-byte sets.
    EXPECT_EQ(CharsOf(ANSI_CHARSET, EMR_EXTTEXTOUTA, {0x82, 0xA0}),
              (std::vector<Call>{Char(0x82), Char(0xA0)}));
}

TEST(TextChars, AFinalLeadByteStandsAloneAndNothingBeyondTheStringIsRead) {
    Font f;
    f.charSet = SHIFTJIS_CHARSET;
    // The byte after the string (inside the record) would make a pair.
    const auto calls = RunCalls(DrawnWith(f, [](EmfBuilder &b) {
        ExtText t;
        t.type = EMR_EXTTEXTOUTA;
        t.units = {0x41, 0x82};
        t.trailer = {0xA0};
        t.dx = {3, 4}; // exactly one value per character, at the record end
        ExtTextOut(b, t);
    }));
    EXPECT_EQ(calls, (std::vector<Call>{Char(0x41), Advance(3), Char(0x82), Advance(4)}));
}

TEST(TextChars, OnlyTheLow16BitsOfTheCountCountAsASignedNumber) {
    // 0x10002 characters stored, two of them processed.
    std::vector<uint16_t> many(0x10002, 'x');
    many[0] = 'a';
    many[1] = 'b';
    auto calls = DrawnWith(Font{}, [&](EmfBuilder &b) {
        ExtText t;
        t.type = EMR_EXTTEXTOUTA;
        t.units = many;
        ExtTextOut(b, t);
    });
    EXPECT_EQ(RunCalls(calls), (std::vector<Call>{Char('a'), Char('b')}));
    EXPECT_EQ(emftest::Of(calls, SO_EMIT_GRAPHIC, GOP_TEXT_ORIGIN).at(0),
              Origin(10, 20, 0, 0x10002))
        << "the origin carries the record's whole count";

    // 0x8000 is negative as a 16-bit number: an empty group.
    calls = DrawnWith(Font{}, [&](EmfBuilder &b) {
        ExtText t;
        t.type = EMR_EXTTEXTOUTA;
        t.units.assign(0x8000, 'y');
        ExtTextOut(b, t);
    });
    EXPECT_EQ(RunCalls(calls), std::vector<Call>{});
    EXPECT_EQ(emftest::Count(calls, SO_EMIT_GRAPHIC, GOP_TEXT_BEGIN), 1u);
    EXPECT_EQ(emftest::Count(calls, SO_EMIT_GRAPHIC, GOP_TEXT_END), 1u);
}

TEST(TextChars, RunUnitCount) {
    using emf::RunUnitCount;
    EXPECT_EQ(RunUnitCount(0), 0u);
    EXPECT_EQ(RunUnitCount(5), 5u);
    EXPECT_EQ(RunUnitCount(0x7FFF), 0x7FFFu);
    EXPECT_EQ(RunUnitCount(0x8000), 0u);
    EXPECT_EQ(RunUnitCount(0xFFFF), 0u);
    EXPECT_EQ(RunUnitCount(0x00010002), 2u);
    EXPECT_EQ(RunUnitCount(0x00010000), 0u);
}

// Every byte against the lead ranges of each double-byte set.
TEST(TextChars, LeadBytes) {
    const struct {
        uint8_t charSet;
        std::vector<std::pair<int, int>> leads;
    } sets[] = {
        {SHIFTJIS_CHARSET, {{0x81, 0x9F}, {0xE0, 0xFC}}},
        {HANGUL_CHARSET, {{0xA1, 0xAC}, {0xB0, 0xC8}, {0xCA, 0xFD}}},
        {GB2312_CHARSET, {{0xA1, 0xA9}, {0xB0, 0xF7}}},
        {CHINESEBIG5_CHARSET, {{0xA1, 0xC6}, {0xC9, 0xF9}}},
        {ANSI_CHARSET, {}},
        {OEM_CHARSET, {}},
    };
    for (const auto &s : sets) {
        for (int byte = 0; byte <= 0x100; ++byte) {
            bool lead = false;
            for (auto [first, last] : s.leads)
                lead = lead || (byte >= first && byte <= last);
            EXPECT_EQ(emf::EmfIsLeadByte(s.charSet, uint16_t(byte)), lead)
                << "set " << int(s.charSet) << " byte 0x" << std::hex << byte;
        }
    }
}

} // namespace
