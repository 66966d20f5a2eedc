// Graphic objects and colour, through the real module: colour values, the
// object table, pens, brushes, fonts, stock objects, text and background
// colours, pixels and logical palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emf_builder.h"
#include "filter/instance.h"
#include "recording.h"

namespace {

using emftest::Call;
using emftest::EmfBuilder;
using emftest::HeaderOptions;
using Status = emfhost::RunResult::Status;

// ---- building records ------------------------------------------------------

void CreatePen(EmfBuilder &b, uint32_t h, uint32_t style, int32_t wx, int32_t wy, uint32_t color) {
    b.Record(EMR_CREATEPEN, {h, style, uint32_t(wx), uint32_t(wy), color});
}
void ExtCreatePen(EmfBuilder &b, uint32_t h, uint32_t style, int32_t width, uint32_t color) {
    // ihPen, offBmi, cbBmi, offBits, cbBits, then the EXTLOGPEN.
    b.Record(EMR_EXTCREATEPEN, {h, 0, 0, 0, 0, style, uint32_t(width), 0, color, 0, 0});
}
void CreateBrush(EmfBuilder &b, uint32_t h, uint32_t style, uint32_t color, uint32_t hatch) {
    b.Record(EMR_CREATEBRUSHINDIRECT, {h, style, color, hatch});
}
void Select(EmfBuilder &b, uint32_t h) { b.Record(EMR_SELECTOBJECT, {h}); }
void TextColor(EmfBuilder &b, uint32_t c) { b.Record(EMR_SETTEXTCOLOR, {c}); }

// PALETTEENTRY as a u32: red, green, blue, flags.
constexpr uint32_t Entry(uint32_t r, uint32_t g, uint32_t bl) { return r | g << 8 | bl << 16; }

void CreatePalette(EmfBuilder &b, uint32_t h, const std::vector<uint32_t> &entries,
                   uint16_t declared = 0xFFFF) {
    auto w = b.Begin(EMR_CREATEPALETTE);
    w.U32(h).U16(0x300).U16(declared == 0xFFFF ? uint16_t(entries.size()) : declared);
    for (uint32_t e : entries)
        w.U32(e);
}
void SetPaletteEntries(EmfBuilder &b, uint32_t h, uint32_t start,
                       const std::vector<uint32_t> &entries) {
    auto w = b.Begin(EMR_SETPALETTEENTRIES);
    w.U32(h).U32(start).U32(uint32_t(entries.size()));
    for (uint32_t e : entries)
        w.U32(e);
}
void SelectPalette(EmfBuilder &b, uint32_t h) { b.Record(EMR_SELECTPALETTE, {h}); }
// A palette-index COLORREF.
constexpr uint32_t Index(uint32_t i) { return 0x01000000u | i; }

// ---- running -----------------------------------------------------------------

// The calls of VwStreamRead without the break questions.
std::vector<Call> Drawn(const std::vector<uint8_t> &bytes) {
    auto run = emftest::RunBytes(bytes);
    EXPECT_EQ(run.result.status, Status::Ok) << run.result.Describe();
    return emftest::Without(run.ReadCalls(), SO_SIGNAL_BREAK);
}

template <class T> Call Payload(int routine, uint32_t code, const T &v) {
    Call c;
    c.routine = routine;
    c.code = code;
    c.args = {uint32_t(sizeof v)};
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    c.payload.assign(p, p + sizeof v);
    return c;
}
Call Attr(uint32_t code, uint32_t v) { return Payload(SO_EMIT_GRAPHIC_ATTR, code, v); }
Call Pen(PenAttr pen) { return Payload(SO_EMIT_GRAPHIC_ATTR, GAT_PEN, pen); }
Call Brush(BrushAttr b) { return Payload(SO_EMIT_GRAPHIC_ATTR, GAT_BRUSH, b); }

// The text colours announced by a file.
std::vector<uint32_t> TextColors(const std::vector<uint8_t> &bytes) {
    std::vector<uint32_t> out;
    for (const Call &c : emftest::Of(Drawn(bytes), SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR))
        out.push_back(c.As<uint32_t>());
    return out;
}

// One instance kept open so a test can look at its state or go back to an
// earlier snapshot.
struct Instance {
    explicit Instance(const std::vector<uint8_t> &bytes,
                      emfhost::StopPolicy policy = emfhost::StopPolicy::AtEndOfFile)
        : file(emfhost::MemoryFile(bytes)),
          session(*emftest::TheModule(), *file, sink, emfhost::RunOptions{0, policy, 0}) {
        EXPECT_TRUE(session.Up());
        EXPECT_EQ(session.Open(), EMF_OK);
        EXPECT_EQ(session.Section(), EMF_OK);
        sink.calls.clear();
    }
    // Reads until the end-of-file stop; false on an abort or a non-zero result.
    bool ReadToEnd() {
        for (int i = 0; i < 1000000; ++i) {
            uint32_t r = 0;
            if (!session.Read(&r) || r != EMF_OK) return false;
            if (session.AtEndOfFile()) return true;
        }
        return false;
    }
    std::vector<Call> Drawn() const { return emftest::Without(sink.calls, SO_SIGNAL_BREAK); }
    emf::ObjectsStreamState &objects() { return session.proc()->st.objects; }
    emf::PositionSnapshot Snapshot() {
        uint8_t raw[EMF_SNAPSHOT_SIZE];
        session.TakeSnapshot(raw);
        emf::PositionSnapshot s;
        std::memcpy(&s, raw, sizeof s);
        return s;
    }
    void Restore(const emf::PositionSnapshot &s) {
        uint8_t raw[EMF_SNAPSHOT_SIZE];
        std::memcpy(raw, &s, sizeof raw);
        session.RestoreSnapshot(raw);
    }
    // Reads to the first stop, then the whole file, then goes back to that
    // stop and reads on from there once more; the calls kept are those of
    // the second pass.
    bool ReadTwiceFromFirstStop() {
        uint32_t r = 0;
        if (!session.Read(&r)) return false;
        const emf::PositionSnapshot early = Snapshot();
        if (!ReadToEnd()) return false;
        Restore(early);
        sink.calls.clear();
        return ReadToEnd();
    }

    emftest::RecordingSink sink;
    std::unique_ptr<emfhost::FileObject> file;
    emfhost::Session session;
};

// ---- colour values -------------------------------------------------------------

TEST(ColourValues, ColorRefForms) {
    struct Case {
        uint32_t field;
        uint32_t expected;
        const char *what;
    } cases[] = {
        {0x00302010, 0x302010, "explicit RGB"},
        {0x02302010, 0x02302010, "palette-relative RGB is passed through"},
        {0x07302010, 0x302010, "an unknown flag byte is dropped"},
        {0xFF302010, 0x302010, "flag byte 0xFF"},
        {0x01000005, 0x050505, "palette index without a palette: a grey of the index"},
        {0x01303005, 0x050505, "only the low byte names the entry"},
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        TextColor(b, c.field);
        EXPECT_EQ(TextColors(b.Finish()), std::vector<uint32_t>{c.expected}) << c.what;
    }
}

TEST(ColourValues, PaletteIndexResolvesAgainstTheSelectedPalette) {
    EmfBuilder b;
    CreatePalette(b, 1, {Entry(1, 2, 3), Entry(4, 5, 6), Entry(0x10, 0x20, 0x30), Entry(7, 8, 9)});
    TextColor(b, Index(2)); // not selected yet
    SelectPalette(b, 1);
    TextColor(b, Index(2));
    TextColor(b, Index(0x0102)); // b0 = 2, b1 ignored
    TextColor(b, Index(5));      // beyond the 4 entries
    EXPECT_EQ(TextColors(b.Finish()),
              (std::vector<uint32_t>{0x020202, 0x302010, 0x302010, 0x050505}));
}

TEST(ColourValues, BackgroundAndPixel) {
    EmfBuilder b;
    b.Record(EMR_SETBKCOLOR, {0x00112233});
    b.Record(EMR_SETPIXELV, {10, uint32_t(-5), 0x020000FF});
    auto run = emftest::RunBytes(b.Finish());
    ASSERT_EQ(run.result.status, Status::Ok);
    const PixelPayload pixel = {10, -5, 0x020000FF};
    EXPECT_EQ(emftest::Without(run.ReadCalls(), SO_SIGNAL_BREAK),
              (std::vector<Call>{Attr(GAT_BK_COLOR, 0x112233),
                                 Payload(SO_EMIT_GRAPHIC, GOP_PIXEL, pixel)}));
    // The pixel record asks for a break; the colour record does not.
    EXPECT_EQ(emftest::Count(run.ReadCalls(), SO_SIGNAL_BREAK), 2u); // pixel, end of file
}

// ---- pens, brushes, fonts ------------------------------------------------------

TEST(Pens, StylesWidthsAndColours) {
    struct Case {
        std::function<void(EmfBuilder &)> create;
        PenAttr expected;
        const char *what;
    } cases[] = {
        {[](EmfBuilder &b) { CreatePen(b, 1, 0, 3, 0, 0x0000FF); },
         {0, 3, 0, 0x0000FF},
         "solid red, width 3"},
        {[](EmfBuilder &b) { CreatePen(b, 1, 0x00010002, 1, 7, 0); },
         {2, 1, 7, 0},
         "upper half of lopnStyle ignored; widthY as stored without scaling"},
        {[](EmfBuilder &b) { CreatePen(b, 1, 7, 1, 0, 0); }, {0, 1, 0, 0}, "style 7 is solid"},
        {[](EmfBuilder &b) { CreatePen(b, 1, 5, 1, 0, 0); }, {5, 1, 0, 0}, "null pen"},
        {[](EmfBuilder &b) { CreatePen(b, 1, 6, 1, 0, 0); }, {6, 1, 0, 0}, "inside frame"},
        {[](EmfBuilder &b) { ExtCreatePen(b, 1, 0x00000103, 4, 0x00FF00); },
         {3, 4, 4, 0x00FF00},
         "cosmetic extended pen: type and cap bits dropped, both widths elpWidth"},
        {[](EmfBuilder &b) { ExtCreatePen(b, 1, 7, 2, 0); },
         {0, 2, 2, 0},
         "PS_USERSTYLE without lengths is solid"},
        {[](EmfBuilder &b) { ExtCreatePen(b, 1, 0x00010008, 2, 0); },
         {0, 2, 2, 0},
         "geometric PS_ALTERNATE is solid"},
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        c.create(b);
        Select(b, 1);
        EXPECT_EQ(Drawn(b.Finish()), std::vector<Call>{Pen(c.expected)}) << c.what;
    }
}

TEST(Pens, GeometricEndsAndJoinsFollowThePen) {
    // The geometry is sent after each pen that has one of its own, and once
    // after the round pen that follows; round pens after round pens send
    // nothing more.
    const Call flatMiter = Attr(GAT_PEN_GEOMETRY, LINE_CAP_FLAT | LINE_JOIN_MITER);
    const Call round = Attr(GAT_PEN_GEOMETRY, 0);
    EmfBuilder b;
    ExtCreatePen(b, 1, 0x00012203, 30, 0x0000FF); // geometric, flat ends, mitred, dash-dot
    ExtCreatePen(b, 2, 0x00000200, 30, 0);        // cosmetic: its ends are ignored
    ExtCreatePen(b, 3, 0x00010F00, 30, 0);        // unknown end cap: round
    CreatePen(b, 4, 0, 30, 0, 0);
    for (uint32_t h : {1u, 2u, 2u, 1u, 0x80000007u, 3u, 1u, 4u})
        Select(b, h);
    EXPECT_EQ(Drawn(b.Finish()), (std::vector<Call>{
                                     Pen({3, 30, 30, 0x0000FF}), flatMiter, // 1
                                     Pen({0, 30, 30, 0}), round,            // 2
                                     Pen({0, 30, 30, 0}),                   // 2 again
                                     Pen({3, 30, 30, 0x0000FF}), flatMiter, // 1
                                     Payload(SO_EMIT_GRAPHIC, GOP_STOCK_PEN, PenAttr{0, 0, 0, 0}),
                                     round,                                 // black pen
                                     Pen({0, 30, 30, 0}),                   // 3
                                     Pen({3, 30, 30, 0x0000FF}), flatMiter, // 1
                                     Pen({0, 30, 0, 0}), round,             // 4
                                 }));
}

// An extended pen with `declared` in elpNumEntries and `entries` after it.
void UserStylePen(EmfBuilder &b, uint32_t h, uint32_t style, uint32_t width, uint32_t declared,
                  const std::vector<uint32_t> &entries) {
    auto w = b.Begin(EMR_EXTCREATEPEN);
    for (uint32_t v : {h, 0u, 0u, 0u, 0u, style, width, 0u, 0u, 0u, declared})
        w.U32(v);
    for (uint32_t v : entries)
        w.U32(v);
    w.End();
}

Call Dashes(uint32_t units, const std::vector<uint32_t> &lengths) {
    PenDashAttr d{uint32_t(lengths.size()), units, {}};
    std::copy(lengths.begin(), lengths.end(), d.length);
    Call c = Payload(SO_EMIT_GRAPHIC_ATTR, GAT_PEN_DASHES, d);
    c.args = {PEN_DASH_SIZE(d.count)};
    c.payload.resize(PEN_DASH_SIZE(d.count));
    return c;
}

TEST(Pens, OwnDashes) {
    constexpr uint32_t kGeoUser = 0x00010007, kCosUser = 7;
    std::vector<uint32_t> seventeen(17);
    for (uint32_t i = 0; i < 17; ++i)
        seventeen[i] = i + 1;
    const std::vector<uint32_t> sixteen(seventeen.begin(), seventeen.begin() + 16);
    struct Case {
        uint32_t style, declared;
        std::vector<uint32_t> entries;
        bool scaled; // a world transform doubles logical units
        std::vector<Call> dashes;
        const char *what;
    } cases[] = {
        {kGeoUser, 3, {20, 10, 5}, false, {Dashes(PEN_DASH_LOGICAL, {20, 10, 5})}, "geometric"},
        {kGeoUser, 2, {20, 10}, true, {Dashes(PEN_DASH_LOGICAL, {40, 20})}, "scaled as the width"},
        {kCosUser, 2, {20, 10}, true, {Dashes(PEN_DASH_DEVICE, {60, 30})}, "style units"},
        {8, 0, {}, false, {Dashes(PEN_DASH_DEVICE, {1, 1})}, "alternate: every other pixel"},
        {kGeoUser, 5, {4, 2}, false, {Dashes(PEN_DASH_LOGICAL, {4, 2})}, "count past the record"},
        {kGeoUser, 17, seventeen, false, {Dashes(PEN_DASH_LOGICAL, sixteen)}, "at most 16"},
        {kGeoUser,
         0xFFFFFFFF,
         {0x80000000u, 1},
         false,
         {Dashes(PEN_DASH_LOGICAL, {0x7FFFFFFF, 1})},
         "huge count and length"},
        {kGeoUser, 2, {0, 0}, false, {}, "only zeros: solid"},
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        if (c.scaled)
            b.Begin(EMR_SETWORLDTRANSFORM)
                .F32(2.f)
                .F32(0.f)
                .F32(0.f)
                .F32(2.f)
                .F32(0.f)
                .F32(0.f)
                .End();
        UserStylePen(b, 1, c.style, 3, c.declared, c.entries);
        Select(b, 1);
        const auto drawn = emftest::Of(Drawn(b.Finish()), SO_EMIT_GRAPHIC_ATTR, GAT_PEN_DASHES);
        EXPECT_EQ(drawn, c.dashes) << c.what;
    }
}

TEST(Pens, OwnDashesAreSentOnceSolidAgain) {
    // After a dashed pen the next solid one, stock or created, clears the
    // pattern once; a region's temporary frame pen draws solid and the
    // dashed pen gets its pattern back.
    const Call dashes = Dashes(PEN_DASH_LOGICAL, {6, 2});
    const Call none = Dashes(0, {});
    EmfBuilder b;
    UserStylePen(b, 1, 0x00010007, 2, 2, {6, 2});
    CreatePen(b, 2, 0, 1, 0, 0x0000FF);
    for (uint32_t h : {1u, 2u, 2u, 1u, 0x80000007u, 1u})
        Select(b, h);
    b.Record(EMR_CREATEBRUSHINDIRECT, {3, 0, 0x00FF00, 0});
    auto w = b.Begin(EMR_FRAMERGN);
    w.Rect(0, 0, 10, 10).U32(48).U32(3).I32(1).I32(1);
    w.U32(32).U32(1).U32(1).U32(16).Rect(0, 0, 10, 10).Rect(0, 0, 10, 10);
    w.End();
    std::vector<Call> got;
    for (const Call &c : Drawn(b.Finish()))
        if (c.code == GAT_PEN_DASHES || c.code == GAT_PEN || c.code == GOP_STOCK_PEN)
            got.push_back(c);
    const PenAttr dashed = {0, 2, 2, 0}, red = {0, 1, 0, 0x0000FF};
    EXPECT_EQ(got, (std::vector<Call>{
                       Pen(dashed), dashes, Pen(red), none, Pen(red), Pen(dashed), dashes,
                       Payload(SO_EMIT_GRAPHIC, GOP_STOCK_PEN, PenAttr{0, 0, 0, 0}), none,
                       Pen(dashed), dashes, none, Pen({0, 1, 1, 0x00FF00}), // the frame
                       Pen(dashed), dashes,                                 // restored
                   }));
}

TEST(Brushes, StylesAndHatches) {
    struct Case {
        uint32_t style, color, hatch;
        BrushAttr expected;
        const char *what;
    } cases[] = {
        {0, 0x0000FF, 0, {0, 0x0000FF, 0}, "solid"},
        {2, 0x00FF00, 3, {2, 0x00FF00, 3}, "hatched"},
        {3, 0x00FF00, 0, {1, 0x00FF00, 0}, "BS_PATTERN is a null brush"},
        {0x00010000, 0x123456, 0, {0, 0x123456, 0}, "upper half of lbStyle ignored"},
        {2, 0x00FF00, 6, {0, 0x00FF00, 0}, "hatch 6: a solid fill"},
        {2, 0x00FF00, 11, {0, 0x00FF00, 0}, "hatch 11: a solid fill"},
        {2, 0, 12, {2, 0, 0}, "hatch 12 becomes 0"},
        {0, 0, 4, {0, 0, 4}, "a solid brush keeps its hatch"},
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        CreateBrush(b, 1, c.style, c.color, c.hatch);
        Select(b, 1);
        EXPECT_EQ(Drawn(b.Finish()), std::vector<Call>{Brush(c.expected)}) << c.what;
    }
}

void CreateFont(EmfBuilder &b, uint32_t h, int32_t height, const char *face) {
    auto w = b.Begin(EMR_EXTCREATEFONTINDIRECTW);
    w.U32(h).I32(height).I32(5).I32(900).I32(450).I32(700);
    w.U8(1).U8(0).U8(1).U8(0xA1); // italic, underline, strikeOut, charSet
    w.U8(3).U8(2).U8(1).U8(0x22); // precisions, quality, pitchAndFamily
    std::u16string name(32, u'\0');
    for (size_t i = 0; face[i] != 0 && i < 32; ++i)
        name[i] = char16_t(face[i]);
    name[1] = char16_t(0x4100 | face[1]); // a high byte is dropped
    w.Utf16(name);
}

TEST(Fonts, SelectionFillsTheCurrentFont) {
    for (int32_t height : {-12, 0, 30}) {
        EmfBuilder b;
        CreateFont(b, 2, height, "Face");
        Select(b, 2);
        Instance in(b.Finish());
        ASSERT_TRUE(in.ReadToEnd());
        EXPECT_TRUE(in.Drawn().empty()) << "a font is announced by text output, not here";
        const emf::CurrentFont &f = in.Snapshot().font;
        EXPECT_EQ(f.height, height == 0 ? 100u : uint32_t(height < 0 ? -height : height));
        EXPECT_EQ(f.orientation, 450);
        EXPECT_EQ(f.weight, 700);
        EXPECT_EQ(f.italic, 1);
        EXPECT_EQ(f.underline, 0);
        EXPECT_EQ(f.strikeOut, 1);
        EXPECT_EQ(f.charSet, 0xA1);
        EXPECT_EQ(f.pitchAndFamily, 0x22);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(f.faceName), 5),
                  std::string("Face\0", 5));
    }
}

TEST(StockObjects, ExactRoutinesAndValues) {
    struct Case {
        uint32_t handle;
        std::vector<Call> expected;
    } cases[] = {
        {0x80000000, {Brush({0, 0xFFFFFF, 0})}},
        {0x80000001, {Brush({0, 0xC0C0C0, 0})}},
        {0x80000002, {Brush({0, 0x808080, 0})}},
        {0x80000003, {Brush({0, 0x404040, 0})}},
        {0x80000004, {Brush({0, 0, 0})}},
        {0x80000005, {Brush({1, 0xFFFFFF, 0})}},
        // Stock pens go through the command routine with the pen's code.
        {0x80000006, {Payload(SO_EMIT_GRAPHIC, GOP_STOCK_PEN, PenAttr{0, 0, 0, 0xFFFFFF})}},
        {0x80000007, {Payload(SO_EMIT_GRAPHIC, GOP_STOCK_PEN, PenAttr{0, 0, 0, 0})}},
        {0x80000008, {Payload(SO_EMIT_GRAPHIC, GOP_STOCK_PEN, PenAttr{5, 0, 0, 0xFFFFFF})}},
        {0, {}},
        {0x80000000 + 13, {}}, // SYSTEM_FONT
        {0x80000000 + 15, {}}, // DEFAULT_PALETTE
        {0x80000000 + 18, {}}, // DC_BRUSH
        {0x80000000 + 19, {}}, // DC_PEN
        {1000, {}},            // beyond the table, not a stock object
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        Select(b, c.handle);
        EXPECT_EQ(Drawn(b.Finish()), c.expected) << "handle 0x" << std::hex << c.handle;
    }
}

TEST(StockObjects, StockFontLeavesTheCurrentFont) {
    EmfBuilder b;
    CreateFont(b, 1, -20, "A");
    Select(b, 1);
    Select(b, 0x80000000 + 13);
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    EXPECT_EQ(in.Snapshot().font.height, 20u);
}

// ---- pen width scaling ---------------------------------------------------------

TEST(Pens, WidthScaledByTheHorizontalFactors) {
    constexpr uint32_t kScale = TRANSFORM_SCALE_X | TRANSFORM_SCALE_Y;
    auto ratio = [](int32_t n, uint32_t d) { return PackedRatio(uint32_t(n) << 16 | d); };
    struct Case {
        uint32_t worldFlags;
        PackedRatio worldX;
        uint32_t pageFlags;
        PackedRatio pageX;
        int32_t width;
        int32_t expected;
        const char *what;
    } cases[] = {
        {0, PACKED_RATIO_ONE, kScale, ratio(2, 1), 3, 6, "page 2/1"},
        {kScale, ratio(1, 2), kScale, ratio(2, 1), 3, 3, "world 1/2 and page 2/1 together"},
        {TRANSFORM_SCALE_Y, ratio(3, 1), 0, PACKED_RATIO_ONE, 3, 9,
         "either scale flag selects the horizontal factor"},
        {0, PACKED_RATIO_ONE, kScale, ratio(-2, 1), 3, 6, "a mirrored axis scales by magnitude"},
        {kScale, ratio(-3, 2), 0, PACKED_RATIO_ONE, 5, 8, "mirrored world 3/2: 7.5 rounds up"},
        {0, PACKED_RATIO_ONE, kScale, ratio(7, 100), 25, 2, "1.75 rounds to the nearest unit"},
        {0, PACKED_RATIO_ONE, kScale, ratio(7, 100), 14, 1, "0.98 is 1, not a hairline"},
        {0, PACKED_RATIO_ONE, kScale, ratio(7, 100), 7, 0,
         "0.49 is the hairline, drawn one pixel wide as a width below one unit is"},
        {0, PACKED_RATIO_ONE, kScale, ratio(1, 100), 0, 0, "0 stays the thinnest pen"},
        {kScale, ratio(0x7FFF, 1), kScale, ratio(-0x8000, 1), 0x7FFFFFFF, 0x7FFFFFFF,
         "both largest factors on the largest width"},
        {0, PACKED_RATIO_ONE, kScale, ratio(0x7FFF, 1), 0x7FFFFFFF, 0x7FFFFFFF,
         "the product saturates instead of wrapping"},
    };
    for (const Case &c : cases) {
        for (bool extended : {false, true}) {
            EmfBuilder b;
            b.Record(EMR_SETBKMODE, {1}); // a place to stop before the pen
            if (extended)
                ExtCreatePen(b, 1, 0, c.width, 0);
            else
                CreatePen(b, 1, 0, c.width, 9, 0);
            Select(b, 1);
            Instance in(b.Finish(), emfhost::StopPolicy::EveryBreak);
            uint32_t r;
            ASSERT_TRUE(in.session.Read(&r)); // stops after EMR_SETBKMODE
            emf::PositionSnapshot s = in.Snapshot();
            s.worldTransform.flags = c.worldFlags;
            s.worldTransform.scaleX = c.worldX;
            s.pageTransform.flags = c.pageFlags;
            s.pageTransform.scaleX = c.pageX;
            in.Restore(s);
            in.sink.calls.clear();
            ASSERT_TRUE(in.ReadToEnd());
            EXPECT_EQ(in.Drawn(), std::vector<Call>{Pen({0, c.expected, c.expected, 0})})
                << c.what << (extended ? " (extended pen)" : "");
        }
    }
}

// ---- the object table ------------------------------------------------------------

TEST(ObjectTable, LaterCreationOfAReusedHandleWins) {
    EmfBuilder b;
    CreatePen(b, 1, 0, 3, 0, 0x0000FF);
    Select(b, 1);
    b.Record(EMR_DELETEOBJECT, {1});
    CreatePen(b, 1, 0, 3, 0, 0xFF0000);
    Select(b, 1);
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    EXPECT_EQ(in.Drawn(), (std::vector<Call>{Pen({0, 3, 0, 0x0000FF}), Pen({0, 3, 0, 0xFF0000})}));
    // Both creations are kept, the later one linked to the earlier.
    const emf::ObjectsStreamState &o = in.objects();
    EXPECT_EQ(o.objectTableFilled, 2u);
    EXPECT_EQ(o.handleHeads[1], 2u);
    EXPECT_EQ(o.objectTable[1].previous, 1u);
}

TEST(ObjectTable, SelectionBeforeCreationDoesNothing) {
    EmfBuilder b;
    Select(b, 3);
    b.Record(EMR_SETBKCOLOR, {0x000102}); // read from where the selection left off
    CreatePen(b, 3, 0, 1, 0, 0);
    EXPECT_EQ(Drawn(b.Finish()), std::vector<Call>{Attr(GAT_BK_COLOR, 0x000102)});
}

TEST(ObjectTable, GrowsBeyondTheHeaderHandles) {
    HeaderOptions h;
    h.nHandles = 2;
    EmfBuilder b(h);
    for (uint32_t i = 1; i <= 5; ++i)
        CreatePen(b, i, 0, int32_t(i), 0, 0);
    Select(b, 4);
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    EXPECT_EQ(in.Drawn(), std::vector<Call>{Pen({0, 4, 0, 0})});
    EXPECT_EQ(in.objects().objectTableSize, 5u);
}

TEST(ObjectTable, NoHandlesInTheHeaderGives128Entries) {
    HeaderOptions h;
    h.nHandles = 0;
    EmfBuilder b(h);
    CreatePen(b, 100, 0, 2, 0, 0);
    Select(b, 100);
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    EXPECT_EQ(in.objects().objectTableSize, 128u);
    EXPECT_EQ(in.Drawn(), std::vector<Call>{Pen({0, 2, 0, 0})});
}

TEST(ObjectTable, GrowsPastSixteenBitsWithoutWrapping) {
    HeaderOptions h;
    h.nHandles = 0xFFFF;
    EmfBuilder b(h);
    for (uint32_t i = 0; i < 0xFFFF; ++i)
        CreatePen(b, 1, 0, 1, 0, 0);         // fills the table
    CreatePen(b, 0xFFFF, 0, 2, 0, 0x00FF00); // entry 65536
    Select(b, 0xFFFF);
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    EXPECT_EQ(in.objects().objectTableSize, 0x10000u);
    EXPECT_GE(in.objects().objectTableCapacity, 0x10000u);
    EXPECT_EQ(in.Drawn(), std::vector<Call>{Pen({0, 2, 0, 0x00FF00})});
}

// Handles past 16 bits become table handles once the table has grown that
// far; they have no chain of their own but must resolve the same way.
TEST(ObjectTable, HandlesPastSixteenBitsResolveLikeTheOthers) {
    HeaderOptions h;
    h.nHandles = 0xFFFF;
    EmfBuilder b(h);
    for (uint32_t i = 0; i < 0xFFFF; ++i)
        CreatePen(b, 1, 0, 1, 0, 0);
    CreatePen(b, 0x10000, 0, 2, 0, 0x0000FF);
    CreatePen(b, 0x10001, 0, 3, 0, 0x00FF00);
    Select(b, 0x10000);
    CreatePen(b, 0x10000, 0, 4, 0, 0xFF0000); // the handle reused
    Select(b, 0x10000);
    Select(b, 0x10001);
    Select(b, 0x10002); // below the table's size, never created: nothing
    // Enough further large handles that their table grows several times;
    // each selected afterwards, the oldest first.
    constexpr uint32_t kMore = 100;
    for (uint32_t k = 0; k < kMore; ++k)
        CreatePen(b, 0x10003 + k, 0, int32_t(10 + k), 0, k);
    for (uint32_t k = 0; k < kMore; ++k)
        Select(b, 0x10003 + k);
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    EXPECT_EQ(in.objects().objectTableSize, 0xFFFFu + 3 + kMore);
    std::vector<Call> expected = {Pen({0, 2, 0, 0x0000FF}), Pen({0, 4, 0, 0xFF0000}),
                                  Pen({0, 3, 0, 0x00FF00})};
    // Handles at or past the table's size are stock handles, which draw
    // nothing of their own; the others are found.
    for (uint32_t k = 0; k < kMore; ++k)
        if (0x10003 + k < in.objects().objectTableSize)
            expected.push_back(Pen({0, int32_t(10 + k), 0, k}));
    ASSERT_EQ(expected.size(), 3 + kMore - 1); // all but the last are table handles
    EXPECT_EQ(in.Drawn(), expected);
}

// Handles that share their low 17 bits (all in one slot of a multiplicative
// hash) and one beside them: each keeps its own chain, the newest creation
// wins, and a handle never created finds nothing.
TEST(ObjectTable, LargeHandlesThatCollideKeepTheirOwnChains) {
    HeaderOptions h;
    h.nHandles = 0xFFFF;
    EmfBuilder b(h);
    constexpr uint32_t kFlood = 0x7FFF;
    for (uint32_t k = 1; k <= kFlood; ++k)
        CreatePen(b, k << 17, 0, 1, 0, k);
    // Enough entries that 1 << 17 and 0x20001 are table handles.
    for (uint32_t i = kFlood; i < 0x20003; ++i)
        CreatePen(b, 1, 0, 1, 0, 0);
    CreatePen(b, 0x20001, 0, 3, 0, 0x00FF00);
    for (uint32_t i = 0; i < 3; ++i)
        CreatePen(b, 1 << 17, 0, 2, 0, 0x0000FF + i);
    Select(b, 1 << 17);
    Select(b, 0x20001);
    Select(b, 0x20002); // never created
    Select(b, 0x8000);  // below 16 bits, never created
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    ASSERT_GT(in.objects().objectTableSize, 0x20002u);
    EXPECT_EQ(in.objects().largeHeads.leafCount, kFlood + 1);
    EXPECT_EQ(in.Drawn(),
              (std::vector<Call>{Pen({0, 2, 0, 0x0000FF + 2}), Pen({0, 3, 0, 0x00FF00})}));
}

TEST(ObjectTable, ReturnToAnEarlierSnapshotAddsNoEntries) {
    HeaderOptions h;
    h.nHandles = 2;
    EmfBuilder b(h);
    CreatePen(b, 1, 0, 1, 0, 0x0000FF);
    CreatePen(b, 2, 0, 1, 0, 0); // the two-entry table is full
    Select(b, 1);
    CreatePen(b, 1, 0, 1, 0, 0xFF0000); // grows it
    Select(b, 1);
    Instance in(b.Finish(), emfhost::StopPolicy::EveryBreak);
    uint32_t r;
    ASSERT_TRUE(in.session.Read(&r));
    ASSERT_TRUE(in.session.Read(&r)); // stops after the second creation
    const emf::PositionSnapshot early = in.Snapshot();
    ASSERT_TRUE(in.ReadToEnd());
    const std::vector<Call> first = in.Drawn();
    EXPECT_EQ(first, (std::vector<Call>{Pen({0, 1, 0, 0x0000FF}), Pen({0, 1, 0, 0xFF0000})}));
    ASSERT_EQ(in.objects().objectTableSize, 3u);

    in.Restore(early);
    in.sink.calls.clear();
    ASSERT_TRUE(in.ReadToEnd());
    // The selection met again finds the earlier creation, not the later one.
    EXPECT_EQ(in.Drawn(), first);
    EXPECT_EQ(in.objects().objectTableSize, 3u);
}

TEST(ObjectTable, SectionStartForgetsObjects) {
    EmfBuilder b;
    CreatePen(b, 1, 0, 1, 0, 0);
    Select(b, 1);
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    ASSERT_EQ(in.Drawn().size(), 1u);
    // A second section over the same stream: the creation is met again.
    ASSERT_EQ(in.session.Section(), EMF_OK);
    in.sink.calls.clear();
    ASSERT_TRUE(in.ReadToEnd());
    EXPECT_EQ(in.Drawn(), std::vector<Call>{Pen({0, 1, 0, 0})});
    EXPECT_EQ(in.objects().objectTableFilled, 1u); // entered once more, from the start
}

// ---- palettes ----------------------------------------------------------------------

TEST(Palettes, ChangesApplyAtTheNextSelection) {
    const uint32_t red = Entry(0xFF, 0, 0), green = Entry(0, 0xFF, 0), blue = Entry(0, 0, 0xFF);
    {
        EmfBuilder b;
        CreatePalette(b, 1, {red, green});
        SetPaletteEntries(b, 1, 1, {blue});
        SelectPalette(b, 1);
        TextColor(b, Index(1));
        EXPECT_EQ(TextColors(b.Finish()), std::vector<uint32_t>{0xFF0000}) << "changed first";
    }
    {
        EmfBuilder b;
        CreatePalette(b, 1, {red, green});
        SelectPalette(b, 1);
        SetPaletteEntries(b, 1, 1, {blue});
        TextColor(b, Index(1));
        SelectPalette(b, 1);
        TextColor(b, Index(1));
        EXPECT_EQ(TextColors(b.Finish()), (std::vector<uint32_t>{0x00FF00, 0xFF0000}))
            << "selected first, changed, selected again";
    }
    {
        EmfBuilder b;
        SetPaletteEntries(b, 1, 0, {blue}); // before the palette exists: ignored
        CreatePalette(b, 1, {red});
        SetPaletteEntries(b, 2, 0, {blue}); // no such palette
        SelectPalette(b, 1);
        TextColor(b, Index(0));
        EXPECT_EQ(TextColors(b.Finish()), std::vector<uint32_t>{0x0000FF});
    }
}

// Selections pick up from the colours the last selection worked out; they
// must still see exactly the changes before them: two palettes changed and
// selected in turn, then a return to a point between two selections (the
// colours kept from later must not be used there).
TEST(Palettes, EverySelectionSeesExactlyTheChangesBeforeIt) {
    auto grey = [](uint32_t v) { return Entry(uint8_t(v), uint8_t(v), uint8_t(v)); };
    EmfBuilder b;
    b.Record(EMR_SETPIXELV, {0, 0, 0}); // a place to stop
    CreatePalette(b, 1, {grey(1), grey(2)});
    CreatePalette(b, 2, {grey(3), grey(4)});
    for (uint32_t k = 0; k < 6; ++k) {
        SetPaletteEntries(b, 1 + k % 2, k / 2 % 2, {grey(10 + k)});
        SelectPalette(b, 1 + k % 2);
        TextColor(b, Index(0));
        TextColor(b, Index(1));
    }
    // The expected colours, worked out here the slow way.
    uint32_t pal[2][2] = {{1, 2}, {3, 4}};
    std::vector<uint32_t> want;
    for (uint32_t k = 0; k < 6; ++k) {
        pal[k % 2][k / 2 % 2] = 10 + k;
        for (uint32_t e = 0; e < 2; ++e)
            want.push_back(pal[k % 2][e] * 0x010101);
    }
    Instance in(b.Finish(), emfhost::StopPolicy::EveryBreak);
    ASSERT_TRUE(in.ReadToEnd());
    std::vector<uint32_t> got;
    for (const Call &c : emftest::Of(in.Drawn(), SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR))
        got.push_back(c.As<uint32_t>());
    EXPECT_EQ(got, want);

    // Back to the first stop, after the whole file was read (the colours
    // kept lie beyond every selection now met again): the same colours.
    Instance again(b.Finish(), emfhost::StopPolicy::EveryBreak);
    ASSERT_TRUE(again.ReadTwiceFromFirstStop());
    got.clear();
    for (const Call &c : emftest::Of(again.Drawn(), SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR))
        got.push_back(c.As<uint32_t>());
    EXPECT_EQ(got, want);
}

TEST(Palettes, SelectionRules) {
    EmfBuilder b;
    CreatePalette(b, 1, {Entry(0xFF, 0, 0)});
    CreatePalette(b, 1, {Entry(0, 0xFF, 0)}); // same handle, later creation wins
    SelectPalette(b, 1);
    TextColor(b, Index(0));
    SelectPalette(b, 0x80000000 + 15); // DEFAULT_PALETTE: unchanged
    SelectPalette(b, 0);
    SelectPalette(b, 3); // never created
    TextColor(b, Index(0));
    EXPECT_EQ(TextColors(b.Finish()), (std::vector<uint32_t>{0x00FF00, 0x00FF00}));
}

TEST(Palettes, ResizeGrowsWithBlackAndNeverShrinks) {
    std::vector<uint32_t> four(4, Entry(9, 9, 9));
    EmfBuilder b;
    CreatePalette(b, 1, four);
    b.Record(EMR_RESIZEPALETTE, {1, 8});
    SelectPalette(b, 1);
    TextColor(b, Index(6)); // black, not the grey 0x060606
    b.Record(EMR_RESIZEPALETTE, {1, 2});
    SetPaletteEntries(b, 1, 6, {Entry(1, 2, 3)});
    SelectPalette(b, 1);
    TextColor(b, Index(6)); // the count stayed 8
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    std::vector<uint32_t> colors;
    for (const Call &c : emftest::Of(in.Drawn(), SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR))
        colors.push_back(c.As<uint32_t>());
    EXPECT_EQ(colors, (std::vector<uint32_t>{0x000000, 0x030201}));
    EXPECT_EQ(in.objects().palette.paletteCount, 8u);
}

TEST(Palettes, NoEntryOutside0To255IsWritten) {
    std::vector<uint32_t> many(300);
    for (uint32_t i = 0; i < 300; ++i)
        many[i] = Entry(i & 0xFF, i >> 8, 0x40);
    std::vector<uint32_t> ten(10);
    for (uint32_t i = 0; i < 10; ++i)
        ten[i] = Entry(0, 0, 0x80 + i);
    EmfBuilder b;
    CreatePalette(b, 1, many);
    SelectPalette(b, 1);
    TextColor(b, Index(255));
    SetPaletteEntries(b, 1, 250, ten); // 250..255, the rest passed over
    SetPaletteEntries(b, 1, 0xFFFE,
                      {Entry(1, 0, 0), Entry(2, 0, 0), Entry(3, 0, 0),
                       Entry(4, 0, 0)}); // iStart -2: entries 0 and 1
    SetPaletteEntries(b, 1, 0x8000, std::vector<uint32_t>(4, Entry(5, 5, 5))); // -32768
    SelectPalette(b, 1);
    TextColor(b, Index(255));
    TextColor(b, Index(250));
    TextColor(b, Index(0));
    TextColor(b, Index(1));
    TextColor(b, Index(2));
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    std::vector<uint32_t> colors;
    for (const Call &c : emftest::Of(in.Drawn(), SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR))
        colors.push_back(c.As<uint32_t>());
    EXPECT_EQ(colors,
              (std::vector<uint32_t>{0x4000FF, 0x850000, 0x800000, 0x000003, 0x000004, 0x400002}));
    EXPECT_EQ(in.objects().palette.paletteCount, 256u);
}

TEST(Palettes, SixteenBitCountsRefuseFurtherEntries) {
    const uint32_t red = Entry(0xFF, 0, 0);
    {
        EmfBuilder b;
        for (uint32_t i = 0; i < 0xFFFF; ++i)
            CreatePalette(b, 1, {red});
        CreatePalette(b, 2, {red}); // the list is full: not entered
        SelectPalette(b, 2);
        TextColor(b, Index(0));
        Instance in(b.Finish());
        ASSERT_TRUE(in.ReadToEnd());
        EXPECT_EQ(in.objects().paletteCount, 0xFFFFu);
        EXPECT_EQ(
            emftest::Of(in.Drawn(), SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR).at(0).As<uint32_t>(), 0u);
    }
    {
        EmfBuilder b;
        CreatePalette(b, 1, {red});
        for (uint32_t i = 1; i < 0xFFFF; ++i)
            b.Record(EMR_RESIZEPALETTE, {1, 1});
        SetPaletteEntries(b, 1, 0, {Entry(0, 0xFF, 0)}); // offset 65536: not noted
        SelectPalette(b, 1);
        TextColor(b, Index(0));
        Instance in(b.Finish());
        ASSERT_TRUE(in.ReadToEnd());
        ASSERT_EQ(in.objects().paletteCount, 1u);
        EXPECT_EQ(in.objects().palettes[0].recordCount, 0xFFFFu);
        EXPECT_EQ(
            emftest::Of(in.Drawn(), SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR).at(0).As<uint32_t>(),
            0x0000FFu);
    }
}

// Palettes of handles past 16 bits (once the table has grown that far) are
// found by handle like the others; change records naming a handle never
// created, or one past the table, are not noted.
TEST(Palettes, LargeHandlesResolveLikeTheOthers) {
    const uint32_t red = Entry(0xFF, 0, 0), green = Entry(0, 0xFF, 0), blue = Entry(0, 0, 0xFF);
    HeaderOptions h;
    h.nHandles = 0xFFFF;
    EmfBuilder b(h);
    for (uint32_t i = 0; i < 0xFFFF + 3; ++i)
        CreatePen(b, 1, 0, 1, 0, 0); // the table: 0x10002 handles
    CreatePalette(b, 0x10000, {red});
    CreatePalette(b, 0x10001, {green});
    CreatePalette(b, 0x20000, {red});
    SetPaletteEntries(b, 0x10000, 0, {blue});
    b.Record(EMR_RESIZEPALETTE, {0x10005, 4}); // never created
    SetPaletteEntries(b, 0x20000, 0, {green}); // past the table
    SelectPalette(b, 0x10000);
    TextColor(b, Index(0));
    SelectPalette(b, 0x10001);
    TextColor(b, Index(0));
    CreatePalette(b, 0x10001, {blue}); // the later creation wins
    SelectPalette(b, 0x10001);
    TextColor(b, Index(0));
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    std::vector<uint32_t> colors;
    for (const Call &c : emftest::Of(in.Drawn(), SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR))
        colors.push_back(c.As<uint32_t>());
    EXPECT_EQ(colors, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0xFF0000}));
    ASSERT_EQ(in.objects().paletteCount, 4u);
    EXPECT_EQ(in.objects().palettes[0].recordCount, 2u); // the creation and one change
    EXPECT_EQ(in.objects().palettes[1].recordCount, 1u);
    EXPECT_EQ(in.objects().palettes[2].recordCount, 1u);
}

TEST(Palettes, RecordsMetAgainAreNotEnteredTwice) {
    EmfBuilder b;
    b.Record(EMR_SETPIXELV, {0, 0, 0}); // a place to stop
    CreatePalette(b, 1, {Entry(0xFF, 0, 0)});
    SetPaletteEntries(b, 1, 0, {Entry(0, 0xFF, 0)});
    SelectPalette(b, 1);
    TextColor(b, Index(0));
    Instance in(b.Finish(), emfhost::StopPolicy::EveryBreak);
    ASSERT_TRUE(in.ReadTwiceFromFirstStop());
    EXPECT_EQ(emftest::Of(in.Drawn(), SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR).at(0).As<uint32_t>(),
              0x00FF00u);
    ASSERT_EQ(in.objects().paletteCount, 1u);
    EXPECT_EQ(in.objects().palettes[0].recordCount, 2u);
}

// ---- releasing ---------------------------------------------------------------------

// The module releases the per-stream memory itself when memory runs out; the
// host's VwStreamClose afterwards must find nothing left to free.
TEST(ObjectRelease, ASecondCloseFreesNothing) {
    EmfBuilder b;
    CreatePen(b, 1, 0, 1, 0, 0);
    CreatePalette(b, 1, {Entry(1, 2, 3)});
    SetPaletteEntries(b, 1, 0, {Entry(3, 2, 1)});
    Instance in(b.Finish());
    ASSERT_TRUE(in.ReadToEnd());
    emftest::TheModule()->streamClose(in.session.stream(), in.session.proc());
    const emf::ObjectsStreamState &o = in.objects();
    EXPECT_EQ(o.objectTable, nullptr);
    EXPECT_EQ(o.objectTableSize, 0u);
    EXPECT_EQ(o.palettes, nullptr);
    EXPECT_EQ(o.paletteCount, 0u);
    in.session.Close(); // closes the stream again
}

} // namespace
