/*
 * Builds one small EMF picture in memory, record by record, and returns its bytes. SampleEmf
 * drives a single EmfBuilder through the page mapping, filled shapes, a path, a line of text and a
 * bitmap; the two helpers write the font and text records. State carries over between records: an
 * object has to be created before it is selected and stays current until another of its kind
 * replaces it, so the order of the calls decides how each shape looks.
 */
#include "sample.h"

#include <cstring>

#include "emf_builder.h"

namespace emftest {

namespace {

// Red sits in the low byte, as in a Windows COLORREF: RGB(220, 50, 40) gives 0x002832DC.
constexpr uint32_t RGB(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

void Font(EmfBuilder &b, uint32_t handle, int32_t height, int32_t weight, const char *face) {
    RecordWriter w = b.Begin(EMR_EXTCREATEFONTINDIRECTW);
    w.U32(handle).I32(height).I32(0).I32(0).I32(0).I32(weight);
    w.U8(0).U8(0).U8(0).U8(0 /* ANSI_CHARSET */).U8(0).U8(0).U8(0).U8(0x22 /* swiss */);
    size_t n = std::strlen(face);
    // The face name field is always 32 UTF-16 units, zero-filled after the name. Each char is
    // widened on its own, so the name must be ASCII, and at most 31 characters keep a terminator.
    for (size_t i = 0; i < 32; ++i)
        w.U16(i < n ? uint16_t(face[i]) : 0);
    w.End();
}

void TextW(EmfBuilder &b, int32_t x, int32_t y, std::u16string_view text) {
    const uint32_t n = uint32_t(text.size());
    const uint32_t offString = 76;
    // Offsets count from the start of the record. The string takes two bytes per unit, rounded up
    // to four so the advances are aligned: 3 units take 8 bytes, 10 units take 20.
    const uint32_t offDx = offString + ((n * 2 + 3) & ~3u);
    RecordWriter w = b.Begin(EMR_EXTTEXTOUTW);
    w.Rect(0, 0, -1, -1).U32(1 /* GM_COMPATIBLE */).F32(0.0f).F32(0.0f);
    w.Point(x, y).U32(n).U32(offString).U32(0).Rect(0, 0, -1, -1).U32(offDx);
    w.Utf16(text);
    w.Pad(offDx - offString - n * 2);
    for (uint32_t i = 0; i < n; ++i)
        w.U32(60);
    w.End();
}

} // namespace

std::vector<uint8_t> SampleEmf() {
    HeaderOptions h;
    h.rclBounds = {0, 0, 377, 283};
    h.rclFrame = {0, 0, 10000, 7500}; // 100 mm x 75 mm
    // Handle 0 is reserved in an EMF, so objects 1 to 7 need eight slots.
    h.nHandles = 8;
    EmfBuilder b(h);

    // Logical page of 1000 x 750 units over the frame.
    b.Record(EMR_SETMAPMODE, {8 /* MM_ANISOTROPIC */});
    b.Record(EMR_SETWINDOWEXTEX, {1000, 750});
    b.Record(EMR_SETVIEWPORTEXTEX, {378, 283});
    b.Record(EMR_SETBKMODE, {1 /* TRANSPARENT */});

    // A light background panel with a dark frame.
    b.Record(EMR_CREATEPEN, {1, 0 /* PS_SOLID */, 6, 0, RGB(40, 40, 60)});
    b.Record(EMR_CREATEBRUSHINDIRECT, {2, 0 /* BS_SOLID */, RGB(235, 240, 250), 0});
    b.Record(EMR_SELECTOBJECT, {1});
    b.Record(EMR_SELECTOBJECT, {2});
    b.Begin(EMR_RECTANGLE).Rect(20, 20, 980, 730).End();

    // A red ellipse and a green round rectangle.
    b.Record(EMR_CREATEBRUSHINDIRECT, {3, 0, RGB(220, 50, 40), 0});
    b.Record(EMR_SELECTOBJECT, {3});
    b.Begin(EMR_ELLIPSE).Rect(80, 80, 380, 330).End();
    b.Record(EMR_CREATEBRUSHINDIRECT, {4, 0, RGB(60, 170, 80), 0});
    b.Record(EMR_SELECTOBJECT, {4});
    b.Begin(EMR_ROUNDRECT).Rect(440, 80, 920, 330).Point(60, 60).End();

    // A blue star (polygon, winding fill) and a zig-zag polyline.
    b.Record(EMR_SETPOLYFILLMODE, {2 /* WINDING */});
    b.Record(EMR_CREATEBRUSHINDIRECT, {5, 0, RGB(50, 90, 200), 0});
    b.Record(EMR_SELECTOBJECT, {5});
    {
        RecordWriter w = b.Begin(EMR_POLYGON16);
        w.Rect(100, 380, 300, 580).U32(5);
        // The points visit every second corner, so the edges cross; winding fill also colours the
        // middle, which alternate fill would leave open.
        w.Point16(200, 380).Point16(260, 580).Point16(100, 460).Point16(300, 460);
        w.Point16(140, 580);
        w.End();
    }
    b.Record(EMR_CREATEPEN, {6, 2 /* PS_DOT */, 4, 0, RGB(120, 0, 140)});
    b.Record(EMR_SELECTOBJECT, {6});
    {
        RecordWriter w = b.Begin(EMR_POLYLINE16);
        w.Rect(360, 400, 900, 560).U32(7);
        for (int i = 0; i < 7; ++i)
            w.Point16(int16_t(360 + 90 * i), int16_t(i % 2 ? 400 : 560));
        w.End();
    }

    // A filled path: a triangle drawn with lines.
    b.Record(EMR_SELECTOBJECT, {1});
    // The dotted pen and the blue brush are still current here, so the first pen and the red brush
    // are selected again.
    b.Record(EMR_SELECTOBJECT, {3});
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_MOVETOEX).Point(700, 600).End();
    b.Begin(EMR_LINETO).Point(780, 700).End();
    b.Begin(EMR_LINETO).Point(620, 700).End();
    b.Record(EMR_CLOSEFIGURE);
    b.Record(EMR_ENDPATH);
    b.Begin(EMR_STROKEANDFILLPATH).Rect(620, 600, 780, 700).End();

    // Text.
    Font(b, 7, -48, 700, "Arial");
    b.Record(EMR_SELECTOBJECT, {7});
    b.Record(EMR_SETTEXTCOLOR, {RGB(20, 20, 20)});
    b.Record(EMR_SETTEXTALIGN, {24 /* TA_BASELINE */});
    TextW(b, 360, 660, u"Hello, EMF");

    // A 4 x 4 24-bit bitmap, stretched.
    {
        RecordWriter w = b.Begin(EMR_STRETCHDIBITS);
        w.Rect(40, 600, 120, 680);
        w.I32(40).I32(600).I32(0).I32(0).I32(4).I32(4);
        // The header starts at byte 80 and takes 40, so the pixels start at 120. Their 48 bytes
        // are 4 rows of 4 x 3 bytes, and 12 needs no row padding.
        w.U32(80)
            .U32(40)
            .U32(120)
            .U32(48)
            .U32(0 /* DIB_RGB_COLORS */)
            .U32(0x00CC0020 /* SRCCOPY */);
        w.I32(120).I32(120);
        // BITMAPINFOHEADER
        w.U32(40).I32(4).I32(4).U16(1).U16(24).U32(0).U32(48).I32(2835).I32(2835).U32(0).U32(0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool on = (x + y) % 2 == 0;
                w.U8(on ? 200 : 30).U8(on ? 120 : 30).U8(on ? 20 : 30); // blue, green, red
            }
        w.End();
    }
    return b.Finish();
}

} // namespace emftest
