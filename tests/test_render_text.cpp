// The SVG renderer, text side: characters decoded from their character set,
// the font's face, size and style, alignment, per-character advances,
// rotation and the opaque background.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svg_dom.h"
#include "test_text_common.h"

namespace {

using emftest::EmfBuilder;
using emftest::RenderBytes;
using emftest::Rendered;
using emftest::XmlNode;
using texttest::ExtText;
using texttest::Font;

constexpr uint32_t kTransparent = 1, kOpaque = 2;

// The font, the text colour, the background mode and one EXTTEXTOUT.
Rendered RenderText(const Font &font, const ExtText &text, uint32_t bkMode = kTransparent,
                    uint32_t align = 0) {
    EmfBuilder b;
    texttest::UseFont(b, font);
    b.Record(EMR_SETTEXTCOLOR, {0x00336699});
    b.Record(EMR_SETBKCOLOR, {0x0000FFFF});
    b.Record(EMR_SETBKMODE, {bkMode});
    b.Record(EMR_SETTEXTALIGN, {align});
    texttest::ExtTextOut(b, text);
    return RenderBytes(b.Finish());
}

const XmlNode *OnlyText(const Rendered &r) {
    const auto texts = r.Drawn("text");
    EXPECT_EQ(texts.size(), 1u);
    return texts.size() == 1 ? texts[0] : nullptr;
}

std::vector<double> Numbers(const std::string &list) {
    std::vector<double> v;
    for (const emftest::PathCommand &c : emftest::ParsePathData("M " + list))
        v.insert(v.end(), c.args.begin(), c.args.end());
    return v;
}

// The characters of a run and the position of each: the first on <text>,
// every further one on a <tspan> of its own.
std::string Chars(const XmlNode &text) {
    std::string s = text.text;
    for (const auto &c : text.children)
        if (c->name == "tspan") s += c->text;
    return s;
}

std::vector<double> Positions(const XmlNode &text) {
    std::vector<double> xs = Numbers(*text.Attr("x"));
    for (const auto &c : text.children) {
        if (c->name != "tspan") continue;
        const std::vector<double> x = Numbers(*c->Attr("x"));
        EXPECT_EQ(x.size(), 1u);
        xs.insert(xs.end(), x.begin(), x.end());
    }
    return xs;
}

TEST(RenderText, FontStyleColourAndAdvancesArrive) {
    Font font;
    font.height = -20;
    font.weight = 700;
    font.italic = 1;
    font.underline = 1;
    ExtText t;
    t.ref = {10, 40};
    t.units = {u'H', 0x00E9, 0x20AC};
    t.dx = {10, 12, 14};
    const Rendered r = RenderText(font, t);
    const XmlNode *text = OnlyText(r);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Chars(*text), "H\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Positions(*text), (std::vector<double>{10, 20, 32}));
    // Top alignment: the baseline lies an ascent below the reference point.
    const double y = text->Number("y");
    EXPECT_GT(y, 40 + 0.7 * 20);
    EXPECT_LT(y, 40 + 1.0 * 20);
    EXPECT_EQ(text->Inherited("font-size"), "20");
    EXPECT_NE(text->Inherited("font-family").find("'Arial'"), std::string::npos);
    EXPECT_EQ(text->Inherited("font-weight"), "bold");
    EXPECT_EQ(text->Inherited("font-style"), "italic");
    EXPECT_EQ(text->Inherited("text-decoration"), "underline");
    EXPECT_EQ(text->Inherited("fill"), "#996633");
}

// Each run carries its own font and colour, whichever of them changed
// since the run before (and only that one).
TEST(RenderText, EachRunKeepsItsOwnAttributesAcrossChanges) {
    struct Step {
        Font font;
        uint32_t color;
        bool placed; // with advances
    };
    Font bold, courier, italic, small;
    bold.weight = 700;
    courier.face = u"Courier New";
    italic.italic = 1;
    small.height = -6;
    const Step steps[] = {{Font{}, 0x000000FF, true}, {Font{}, 0x000000FF, true},
                          {Font{}, 0x0000FF00, true}, {courier, 0x0000FF00, true},
                          {bold, 0x0000FF00, true},   {italic, 0x0000FF00, false},
                          {small, 0x0000FF00, false}, {Font{}, 0x000000FF, true}};
    EmfBuilder b;
    for (const Step &st : steps) {
        texttest::UseFont(b, st.font);
        b.Record(EMR_SETTEXTCOLOR, {st.color});
        ExtText t;
        t.units = {'x'};
        if (st.placed) t.dx = {5};
        texttest::ExtTextOut(b, t);
    }
    const Rendered r = RenderBytes(b.Finish());
    const auto texts = r.Drawn("text");
    ASSERT_EQ(texts.size(), std::size(steps));
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const Step &st = steps[i];
        const XmlNode &t = *texts[i];
        EXPECT_EQ(t.Inherited("fill"), st.color == 0xFF ? "#ff0000" : "#00ff00");
        EXPECT_EQ(t.Inherited("font-weight"), st.font.weight == 700 ? "bold" : "");
        EXPECT_EQ(t.Inherited("font-style"), st.font.italic ? "italic" : "");
        EXPECT_EQ(t.Inherited("font-size"), st.font.height == -6 ? "6" : "12");
        const bool mono = st.font.face == u"Courier New";
        EXPECT_EQ(t.Inherited("font-family").find("'Courier New'") == 0, mono);
    }
}

TEST(RenderText, CharacterSetsDecodeToUnicode) {
    struct Case {
        const char *name;
        uint8_t charSet;
        std::u16string face;
        std::vector<uint16_t> bytes;
        const char *utf8;
    };
    const Case cases[] = {
        {"code page 1252",
         ANSI_CHARSET,
         u"Arial",
         {0x80, 'a'},
         "\xE2\x82\xAC"
         "a"},
        {"code page 437", OEM_CHARSET, u"Terminal", {0xB0}, "\xE2\x96\x91"},
        {"code page 932 pair",
         SHIFTJIS_CHARSET,
         u"MS Mincho",
         {0x82, 0xA0, 'A'},
         "\xE3\x81\x82"
         "A"},
        {"code page 949 pair", HANGUL_CHARSET, u"Batang", {0xB0, 0xA1}, "\xEA\xB0\x80"},
        {"code page 936 pair", GB2312_CHARSET, u"SimSun", {0xC4, 0xE3}, "\xE4\xBD\xA0"},
        {"code page 950 pair", CHINESEBIG5_CHARSET, u"MingLiU", {0xA4, 0xA4}, "\xE4\xB8\xAD"},
        {"symbol set", SYMBOL_CHARSET, u"Symbol", {'a', 'W', 0xB3}, "\xCE\xB1\xCE\xA9\xE2\x89\xA5"},
        // A sign that Unicode shows as an emoji by default asks for its
        // text form (U+FE0E): GDI draws it in the text colour.
        {"dingbats",
         SYMBOL_CHARSET,
         u"Wingdings",
         {0xFC, 'l'},
         "\xE2\x9C\x93\xE2\x9A\xAB\xEF\xB8\x8E"},
        {"more dingbats", SYMBOL_CHARSET, u"Wingdings 2", {'P'}, "\xF0\x9F\x97\xB8"},
        {"web dingbats", SYMBOL_CHARSET, u"WEBDINGS", {'a'}, "\xE2\x9C\x94"},
        {"a symbol face without a table", SYMBOL_CHARSET, u"Marlett", {'a', 0xA0}, "a\xEF\x82\xA0"},
        {"markup characters are escaped", ANSI_CHARSET, u"Arial", {'<', '&', '>', '"'}, "<&>\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Font font;
        font.charSet = c.charSet;
        font.face = c.face;
        ExtText t;
        t.type = EMR_EXTTEXTOUTA;
        t.units = c.bytes;
        const Rendered r = RenderText(font, t);
        const XmlNode *text = OnlyText(r);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(Chars(*text), c.utf8);
    }
}

// Every list names a family before its generic name: consumers resolve
// the generic names to different fonts.
TEST(RenderText, FacesFallBackOnMetricTwinsThenOnTheirClassAndMappedSymbolsOnNamedFonts) {
    constexpr uint8_t kRoman = 0x12, kSwiss = 0x22, kModern = 0x31, kScript = 0x42;
    struct Case {
        const char16_t *face;
        uint8_t charSet, pitchAndFamily;
        const char *family;
    };
    const Case cases[] = {
        {u"Arial", ANSI_CHARSET, kSwiss, "'Arial', 'Liberation Sans', sans-serif"},
        {u"TIMES NEW ROMAN", ANSI_CHARSET, kRoman, "'TIMES NEW ROMAN', 'Liberation Serif', serif"},
        {u"Times New Roman", ANSI_CHARSET, kSwiss,
         "'Times New Roman', 'Liberation Serif', 'Liberation Sans', sans-serif"},
        {u"Calibri", ANSI_CHARSET, kSwiss, "'Calibri', 'Carlito', 'Liberation Sans', sans-serif"},
        {u"Cambria", ANSI_CHARSET, kRoman, "'Cambria', 'Caladea', 'Liberation Serif', serif"},
        {u"Courier New", ANSI_CHARSET, kModern, "'Courier New', 'Liberation Mono', monospace"},
        {u"Verdana", ANSI_CHARSET, kSwiss, "'Verdana', 'Liberation Sans', sans-serif"},
        {u"Garamond", ANSI_CHARSET, kRoman, "'Garamond', 'Liberation Serif', serif"},
        {u"Lucida Console", ANSI_CHARSET, kModern,
         "'Lucida Console', 'Liberation Mono', monospace"},
        {u"Brush Script", ANSI_CHARSET, kScript, "'Brush Script', 'Liberation Serif', cursive"},
        {u"Symbol", SYMBOL_CHARSET, kRoman, "'Liberation Serif', 'DejaVu Serif', 'Symbola', serif"},
        {u"Wingdings", SYMBOL_CHARSET, kSwiss, "'DejaVu Sans', 'Symbola', sans-serif"},
        {u"Marlett", SYMBOL_CHARSET, kSwiss, "'Marlett', 'Liberation Sans', sans-serif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        Font font;
        font.charSet = c.charSet;
        font.pitchAndFamily = c.pitchAndFamily;
        font.face = c.face;
        ExtText t;
        t.type = EMR_EXTTEXTOUTA;
        t.units = {'a'};
        const Rendered r = RenderText(font, t);
        const XmlNode *text = OnlyText(r);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->Inherited("font-family"), c.family);
    }
}

TEST(RenderText, Utf16SurrogatePairsAndControlCharacters) {
    ExtText t;
    t.units = {0xD83D, 0xDE00, 0x0001, u'x'};
    const Rendered r = RenderText(Font{}, t);
    const XmlNode *text = OnlyText(r);
    ASSERT_NE(text, nullptr);
    // U+1F600 in its text form; the control code draws nothing
    EXPECT_EQ(Chars(*text), "\xF0\x9F\x98\x80\xEF\xB8\x8Ex");
}

TEST(RenderText, SpacesOfPlacedRunsTakeTheirPlaceButDrawOnlyUnderALine) {
    for (uint8_t underline : {0, 1}) {
        SCOPED_TRACE(int(underline));
        Font font;
        font.underline = underline;
        ExtText t;
        t.ref = {10, 40};
        t.units = {'a', ' ', 'b'};
        t.dx = {10, 10, 10};
        const Rendered r = RenderText(font, t);
        const XmlNode *text = OnlyText(r);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(Chars(*text), underline ? "a\xC2\xA0"
                                            "b"
                                          : "ab");
        const std::vector<double> xs =
            underline ? std::vector<double>{10, 20, 30} : std::vector<double>{10, 30};
        EXPECT_EQ(Positions(*text), xs);
    }
}

TEST(RenderText, AlignmentMovesTheRunAgainstItsReferencePoint) {
    struct Case {
        uint32_t align;
        std::vector<int32_t> dx;
        std::vector<double> xs;
        double dyMin, dyMax; // baseline below the reference point, in heights
        const char *anchor;
    };
    const Case cases[] = {
        {TA_RIGHT | TA_BOTTOM, {10, 10}, {80, 90}, -0.4, -0.05, ""},
        {TA_CENTER | TA_BASELINE, {10, 10}, {90, 100}, 0, 0, ""},
        {TA_CENTER | TA_BASELINE, {}, {100}, 0, 0, "middle"},
        {TA_RIGHT, {}, {100}, 0.7, 1.0, "end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.align * 10 + c.dx.size());
        Font font;
        font.height = -10;
        ExtText t;
        t.ref = {100, 50};
        t.units = {'a', 'b'};
        t.dx = c.dx;
        const Rendered r = RenderText(font, t, kTransparent, c.align);
        const XmlNode *text = OnlyText(r);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(Positions(*text), c.xs);
        const double dy = (text->Number("y") - 50) / 10;
        EXPECT_GE(dy, c.dyMin - 1e-9);
        EXPECT_LE(dy, c.dyMax + 1e-9);
        EXPECT_EQ(text->Inherited("text-anchor"), c.anchor);
    }
}

// Positions under a mapping of a quarter pixel a unit from an origin off
// the pixels, with advances back and forth, are exact to the hundredth
// (rounded half away from zero where centring halves an odd sum).
TEST(RenderText, AdvancesUnderAQuarterMappingLandExactly) {
    struct Case {
        uint32_t align;
        std::vector<int32_t> dx;
        std::vector<double> xs;
    };
    const Case cases[] = {
        {0, {7, -3, 11, 5}, {25.25, 27, 26.25, 29}},
        {TA_CENTER, {7, -3, 11, 5}, {22.75, 24.5, 23.75, 26.5}},
        {TA_RIGHT, {7, -3, 11, 5}, {20.25, 22, 21.25, 24}},
        {TA_CENTER, {7, -3, 11, 4}, {22.88, 24.63, 23.88, 26.63}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.align * 10 + c.dx.back());
        EmfBuilder b;
        b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
        b.Record(EMR_SETWINDOWEXTEX, {4000, 4000});
        b.Record(EMR_SETVIEWPORTEXTEX, {1000, 1000});
        b.Record(EMR_SETWINDOWORGEX, {1, 0});
        b.Record(EMR_SETTEXTALIGN, {c.align});
        texttest::UseFont(b, Font{});
        ExtText t;
        t.ref = {102, 40};
        t.units = {'a', 'b', 'c', 'd'};
        t.dx = c.dx;
        texttest::ExtTextOut(b, t);
        const Rendered r = RenderBytes(b.Finish());
        const XmlNode *text = OnlyText(r);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(Positions(*text), c.xs);
    }
}

TEST(RenderText, RotatedFontTurnsTheRunCounterClockwise) {
    Font font;
    font.orientation = 900;
    ExtText t;
    t.ref = {200, 300};
    t.units = {'u', 'p'};
    const Rendered r = RenderText(font, t);
    const XmlNode *text = OnlyText(r);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text->Attr("transform"), "translate(200 300) rotate(-90)");
}

// Browsers round the baseline of a run along a pixel row or column to a
// whole pixel, others do not: such runs turn each glyph by an unseen angle
// about its own origin, which no consumer rounds.
TEST(RenderText, RunsAlongThePixelGridTurnTheirGlyphsByAnUnseenAngle) {
    for (int32_t orientation : {0, 900, 1800, 2700, 450}) {
        SCOPED_TRACE(orientation);
        Font font;
        font.orientation = orientation;
        ExtText t;
        t.units = {'a', 'b'};
        t.dx = {7, 7};
        const Rendered r = RenderText(font, t);
        const XmlNode *text = OnlyText(r);
        ASSERT_NE(text, nullptr);
        const std::string *turn = text->Attr("rotate");
        if (orientation % 900 != 0) {
            EXPECT_EQ(turn, nullptr);
            continue;
        }
        ASSERT_NE(turn, nullptr);
        EXPECT_GE(std::stod(*turn), 0.05); // browsers still round at 0.03
        EXPECT_LE(std::stod(*turn), 0.1);
    }
}

// The angle of "translate(x y) rotate(a)".
double RotationOf(const XmlNode &text) {
    const std::string *t = text.Attr("transform");
    if (t == nullptr) return 0;
    const size_t at = t->find("rotate(");
    return at == std::string::npos ? 0 : std::stod(t->substr(at + 7));
}

TEST(RenderText, RotationTurnsInLogicalSpaceSoAnUpwardYAxisMirrorsIt) {
    // Charts draw their vertical axis labels with orientation 2700 under a
    // mapping whose y axis points up: on the page they read upwards.
    struct Case {
        int32_t orientation;
        bool yUp;
        double rotate;
    };
    const Case cases[] = {{900, false, -90}, {2700, true, -90}, {900, true, 90}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation + c.yUp);
        EmfBuilder b;
        b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
        b.Record(EMR_SETWINDOWEXTEX, {100, 100});
        b.Record(EMR_SETVIEWPORTEXTEX, {100, c.yUp ? uint32_t(-100) : 100u});
        Font font;
        font.orientation = c.orientation;
        texttest::UseFont(b, font);
        ExtText t;
        t.ref = {20, c.yUp ? -30 : 30};
        t.units = {'u', 'p'};
        texttest::ExtTextOut(b, t);
        const Rendered r = RenderBytes(b.Finish());
        const XmlNode *text = OnlyText(r);
        ASSERT_NE(text, nullptr);
        EXPECT_NEAR(RotationOf(*text), c.rotate, 1e-6);
    }
}

TEST(RenderText, RotatedRunsStandAgainstTheirReferenceAsTheAlignmentSays) {
    // x units are twice as wide as y units: an upright run's advances take
    // the y scale.  The run stands against its reference point in its own
    // frame as the alignment of its record says, whatever an unrotated run
    // before it used; one that updates the current position starts there.
    struct Case {
        uint32_t align;
        std::vector<double> xs;
        double dyMin, dyMax; // baseline below the reference point, in heights
        const char *origin;
    };
    const Case cases[] = {
        {TA_CENTER, {-10, 0}, 0.7, 1.0, "translate(100 80) rotate(-90)"}, // and the top
        {TA_BASELINE, {0, 10}, 0, 0, "translate(100 80) rotate(-90)"},
        {TA_RIGHT | TA_BOTTOM, {-20, -10}, -0.4, -0.05, "translate(100 80) rotate(-90)"},
        {TA_UPDATECP | TA_BASELINE, {0, 10}, 0, 0, "translate(60 40) rotate(-90)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.align);
        EmfBuilder b;
        b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
        b.Record(EMR_SETWINDOWEXTEX, {100, 100});
        b.Record(EMR_SETVIEWPORTEXTEX, {200, 100});
        b.Record(EMR_SETTEXTALIGN, {TA_RIGHT | TA_BASELINE});
        texttest::UseFont(b);
        ExtText plain;
        plain.ref = {10, 10};
        plain.units = {'a'};
        plain.dx = {10};
        texttest::ExtTextOut(b, plain);
        Font font;
        font.height = -10;
        font.orientation = 900;
        texttest::CreateFont(b, 2, font);
        b.Record(EMR_SELECTOBJECT, {2});
        b.Record(EMR_SETTEXTALIGN, {c.align});
        b.Begin(EMR_MOVETOEX).Point(30, 40).End();
        ExtText t;
        t.ref = {50, 80};
        t.units = {'u', 'p'};
        t.dx = {10, 10};
        texttest::ExtTextOut(b, t);
        const Rendered r = RenderBytes(b.Finish());
        const auto texts = r.Drawn("text");
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(*texts[1]->Attr("transform"), c.origin);
        EXPECT_EQ(Positions(*texts[1]), c.xs);
        const double dy = texts[1]->Number("y") / 10;
        EXPECT_GE(dy, c.dyMin - 1e-9);
        EXPECT_LE(dy, c.dyMax + 1e-9);
    }
}

TEST(RenderText, WorldScaleSizesTheFontOnce) {
    // Under a world transform the module sends the height already scaled by
    // the world's y scale; the picture must not scale it a second time.
    EmfBuilder b;
    b.Begin(EMR_SETWORLDTRANSFORM).F32(2.0).F32(0u).F32(0u).F32(2.0).F32(0u).F32(0u).End();
    Font font;
    font.height = -10;
    texttest::UseFont(b, font);
    ExtText t;
    t.graphicsMode = GM_ADVANCED;
    t.ref = {10, 10};
    t.units = {'a'};
    texttest::ExtTextOut(b, t);
    const Rendered r = RenderBytes(b.Finish());
    const XmlNode *text = OnlyText(r);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Inherited("font-size"), "20");
}

TEST(RenderText, UpdatingTheCurrentPositionStartsTheRunThere) {
    EmfBuilder b;
    b.Begin(EMR_MOVETOEX).Point(50, 60).End();
    b.Record(EMR_SETTEXTALIGN, {TA_UPDATECP | TA_BASELINE});
    texttest::UseFont(b);
    ExtText t;
    t.ref = {50, 60}; // ignored: the run starts at the current position
    t.units = {'a'};
    t.dx = {7};
    texttest::ExtTextOut(b, t);
    const Rendered r = RenderBytes(b.Finish());
    const XmlNode *text = OnlyText(r);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Number("x"), 50);
    EXPECT_EQ(text->Number("y"), 60);
}

TEST(RenderText, OpaqueBackgroundLiesBehindTheRun) {
    for (uint32_t mode : {kOpaque, kTransparent}) {
        SCOPED_TRACE(mode);
        Font font;
        font.height = -10;
        ExtText t;
        t.ref = {10, 10};
        t.units = {'a', 'b', 'c'};
        t.dx = {6, 6, 6};
        const Rendered r = RenderText(font, t, mode);
        const auto rects = r.Drawn("rect");
        ASSERT_EQ(rects.size(), mode == kOpaque ? 1u : 0u);
        if (mode != kOpaque) continue;
        EXPECT_EQ(rects[0]->Inherited("fill"), "#ffff00");
        EXPECT_EQ(rects[0]->Number("x"), 10);
        EXPECT_EQ(rects[0]->Number("width"), 18);
        EXPECT_NEAR(rects[0]->Number("y"), 10, 0.01); // the top of the cell
    }
}

} // namespace
