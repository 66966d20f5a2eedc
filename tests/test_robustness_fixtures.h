// Files for the robustness sweeps (allocation failure, aborts, bounds,
// threads) and the fuzz seeds: every record family the module handles, each
// in a small file built with the record builder, and a set of hostile files
// whose counts, sizes and offsets lie (the faults the subsystems guard
// against).  A sweep over a file runs it once per allocation or per byte, so
// the files are kept small.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emf_builder.h"
#include "sample.h"

namespace emftest {

struct Fixture {
    std::string name;
    std::vector<uint8_t> bytes;
    bool hostile = false; // built to be refused or cut short somewhere
};

namespace robustness {

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
constexpr uint32_t kStock = 0x80000000u; // stock object handles
constexpr uint32_t kFloatOne = 0x3F800000u, kFloatHalf = 0x3F000000u, kFloatTwo = 0x40000000u;

inline void Font(EmfBuilder &b, uint32_t handle, int32_t height, uint8_t charSet, const char *face,
                 int32_t escapement = 0) {
    RecordWriter w = b.Begin(EMR_EXTCREATEFONTINDIRECTW);
    w.U32(handle).I32(height).I32(0).I32(escapement).I32(escapement).I32(400);
    w.U8(1).U8(1).U8(1).U8(charSet).U8(0).U8(0).U8(0).U8(0x12);
    const size_t n = std::strlen(face);
    for (size_t i = 0; i < 32; ++i)
        w.U16(i < n ? uint16_t(face[i]) : 0);
    w.End();
}

// EMR_EXTTEXTOUTW / A with spacing values.
inline void Text(EmfBuilder &b, uint32_t type, int32_t x, int32_t y, const char *text,
                 uint32_t options, bool withDx = true) {
    const uint32_t n = uint32_t(std::strlen(text));
    const bool wide = type == EMR_EXTTEXTOUTW;
    const uint32_t offString = 76;
    const uint32_t bytes = wide ? n * 2 : n;
    const uint32_t offDx = withDx ? offString + ((bytes + 3) & ~3u) : 0;
    RecordWriter w = b.Begin(type);
    w.Rect(0, 0, -1, -1).U32(1).F32(kFloatOne).F32(kFloatOne);
    w.Point(x, y).U32(n).U32(offString).U32(options).Rect(x, y - 20, x + 200, y + 5).U32(offDx);
    for (uint32_t i = 0; i < n; ++i)
        wide ? (void)w.U16(uint8_t(text[i])) : (void)w.U8(uint8_t(text[i]));
    w.Pad(((bytes + 3) & ~3u) - bytes);
    if (withDx)
        for (uint32_t i = 0; i < n; ++i)
            w.U32(12);
    w.End();
}

// A bottom-up BITMAPINFOHEADER with `colors` table entries, then the bits.
inline void Dib(RecordWriter &w, int32_t width, int32_t height, uint16_t bits, uint32_t colors) {
    const uint32_t stride = ((uint32_t(width) * bits + 31) / 32) * 4;
    w.U32(40).I32(width).I32(height).U16(1).U16(bits).U32(0).U32(stride * uint32_t(height));
    w.I32(2835).I32(2835).U32(colors).U32(0);
    for (uint32_t i = 0; i < colors; ++i)
        w.U32(i & 1 ? 0x00FFFFFF : 0x00204060);
    for (uint32_t i = 0; i < stride * uint32_t(height); ++i)
        w.U8(uint8_t(i * 37));
}

inline uint32_t DibSize(int32_t width, int32_t height, uint16_t bits, uint32_t colors) {
    return 40 + 4 * colors + ((uint32_t(width) * bits + 31) / 32) * 4 * uint32_t(height);
}

// RGNDATA with `count` rectangles (nCount as given when `claimed` is set).
inline void Region(RecordWriter &w, uint32_t count, uint32_t claimed = ~0u) {
    w.U32(32).U32(1).U32(claimed == ~0u ? count : claimed).U32(count * 16).Rect(0, 0, 100, 100);
    for (uint32_t i = 0; i < count; ++i)
        w.Rect(int32_t(10 * i), int32_t(5 * i), int32_t(10 * i + 30), int32_t(5 * i + 20));
}

inline std::vector<uint8_t> StateFile() {
    EmfBuilder b;
    b.Record(EMR_SETMAPMODE, {8});
    b.Record(EMR_SETWINDOWEXTEX, {2000, 1500});
    b.Record(EMR_SETVIEWPORTEXTEX, {800, 600});
    b.Record(EMR_SETWINDOWORGEX, {uint32_t(-100), 50});
    b.Record(EMR_SETVIEWPORTORGEX, {10, 20});
    b.Record(EMR_SCALEVIEWPORTEXTEX, {2, 3, 4, 5});
    b.Record(EMR_SCALEWINDOWEXTEX, {3, 1, 1, 3});
    b.Record(EMR_SETBKMODE, {2});
    b.Record(EMR_SETPOLYFILLMODE, {1});
    b.Record(EMR_SETROP2, {7});
    b.Record(EMR_SETTEXTALIGN, {24 | 6 | 1});
    b.Record(EMR_SETARCDIRECTION, {2});
    b.Record(EMR_SETBRUSHORGEX, {4, 4});
    for (int i = 0; i < 12; ++i)
        b.Record(EMR_SAVEDC); // more than the first block holds
    b.Record(EMR_SETMAPMODE, {2});
    b.Record(EMR_RESTOREDC, {uint32_t(-3)});
    b.Record(EMR_RESTOREDC, {2});
    b.Record(EMR_RESTOREDC, {0});
    b.Begin(EMR_SETWORLDTRANSFORM)
        .F32(kFloatHalf)
        .F32(0u)
        .F32(0u)
        .F32(kFloatTwo)
        .F32(0x42C80000u)
        .F32(0xC2480000u)
        .End();
    for (uint32_t mode = 1; mode <= 5; ++mode)
        b.Begin(EMR_MODIFYWORLDTRANSFORM)
            .F32(kFloatTwo)
            .F32(0x3E800000u)
            .F32(0xBE800000u)
            .F32(kFloatOne)
            .F32(kFloatOne)
            .F32(0u)
            .U32(mode)
            .End();
    b.Record(EMR_SETMAPMODE, {1});
    b.Record(EMR_SETWINDOWEXTEX, {100, 100});
    b.Begin(EMR_RECTANGLE).Rect(0, 0, 10, 10).End();
    return b.Finish();
}

inline std::vector<uint8_t> GeometryFile() {
    EmfBuilder b;
    {
        RecordWriter w = b.Begin(EMR_POLYLINE16);
        w.Rect(0, 0, 300, 300).U32(130); // crosses a 128-point block
        for (int i = 0; i < 130; ++i)
            w.Point16(int16_t(i * 2), int16_t(-i));
        w.End();
    }
    for (uint32_t type :
         {EMR_POLYBEZIER, EMR_POLYGON, EMR_POLYLINE, EMR_POLYBEZIERTO, EMR_POLYLINETO}) {
        RecordWriter w = b.Begin(type);
        w.Rect(0, 0, 100, 100).U32(4);
        for (int i = 0; i < 4; ++i)
            w.Point(i * 10, i * i);
        w.End();
    }
    for (uint32_t type : {EMR_POLYBEZIER16, EMR_POLYGON16, EMR_POLYBEZIERTO16, EMR_POLYLINETO16}) {
        RecordWriter w = b.Begin(type);
        w.Rect(0, 0, 100, 100).U32(4);
        for (int i = 0; i < 4; ++i)
            w.Point16(int16_t(i * 10), int16_t(-i));
        w.End();
    }
    for (uint32_t type : {EMR_POLYPOLYLINE, EMR_POLYPOLYGON}) {
        RecordWriter w = b.Begin(type);
        w.Rect(0, 0, 100, 100).U32(3).U32(9).U32(2).U32(3).U32(4);
        for (int i = 0; i < 9; ++i)
            w.Point(i, 2 * i);
        w.End();
    }
    for (uint32_t type : {EMR_POLYPOLYLINE16, EMR_POLYPOLYGON16}) {
        RecordWriter w = b.Begin(type);
        w.Rect(0, 0, 100, 100).U32(2).U32(5).U32(3).U32(2);
        for (int i = 0; i < 5; ++i)
            w.Point16(int16_t(i), int16_t(3 * i));
        w.End();
    }
    {
        // moveto, lineto, bezierto x3, lineto|close, moveto, lineto
        const uint8_t types[] = {6, 2, 4, 4, 4, 3, 6, 2};
        RecordWriter w = b.Begin(EMR_POLYDRAW);
        w.Rect(0, 0, 100, 100).U32(8);
        for (int i = 0; i < 8; ++i)
            w.Point(i * 5, 40 - i);
        w.Bytes(types, sizeof types);
        w.End();
        RecordWriter w16 = b.Begin(EMR_POLYDRAW16);
        w16.Rect(0, 0, 100, 100).U32(8);
        for (int i = 0; i < 8; ++i)
            w16.Point16(int16_t(i * 5), int16_t(40 - i));
        w16.Bytes(types, sizeof types);
        w16.End();
    }
    b.Begin(EMR_MOVETOEX).Point(5, 5).End();
    b.Begin(EMR_LINETO).Point(50, 60).End();
    b.Begin(EMR_ANGLEARC).Point(50, 50).U32(20).F32(0x42340000u).F32(0x42B40000u).End();
    b.Begin(EMR_ELLIPSE).Rect(0, 0, 40, 30).End();
    b.Begin(EMR_RECTANGLE).Rect(10, 10, 40, 30).End();
    b.Begin(EMR_ROUNDRECT).Rect(10, 10, 40, 30).Point(5, 5).End();
    for (uint32_t type : {EMR_ARC, EMR_CHORD, EMR_PIE, EMR_ARCTO})
        b.Begin(type).Rect(0, 0, 100, 80).Point(100, 40).Point(0, 40).End();
    b.Record(EMR_SETARCDIRECTION, {2});
    b.Begin(EMR_ARC).Rect(0, 0, 100, 80).Point(100, 40).Point(0, 40).End();
    // Paths: stroked, filled, used as clip, aborted, and one left open by a
    // drawing record in the middle.
    for (uint32_t use : {EMR_STROKEPATH, EMR_FILLPATH, EMR_STROKEANDFILLPATH, EMR_SELECTCLIPPATH}) {
        b.Record(EMR_BEGINPATH);
        b.Begin(EMR_MOVETOEX).Point(0, 0).End();
        b.Begin(EMR_LINETO).Point(30, 0).End();
        b.Begin(EMR_POLYBEZIERTO16)
            .Rect(0, 0, 30, 30)
            .U32(3)
            .Point16(30, 10)
            .Point16(20, 30)
            .Point16(0, 30)
            .End();
        b.Record(EMR_CLOSEFIGURE);
        b.Record(EMR_ENDPATH);
        if (use == EMR_SELECTCLIPPATH)
            b.Record(use, {1});
        else
            b.Begin(use).Rect(0, 0, 30, 30).End();
    }
    for (uint32_t mode = 2; mode <= 5; ++mode) {
        b.Record(EMR_BEGINPATH);
        b.Begin(EMR_RECTANGLE).Rect(1, 1, 9, 9).End();
        b.Record(EMR_ENDPATH);
        b.Record(EMR_SELECTCLIPPATH, {mode});
    }
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_LINETO).Point(5, 5).End();
    b.Record(EMR_ABORTPATH);
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_LINETO).Point(7, 7).End();
    b.Record(EMR_ENDPATH);
    b.Begin(EMR_ELLIPSE).Rect(0, 0, 5, 5).End();
    b.Begin(EMR_STROKEPATH).Rect(0, 0, 30, 30).End();
    return b.Finish();
}

inline std::vector<uint8_t> ObjectsFile() {
    HeaderOptions h;
    h.nHandles = 3; // the table must grow
    EmfBuilder b(h);
    b.Record(EMR_CREATEPEN, {1, 0, 3, 0, Rgb(200, 0, 0)});
    b.Record(EMR_CREATEBRUSHINDIRECT, {2, 0, Rgb(0, 200, 0), 0});
    b.Record(EMR_CREATEBRUSHINDIRECT, {3, 2 /* BS_HATCHED */, Rgb(0, 0, 200), 3});
    b.Record(EMR_CREATEBRUSHINDIRECT, {4, 1 /* BS_NULL */, 0, 0});
    {
        RecordWriter w = b.Begin(EMR_EXTCREATEPEN);
        w.U32(5).U32(0).U32(0).U32(0).U32(0);
        w.U32(0x00010000 | 0x0200 | 7 /* geometric, flat caps, user style */).U32(4).U32(0);
        w.U32(Rgb(9, 9, 9)).U32(0).U32(4).U32(2).U32(1).U32(3).U32(1);
        w.End();
    }
    Font(b, 6, -24, 0, "Arial");
    Font(b, 7, 0, 128 /* SHIFTJIS */, "MS Mincho", 450);
    for (uint32_t handle : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 99u})
        b.Record(EMR_SELECTOBJECT, {handle});
    for (uint32_t stock = 0; stock <= 19; ++stock)
        b.Record(EMR_SELECTOBJECT, {kStock | stock});
    b.Begin(EMR_RECTANGLE).Rect(0, 0, 10, 10).End();
    b.Record(EMR_DELETEOBJECT, {2});
    b.Record(EMR_CREATEBRUSHINDIRECT, {2, 0, Rgb(1, 2, 3), 0}); // a reused handle
    b.Record(EMR_SELECTOBJECT, {2});
    // Palettes: creation, change, selection, resize, and colours through them.
    {
        RecordWriter w = b.Begin(EMR_CREATEPALETTE);
        w.U32(8).U16(0x300).U16(16);
        for (uint32_t i = 0; i < 16; ++i)
            w.U32(Rgb(i * 16, 255 - i * 16, i));
        w.End();
    }
    {
        RecordWriter w = b.Begin(EMR_SETPALETTEENTRIES);
        w.U32(8).U32(4).U32(3).U32(Rgb(1, 1, 1)).U32(Rgb(2, 2, 2)).U32(Rgb(3, 3, 3));
        w.End();
    }
    b.Record(EMR_RESIZEPALETTE, {8, 300});
    b.Record(EMR_SELECTPALETTE, {8});
    b.Record(EMR_REALIZEPALETTE);
    b.Record(EMR_SETTEXTCOLOR, {0x01000005});
    b.Record(EMR_SETBKCOLOR, {0x02000007});
    b.Record(EMR_SETTEXTCOLOR, {Rgb(10, 20, 30)});
    b.Record(EMR_SETPIXELV, {5, 6, 0x01000003});
    b.Record(EMR_SELECTPALETTE, {kStock | 15});
    // Twenty more pens: the table grows well beyond nHandles.
    for (uint32_t i = 0; i < 20; ++i)
        b.Record(EMR_CREATEPEN, {10 + i, i % 6, i, 0, i});
    for (uint32_t i = 0; i < 20; ++i)
        b.Record(EMR_SELECTOBJECT, {29 - i});
    return b.Finish();
}

// Handles past 16 bits: pens whose handles share their low 17 bits, one of
// them created again, and palettes with changes, so the tree that heads
// their chains grows several times.
inline std::vector<uint8_t> LargeHandlesFile() {
    EmfBuilder b;
    for (uint32_t k = 1; k <= 40; ++k)
        b.Record(EMR_CREATEPEN, {k << 17, 0, 1, 0, k});
    for (uint32_t k = 0; k < 5; ++k)
        b.Record(EMR_CREATEPEN, {40u << 17, 0, 2, 0, k});
    for (uint32_t k = 0; k < 20; ++k) {
        b.Record(EMR_CREATEPALETTE, {0x10000 + 7 * k, 0x300, 1, Rgb(k, 0, 0)});
        b.Record(EMR_RESIZEPALETTE, {0x10000 + 7 * k, 4});
    }
    b.Record(EMR_SELECTOBJECT, {40u << 17});
    b.Record(EMR_SELECTPALETTE, {0x10000});
    b.Record(EMR_DELETEOBJECT, {40u << 17});
    return b.Finish();
}

inline std::vector<uint8_t> RegionsFile() {
    EmfBuilder b;
    b.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, Rgb(5, 6, 7), 0});
    b.Begin(EMR_INTERSECTCLIPRECT).Rect(0, 0, 50, 50).End();
    b.Record(EMR_EXTFLOODFILL, {5, 5, Rgb(1, 1, 1), 1});
    {
        RecordWriter w = b.Begin(EMR_FILLRGN);
        w.Rect(0, 0, 100, 100).U32(32 + 3 * 16).U32(1);
        Region(w, 3);
        w.End();
    }
    {
        RecordWriter w = b.Begin(EMR_FRAMERGN);
        w.Rect(0, 0, 100, 100).U32(32 + 4 * 16).U32(1).Point(2, 3);
        Region(w, 4);
        w.End();
    }
    for (uint32_t type : {EMR_INVERTRGN, EMR_PAINTRGN}) {
        RecordWriter w = b.Begin(type);
        w.Rect(0, 0, 100, 100).U32(32 + 2 * 16);
        Region(w, 2);
        w.End();
    }
    // A monochrome 8 x 8 pattern and a 4-bit pattern brush, each selected
    // twice.
    {
        const uint32_t cbBmi = 40 + 8, cbBits = 32;
        RecordWriter w = b.Begin(EMR_CREATEMONOBRUSH);
        w.U32(2).U32(0).U32(32).U32(cbBmi).U32(32 + cbBmi).U32(cbBits);
        Dib(w, 8, 8, 1, 2);
        w.End();
    }
    {
        const uint32_t cbBmi = 40 + 64, cbBits = DibSize(6, 6, 4, 16) - cbBmi;
        RecordWriter w = b.Begin(EMR_CREATEDIBPATTERNBRUSHPT);
        w.U32(3).U32(0).U32(32).U32(cbBmi).U32(32 + cbBmi).U32(cbBits);
        Dib(w, 6, 6, 4, 16);
        w.End();
    }
    for (uint32_t handle : {2u, 3u, 2u, 3u}) {
        b.Record(EMR_SELECTOBJECT, {handle});
        b.Begin(EMR_RECTANGLE).Rect(0, 0, 20, 20).End();
    }
    {
        RecordWriter w = b.Begin(EMR_FILLRGN);
        w.Rect(0, 0, 100, 100).U32(32 + 16).U32(3);
        Region(w, 1);
        w.End();
    }
    return b.Finish();
}

inline std::vector<uint8_t> TextFile() {
    EmfBuilder b;
    Font(b, 1, -20, 0, "Arial");
    Font(b, 2, 16, 136 /* CHINESEBIG5 */, "MingLiU", 900);
    b.Record(EMR_SELECTOBJECT, {1});
    b.Record(EMR_SETTEXTALIGN, {0});
    b.Record(EMR_SETBKMODE, {2});
    Text(b, EMR_EXTTEXTOUTW, 10, 40, "Wide text\tend", 0);
    Text(b, EMR_EXTTEXTOUTA, 10, 60, "Narrow", 0x12);
    Text(b, EMR_EXTTEXTOUTW, 10, 80, "Opaque", 2);
    Text(b, EMR_EXTTEXTOUTW, 10, 100, "Clip", 4, false);
    Text(b, EMR_EXTTEXTOUTW, 10, 120, "Both", 6);
    b.Record(EMR_SETTEXTALIGN, {1 /* TA_UPDATECP */});
    Text(b, EMR_EXTTEXTOUTA, 10, 140, "Updates", 0);
    b.Record(EMR_SELECTOBJECT, {2});
    Text(b, EMR_EXTTEXTOUTA, 10, 160, "\xA4\x40\xA4\x41\xA4", 0); // pairs, then a lone lead byte
    Font(b, 3, -12, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");       // all 32 face characters used
    b.Record(EMR_SELECTOBJECT, {3});
    Text(b, EMR_EXTTEXTOUTW, 10, 170, "Long face", 0);
    b.Record(EMR_BEGINPATH);
    Text(b, EMR_EXTTEXTOUTW, 10, 180, "In a path", 0);
    b.Record(EMR_ENDPATH);
    b.Begin(EMR_STROKEPATH).Rect(0, 0, 100, 100).End();
    {
        // Two strings in one record.
        RecordWriter w = b.Begin(EMR_POLYTEXTOUTW);
        w.Rect(0, 0, -1, -1).U32(1).F32(kFloatOne).F32(kFloatOne).U32(2);
        const uint32_t data = 8 + 16 + 12 + 4 + 2 * 40;
        w.Point(5, 200).U32(3).U32(data).U32(0).Rect(0, 0, -1, -1).U32(data + 8);
        w.Point(5, 220).U32(2).U32(data + 20).U32(0).Rect(0, 0, -1, -1).U32(0);
        w.U16('a').U16('b').U16('c').U16(0).U32(7).U32(7).U32(7).U16('d').U16('e');
        w.End();
    }
    {
        RecordWriter w = b.Begin(EMR_POLYTEXTOUTA);
        w.Rect(0, 0, -1, -1).U32(1).F32(kFloatOne).F32(kFloatOne).U32(1);
        const uint32_t data = 8 + 16 + 12 + 4 + 40;
        w.Point(5, 240).U32(4).U32(data).U32(0).Rect(0, 0, -1, -1).U32(0);
        w.U8('w').U8('x').U8('y').U8('z');
        w.End();
    }
    // EMR_SMALLTEXTOUT: 16-bit with a clip rectangle, 8-bit without one.
    b.Begin(EMR_SMALLTEXTOUT)
        .I32(5)
        .I32(260)
        .U32(3)
        .U32(4)
        .U32(1)
        .F32(kFloatOne)
        .F32(kFloatOne)
        .Rect(0, 250, 50, 270)
        .U16('s')
        .U16('m')
        .U16('l')
        .End();
    b.Begin(EMR_SMALLTEXTOUT)
        .I32(5)
        .I32(280)
        .U32(5)
        .U32(0x100 | 0x200)
        .U32(1)
        .F32(kFloatOne)
        .F32(kFloatOne)
        .Bytes({'t', 'i', 'n', 'y', '!'})
        .End();
    return b.Finish();
}

inline std::vector<uint8_t> ImagesFile() {
    EmfBuilder b;
    b.Record(EMR_SETWINDOWEXTEX, {uint32_t(-500), 400}); // a mirrored axis: flips
    // EMR_BITBLT with an 8-bit bitmap, and one without (PATCOPY).
    {
        const uint32_t cbBmi = 40 + 4 * 256, cbBits = DibSize(5, 3, 8, 256) - cbBmi;
        RecordWriter w = b.Begin(EMR_BITBLT);
        w.Rect(0, 0, 50, 30).I32(0).I32(0).I32(5).I32(3).U32(0x00CC0020).I32(0).I32(0);
        w.F32(kFloatOne).F32(0u).F32(0u).F32(kFloatOne).F32(0u).F32(0u);
        w.U32(0).U32(0).U32(100).U32(cbBmi).U32(100 + cbBmi).U32(cbBits);
        Dib(w, 5, 3, 8, 256);
        w.End();
    }
    {
        RecordWriter w = b.Begin(EMR_BITBLT);
        w.Rect(0, 0, 50, 30).I32(1).I32(2).I32(30).I32(20).U32(0x00F00021).I32(0).I32(0);
        w.F32(kFloatOne).F32(0u).F32(0u).F32(kFloatOne).F32(0u).F32(0u);
        w.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
        w.End();
    }
    // EMR_STRETCHBLT with a 24-bit bitmap, cropped.
    {
        const uint32_t cbBmi = 40, cbBits = DibSize(4, 4, 24, 0) - cbBmi;
        RecordWriter w = b.Begin(EMR_STRETCHBLT);
        w.Rect(0, 0, 50, 30).I32(10).I32(10).I32(40).I32(-40).U32(0x00CC0020).I32(1).I32(1);
        w.F32(kFloatOne).F32(0u).F32(0u).F32(kFloatOne).F32(0u).F32(0u);
        w.U32(0).U32(0).U32(108).U32(cbBmi).U32(108 + cbBmi).U32(cbBits).I32(2).I32(2);
        Dib(w, 4, 4, 24, 0);
        w.End();
    }
    // EMR_STRETCHDIBITS (4-bit, biClrUsed 16), EMR_SETDIBITSTODEVICE (1-bit).
    {
        const uint32_t cbBmi = 40 + 64, cbBits = DibSize(7, 5, 4, 16) - cbBmi;
        RecordWriter w = b.Begin(EMR_STRETCHDIBITS);
        w.Rect(0, 0, 50, 30).I32(3).I32(3).I32(0).I32(0).I32(7).I32(5);
        w.U32(80).U32(cbBmi).U32(80 + cbBmi).U32(cbBits).U32(0).U32(0x00CC0020).I32(14).I32(10);
        Dib(w, 7, 5, 4, 16);
        w.End();
    }
    {
        const uint32_t cbBmi = 40 + 8, cbBits = DibSize(9, 2, 1, 2) - cbBmi;
        RecordWriter w = b.Begin(EMR_SETDIBITSTODEVICE);
        w.Rect(0, 0, 50, 30).I32(0).I32(0).I32(0).I32(0).I32(9).I32(2);
        w.U32(76).U32(cbBmi).U32(76 + cbBmi).U32(cbBits).U32(0).U32(0).U32(2);
        Dib(w, 9, 2, 1, 2);
        w.End();
    }
    // EMR_ALPHABLEND with a 32-bit bitmap.
    {
        const uint32_t cbBmi = 40, cbBits = DibSize(2, 2, 32, 0) - cbBmi;
        RecordWriter w = b.Begin(EMR_ALPHABLEND);
        w.Rect(0, 0, 50, 30).I32(0).I32(0).I32(20).I32(20).U32(0x01FF0000).I32(0).I32(0);
        w.F32(kFloatOne).F32(0u).F32(0u).F32(kFloatOne).F32(0u).F32(0u);
        w.U32(0).U32(0).U32(108).U32(cbBmi).U32(108 + cbBmi).U32(cbBits).I32(2).I32(2);
        Dib(w, 2, 2, 32, 0);
        w.End();
    }
    // Gradient fills: two rectangles (both directions), a triangle, and
    // an index beyond the vertices.
    for (uint32_t mode : {0u, 1u}) {
        RecordWriter w = b.Begin(EMR_GRADIENTFILL);
        w.Rect(0, 0, 100, 100).U32(3).U32(2).U32(mode);
        for (int i = 0; i < 3; ++i)
            w.I32(i * 30).I32(i * 20).U16(uint16_t(i * 0x4000)).U16(0x8000).U16(0).U16(0);
        w.U32(0).U32(1).U32(1).U32(7);
        w.End();
    }
    {
        RecordWriter w = b.Begin(EMR_GRADIENTFILL);
        w.Rect(0, 0, 100, 100).U32(3).U32(1).U32(2);
        for (int i = 0; i < 3; ++i)
            w.I32(i * 30).I32(60 - i * 20).U16(0xFF00).U16(uint16_t(i * 0x3000)).U16(0).U16(0);
        w.U32(0).U32(1).U32(2);
        w.End();
    }
    return b.Finish();
}

// ---- hostile files --------------------------------------------------------

// One record after the header, then EMR_EOF.
template <typename Fill> std::vector<uint8_t> OneRecord(Fill fill) {
    EmfBuilder b;
    fill(b);
    return b.Finish();
}

inline std::vector<Fixture> HostileFixtures() {
    std::vector<Fixture> v;
    auto add = [&v](const char *name, std::vector<uint8_t> bytes) {
        v.push_back({name, std::move(bytes), true});
    };
    // Counts far beyond the record.
    add("smalltext_huge_count", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_SMALLTEXTOUT)
                .I32(0)
                .I32(0)
                .U32(0x80000001u)
                .U32(0x100)
                .U32(1)
                .F32(kFloatOne)
                .F32(kFloatOne)
                .U16('x')
                .U16('y')
                .End();
        }));
    add("smalltext_8bit_huge_count", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_SMALLTEXTOUT)
                .I32(0)
                .I32(0)
                .U32(0xFFFFFFF0u)
                .U32(0x300)
                .U32(1)
                .F32(kFloatOne)
                .F32(kFloatOne)
                .Bytes({'a', 'b', 'c', 'd'})
                .End();
        }));
    add("exttext_huge_count", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_EXTTEXTOUTW)
                .Rect(0, 0, -1, -1)
                .U32(1)
                .F32(kFloatOne)
                .F32(kFloatOne)
                .Point(0, 0)
                .U32(0x7FFFFFFFu)
                .U32(76)
                .U32(0)
                .Rect(0, 0, 1, 1)
                .U32(80)
                .U16('a')
                .U16('b')
                .End();
        }));
    add("exttext_offsets_outside", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_EXTTEXTOUTA)
                .Rect(0, 0, -1, -1)
                .U32(1)
                .F32(kFloatOne)
                .F32(kFloatOne)
                .Point(0, 0)
                .U32(4)
                .U32(0xFFFFFFFEu)
                .U32(0)
                .Rect(0, 0, 1, 1)
                .U32(0xFFFFFFF0u)
                .Bytes({'a', 'b', 'c', 'd'})
                .End();
        }));
    add("polytext_huge_strings", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_POLYTEXTOUTW)
                .Rect(0, 0, -1, -1)
                .U32(1)
                .F32(kFloatOne)
                .F32(kFloatOne)
                .U32(0x10000000u)
                .Point(0, 0)
                .U32(1)
                .U32(80)
                .U32(0)
                .Rect(0, 0, 1, 1)
                .U32(0)
                .End();
        }));
    add("polyline_huge_count", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_POLYLINE).Rect(0, 0, 1, 1).U32(0x20000000u).Point(1, 1).Point(2, 2).End();
        }));
    add("polyline16_count_65536", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_POLYLINE16).Rect(0, 0, 1, 1).U32(65536).Point16(1, 1).End();
        }));
    add("polypolyline_wrapping_polys", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_POLYPOLYLINE)
                .Rect(0, 0, 1, 1)
                .U32(0x40000001u)
                .U32(2)
                .U32(2)
                .U32(2)
                .Point(0, 0)
                .Point(1, 1)
                .End();
        }));
    add("polypolygon16_counts_exceed_total", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_POLYPOLYGON16)
                .Rect(0, 0, 1, 1)
                .U32(2)
                .U32(3)
                .U32(3)
                .U32(0x7FFFFFFFu)
                .Point16(0, 0)
                .Point16(1, 1)
                .Point16(2, 2)
                .End();
        }));
    add("polydraw_huge_count", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_POLYDRAW).Rect(0, 0, 1, 1).U32(0x1FFFFFFFu).Point(0, 0).U8(6).End();
        }));
    add("polydraw_bad_types", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_POLYDRAW16)
                .Rect(0, 0, 1, 1)
                .U32(4)
                .Point16(0, 0)
                .Point16(1, 1)
                .Point16(2, 2)
                .Point16(3, 3)
                .Bytes({6, 4, 4, 9})
                .End();
        }));
    add("polydraw_bezier_short", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_POLYDRAW)
                .Rect(0, 0, 1, 1)
                .U32(3)
                .Point(0, 0)
                .Point(1, 1)
                .Point(2, 2)
                .Bytes({6, 4, 4})
                .End();
        }));
    // Path look-ahead over records that lie about their size.
    for (uint32_t size : {1u, 4u, 7u}) {
        EmfBuilder b;
        b.Record(EMR_BEGINPATH);
        b.RawRecord(EMR_GDICOMMENT, size, {0, 0, 0, 0, 0, 0, 0, 0});
        b.Record(EMR_ENDPATH);
        add(("path_scan_size_" + std::to_string(size)).c_str(), b.Finish());
    }
    {
        EmfBuilder b;
        b.Record(EMR_BEGINPATH);
        b.RawRecord(EMR_GDICOMMENT, 0xFFFFFFF0u, {});
        add("path_scan_wraps", b.Finish());
    }
    {
        EmfBuilder b;
        b.Record(EMR_BEGINPATH);
        b.Begin(EMR_LINETO).Point(1, 1).End();
        add("path_scan_reaches_end", b.FinishWithoutEof());
    }
    // Mapping: zero denominators, extreme extents, extreme transforms.
    add("mapping_extremes", OneRecord([](EmfBuilder &b) {
            b.Record(EMR_SETMAPMODE, {8});
            b.Record(EMR_SCALEVIEWPORTEXTEX, {1, 0, 1, 0});
            b.Record(EMR_SCALEWINDOWEXTEX, {0x80000000u, 0xFFFFFFFFu, 0x80000000u, 1});
            b.Record(EMR_SETWINDOWEXTEX, {0x80000000u, 0x80000000u});
            b.Record(EMR_SETVIEWPORTEXTEX, {0x7FFFFFFFu, 0x80000001u});
            b.Record(EMR_SETWINDOWORGEX, {0x80000000u, 0x7FFFFFFFu});
            b.Record(EMR_SETVIEWPORTORGEX, {0x7FFFFFFFu, 0x80000000u});
            b.Begin(EMR_SETWORLDTRANSFORM)
                .F32(0x7F800000u)
                .F32(0xFF800000u)
                .F32(0x7FC00000u)
                .F32(0x00000001u)
                .F32(0x4F000000u)
                .F32(0xCF000000u)
                .End();
            for (uint32_t mode : {3u, 2u, 4u, 0u, 0xFFFFFFFFu})
                b.Begin(EMR_MODIFYWORLDTRANSFORM)
                    .F32(0x7F7FFFFFu)
                    .F32(0x80800000u)
                    .F32(0x477FFF00u)
                    .F32(0xC77FFF00u)
                    .F32(0x4F7FFFFFu)
                    .F32(0xCF800000u)
                    .U32(mode)
                    .End();
            b.Begin(EMR_RECTANGLE).Rect(0, 0, 1, 1).End();
            b.Record(EMR_RESTOREDC, {0x80000000u});
            b.Record(EMR_RESTOREDC, {0x7FFFFFFFu});
        }));
    // Objects and palettes with counts and indices out of range.
    add("palette_entries_out_of_range", OneRecord([](EmfBuilder &b) {
            RecordWriter w = b.Begin(EMR_CREATEPALETTE);
            w.U32(1).U16(0x300).U16(0xFFFF).U32(1).U32(2);
            w.End();
            b.Begin(EMR_SETPALETTEENTRIES)
                .U32(1)
                .U32(0xFFFFFFF0u)
                .U32(0x7FFFFFFFu)
                .U32(5)
                .U32(6)
                .End();
            b.Begin(EMR_SETPALETTEENTRIES).U32(1).U32(250).U32(20).U32(5).U32(6).End();
            b.Record(EMR_RESIZEPALETTE, {1, 0xFFFFFFFFu});
            b.Record(EMR_SELECTPALETTE, {1});
            b.Record(EMR_SELECTPALETTE, {0xFFFFFFFFu});
            b.Record(EMR_SETTEXTCOLOR, {0x0100FFFFu});
        }));
    add("objects_bad_handles", OneRecord([](EmfBuilder &b) {
            b.Record(EMR_SELECTOBJECT, {0});
            b.Record(EMR_SELECTOBJECT, {0x7FFFFFFFu});
            b.Record(EMR_SELECTOBJECT, {kStock | 0x7FFFFFFF});
            b.Record(EMR_CREATEPEN, {0, 0, 1, 0, 0});
            b.Record(EMR_CREATEPEN, {0xFFFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0x80000000u, 0});
            b.Record(EMR_SELECTOBJECT, {0xFFFFFFFFu});
            b.Begin(EMR_EXTCREATEPEN)
                .U32(3)
                .U32(0xFFFFFFF0u)
                .U32(0xFFFFFFF0u)
                .U32(0)
                .U32(0)
                .U32(0x10007)
                .U32(0x80000000u)
                .U32(3)
                .U32(0)
                .U32(0)
                .U32(0xFFFFFFFFu)
                .End();
            b.Record(EMR_SELECTOBJECT, {3});
            b.Record(EMR_CREATEBRUSHINDIRECT, {4, 2, 0, 0xFFFFFFFFu});
            b.Record(EMR_SELECTOBJECT, {4});
            b.Begin(EMR_EXTCREATEFONTINDIRECTW)
                .U32(5)
                .I32(INT32_MIN)
                .I32(0)
                .I32(INT32_MIN)
                .I32(INT32_MAX)
                .I32(-1)
                .End(); // cut short inside LOGFONTW
            b.Record(EMR_SELECTOBJECT, {5});
        }));
    add("pattern_offsets_outside", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_CREATEMONOBRUSH)
                .U32(1)
                .U32(0)
                .U32(0xFFFFFF00u)
                .U32(0xFFFFFFFFu)
                .U32(0x7FFFFFFFu)
                .U32(0xFFFFFFFFu)
                .U32(40)
                .End();
            b.Record(EMR_SELECTOBJECT, {1});
            b.Begin(EMR_CREATEDIBPATTERNBRUSHPT)
                .U32(2)
                .U32(1)
                .U32(24)
                .U32(40)
                .U32(64)
                .U32(0xFFFFFFFFu)
                .U32(40)
                .I32(-8)
                .I32(INT32_MIN)
                .U16(1)
                .U16(0xFFFF)
                .End();
            b.Record(EMR_SELECTOBJECT, {2});
        }));
    // Regions whose rectangle counts lie.
    add("region_count_beyond_record", OneRecord([](EmfBuilder &b) {
            b.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0, 0});
            RecordWriter w = b.Begin(EMR_FILLRGN);
            w.Rect(0, 0, 1, 1).U32(48).U32(1);
            Region(w, 1, 0xFFFFFFFFu);
            w.End();
        }));
    add("frame_region_count_beyond_record", OneRecord([](EmfBuilder &b) {
            RecordWriter w = b.Begin(EMR_FRAMERGN);
            w.Rect(0, 0, 1, 1).U32(48).U32(1).Point(1, 1);
            Region(w, 2, 0x10000u);
            w.End();
        }));
    add("region_minus_one_rect", OneRecord([](EmfBuilder &b) {
            RecordWriter w = b.Begin(EMR_PAINTRGN);
            w.Rect(0, 0, 1, 1).U32(48);
            w.U32(32).U32(1).U32(1).U32(16).Rect(0, 0, 1, 1).Rect(-1, -1, -1, -1);
            w.End();
        }));
    // Bitmaps whose offsets and sizes point anywhere.
    add("bitmap_offsets_outside", OneRecord([](EmfBuilder &b) {
            RecordWriter w = b.Begin(EMR_STRETCHDIBITS);
            w.Rect(0, 0, 1, 1).I32(0).I32(0).I32(INT32_MIN).I32(INT32_MAX).I32(INT32_MIN).I32(-1);
            w.U32(0xFFFFFFF0u)
                .U32(0xFFFFFFFFu)
                .U32(0x80000000u)
                .U32(0xFFFFFFFFu)
                .U32(0)
                .U32(0x00CC0020)
                .I32(INT32_MIN)
                .I32(INT32_MIN);
            w.End();
            RecordWriter m = b.Begin(EMR_MASKBLT);
            m.Rect(0, 0, 1, 1).I32(0).I32(0).I32(1).I32(1).U32(0x00CC0020).I32(0).I32(0);
            m.F32(0x7F800000u).F32(0u).F32(0u).F32(0x7FC00000u).F32(0u).F32(0u);
            m.U32(0).U32(0).U32(200).U32(40).U32(240).U32(0x7FFFFFFFu);
            m.End();
            RecordWriter g = b.Begin(EMR_PLGBLT);
            g.Rect(0, 0, 1, 1).Point(INT32_MIN, 0).Point(INT32_MAX, 0).Point(0, INT32_MIN);
            g.I32(0).I32(0).I32(-5).I32(-5);
            g.F32(kFloatOne).F32(0u).F32(0u).F32(kFloatOne).F32(0u).F32(0u);
            g.U32(0).U32(0).U32(1).U32(0xFFFFFFFFu).U32(2).U32(0xFFFFFFFFu);
            g.End();
        }));
    add("gradient_huge_counts", OneRecord([](EmfBuilder &b) {
            b.Begin(EMR_GRADIENTFILL)
                .Rect(0, 0, 1, 1)
                .U32(0x10000001u)
                .U32(0x7FFFFFFFu)
                .U32(0)
                .I32(0)
                .I32(0)
                .U32(0)
                .U32(0)
                .End();
            b.Begin(EMR_GRADIENTFILL)
                .Rect(0, 0, 1, 1)
                .U32(2)
                .U32(0x40000000u)
                .U32(2)
                .I32(0)
                .I32(0)
                .U32(0)
                .U32(0)
                .I32(1)
                .I32(1)
                .U32(0)
                .U32(0)
                .U32(0)
                .U32(1)
                .U32(5)
                .End();
            b.Begin(EMR_GRADIENTFILL).Rect(0, 0, 1, 1).U32(1).U32(1).U32(7).End();
        }));
    {
        // nSize claims nearly 2 GB and nVer fits that claim, not the file: the
        // vertex array must not be sized by the claim.
        EmfBuilder b;
        b.Begin(EMR_GRADIENTFILL)
            .Rect(0, 0, 1, 1)
            .U32(0x01000000u)
            .U32(1)
            .U32(0)
            .I32(0)
            .I32(0)
            .U32(0)
            .U32(0)
            .EndWithSize(0x7F000000u);
        add("gradient_nsize_beyond_file", b.Finish());
    }
    // Header and record-loop cases.
    {
        HeaderOptions h;
        h.nHandles = 0xFFFF;
        h.szlDevice = {INT32_MIN, -1};
        h.szlMillimeters = {-1, INT32_MIN};
        h.rclFrame = {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN};
        EmfBuilder b(h);
        b.Record(EMR_CREATEPEN, {0xFFFE, 0, 1, 0, 0});
        b.Record(EMR_SELECTOBJECT, {0xFFFE});
        add("header_extremes", b.Finish());
    }
    {
        EmfBuilder b;
        b.RawRecord(EMR_GDICOMMENT, 3, {});
        b.RawRecord(EMR_SETICMMODE, 5, {0, 0, 0});
        b.RawRecord(EMR_RECTANGLE, 12, {0, 0, 0, 0});
        add("short_records", b.Finish());
    }
    {
        EmfBuilder b;
        b.RawRecord(EMR_GDICOMMENT, 0x80000000u, {});
        add("record_end_beyond_2g", b.Finish());
    }
    {
        EmfBuilder b;
        b.Record(121);
        add("type_121", b.Finish());
    }
    {
        EmfBuilder b;
        b.Record(EMR_SETBKMODE, {1});
        b.Begin(EMR_EOF).U32(0).U32(16).U32(20).End();
        b.Record(EMR_SETBKMODE, {2}); // after the end-of-file record
        add("records_after_eof", b.FinishWithoutEof());
    }
    return v;
}

} // namespace robustness

// Every fixture: the bundled sample, one file per subsystem, the hostile
// files.
inline std::vector<Fixture> RobustnessFixtures() {
    using namespace robustness;
    std::vector<Fixture> v = {
        {"sample", SampleEmf()},      {"state", StateFile()},
        {"geometry", GeometryFile()}, {"objects", ObjectsFile()},
        {"regions", RegionsFile()},   {"text", TextFile()},
        {"images", ImagesFile()},     {"large_handles", LargeHandlesFile()},
    };
    for (Fixture &f : HostileFixtures())
        v.push_back(std::move(f));
    return v;
}

} // namespace emftest
