// The SVG renderer, geometry side: coordinates and transforms, figures and
// shapes, pens and brushes, paths and clipping, raster operations, number
// formatting, the document written piece by piece, and the whole corpus
// rendered to well-formed documents.  Fixtures go through the
// real module; the checks read the parsed SVG.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "emf_builder.h"
#include "emfhost/svg_geometry.h"
#include "emfhost/svg_render.h"
#include "recording.h"
#include "svg_dom.h"

namespace {

using emftest::EmfBuilder;
using emftest::PathPoints;
using emftest::RenderBytes;
using emftest::Rendered;
using emftest::XmlNode;
using emftest::XY;

// Constants of the record format that the module passes through unread.
constexpr uint32_t kPsSolid = 0, kPsDash = 1, kPsNull = 5, kPsInsideFrame = 6;
constexpr uint32_t kBsSolid = 0, kBsHatched = 2;
constexpr uint32_t kHsCross = 4;
constexpr uint32_t kTransparent = 1, kOpaque = 2;
constexpr uint32_t kWinding = 2;
constexpr uint32_t kR2NotCopyPen = 4, kR2MaskPen = 9, kR2NotXorPen = 10, kR2Nop = 11;
constexpr uint32_t kAdClockwise = 2;

void Pen(EmfBuilder &b, uint32_t handle, uint32_t style, int32_t width, uint32_t color) {
    b.Begin(EMR_CREATEPEN).U32(handle).U32(style).I32(width).I32(0).U32(color);
    b.Record(EMR_SELECTOBJECT, {handle});
}

void Brush(EmfBuilder &b, uint32_t handle, uint32_t style, uint32_t color, uint32_t hatch = 0) {
    b.Record(EMR_CREATEBRUSHINDIRECT, {handle, style, color, hatch});
    b.Record(EMR_SELECTOBJECT, {handle});
}

void Rectangle(EmfBuilder &b, int32_t l, int32_t t, int32_t r, int32_t bottom) {
    b.Begin(EMR_RECTANGLE).Rect(l, t, r, bottom);
}

void Poly16(EmfBuilder &b, uint32_t type, std::initializer_list<XY> pts) {
    auto w = b.Begin(type);
    w.Rect(0, 0, 0, 0).U32(uint32_t(pts.size()));
    for (const XY &p : pts)
        w.Point16(int16_t(p.x), int16_t(p.y));
}

// The figure lists: counts, then the points, 32-bit.
void PolyPoly(EmfBuilder &b, uint32_t type, const std::vector<std::vector<XY>> &figures) {
    uint32_t total = 0;
    for (const auto &f : figures)
        total += uint32_t(f.size());
    auto w = b.Begin(type);
    w.Rect(0, 0, 100, 100).U32(uint32_t(figures.size())).U32(total);
    for (const auto &f : figures)
        w.U32(uint32_t(f.size()));
    for (const auto &f : figures)
        for (const XY &p : f)
            w.Point(int32_t(p.x), int32_t(p.y));
}

Rendered Render(EmfBuilder &b) { return RenderBytes(b.Finish()); }

// The drawn paths (outside <defs>).
std::vector<const XmlNode *> Paths(const Rendered &r) { return r.Drawn("path"); }

bool Near(double a, double b, double tolerance = 0.02) { return std::fabs(a - b) <= tolerance; }

struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
};
Box Bounds(const std::vector<XY> &pts) {
    Box b;
    for (const XY &p : pts) {
        b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

// ---- coordinates -----------------------------------------------------------

TEST(RenderCoordinates, ViewBoxIsTheFrameAndTheSizeIsPhysical) {
    // An A4 frame on a 1920 x 1080 device of 508 x 285 mm is (0, 0)-(794,
    // 1125) at 96 dpi both ways; at 286 mm high it is (0, 0)-(794, 1122) at
    // 96 x 95 dpi: 95.9 truncated, the same square pixels.  Both keep the
    // frame's shape, also in a consumer that rounds the page to whole
    // pixels.  At 381 mm high the device has 96 x 72 dpi: its
    // pixels are not square, and the frame (0, 0)-(794, 842) stretches to
    // the physical size instead of keeping its proportions.
    struct Case {
        int32_t deviceMmHigh;
        const char *viewBox;
        double widthMm, heightMm;
        const char *aspect;
    };
    const Case cases[] = {
        {285, "0 0 794 1125", 794 * 25.4 / 96, 1125 * 25.4 / 96, "xMinYMin"},
        {286, "0 0 794 1122", 794 * 25.4 / 96, 1122 * 25.4 / 96, "xMinYMin"},
        {381, "0 0 794 842", 794 * 25.4 / 96, 842 * 25.4 / 72, "none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.viewBox);
        emftest::HeaderOptions h;
        h.szlMillimeters.y = c.deviceMmHigh;
        const Rendered r = RenderBytes(emftest::MinimalEmf(h));
        ASSERT_TRUE(r.wellFormed);
        const XmlNode &svg = r.svg();
        ASSERT_EQ(svg.name, "svg");
        EXPECT_EQ(*svg.Attr("viewBox"), c.viewBox);
        EXPECT_NEAR(std::stod(*svg.Attr("width")), c.widthMm, 0.01);
        EXPECT_NEAR(std::stod(*svg.Attr("height")), c.heightMm, 0.01);
        EXPECT_NE(svg.Attr("width")->find("mm"), std::string::npos);
        ASSERT_NE(svg.Attr("preserveAspectRatio"), nullptr);
        EXPECT_EQ(*svg.Attr("preserveAspectRatio"), c.aspect);
    }
}

TEST(RenderCoordinates, TransformsMapLogicalPointsToDevicePoints) {
    struct Case {
        const char *name;
        void (*setup)(EmfBuilder &);
        XY logical, device;
    };
    const Case cases[] = {
        {"no mapping record: logical is device", [](EmfBuilder &) {}, {30, 40}, {30, 40}},
        {"anisotropic with the y axis up",
         [](EmfBuilder &b) {
             b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
             b.Record(EMR_SETWINDOWEXTEX, {1000, 1000});
             b.Record(EMR_SETVIEWPORTEXTEX, {500, uint32_t(-500)});
             b.Record(EMR_SETVIEWPORTORGEX, {100, 600});
         },
         {1000, 1000},
         {600, 100}},
        {"window origin moves the picture",
         [](EmfBuilder &b) {
             b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
             b.Record(EMR_SETWINDOWEXTEX, {100, 100});
             b.Record(EMR_SETVIEWPORTEXTEX, {200, 200});
             b.Record(EMR_SETWINDOWORGEX, {10, 20});
         },
         {20, 30},
         {20, 20}},
        {"world transform: scale 2 then offset (10, 20)",
         [](EmfBuilder &b) {
             b.Begin(EMR_SETWORLDTRANSFORM).F32(2.0).F32(0.0).F32(0.0).F32(2.0).F32(10.0).F32(20.0);
         },
         {5, 5},
         {20, 30}},
        {"world rotation by 90 degrees",
         [](EmfBuilder &b) {
             b.Begin(EMR_SETWORLDTRANSFORM)
                 .F32(0.0)
                 .F32(1.0)
                 .F32(-1.0)
                 .F32(0.0)
                 .F32(100.0)
                 .F32(0.0);
         },
         {10, 0},
         {100, 10}},
        // Inches per logical unit, times the resolution (96 x 95), y up.
        {"high English: thousandths of an inch",
         [](EmfBuilder &b) { b.Record(EMR_SETMAPMODE, {MM_HIENGLISH}); },
         {1000, -2000},
         {96, 190}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        c.setup(b);
        Pen(b, 1, kPsSolid, 0, 0);
        b.Begin(EMR_POLYLINE)
            .Rect(0, 0, 0, 0)
            .U32(2)
            .Point(0, 0)
            .Point(int32_t(c.logical.x), int32_t(c.logical.y));
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        ASSERT_EQ(paths.size(), 1u);
        const std::vector<XY> pts = PathPoints(*paths[0]->Attr("d"));
        ASSERT_EQ(pts.size(), 2u);
        EXPECT_TRUE(Near(pts[1].x, c.device.x) && Near(pts[1].y, c.device.y))
            << pts[1].x << "," << pts[1].y;
    }
}

// ---- figures and shapes ------------------------------------------------------

TEST(RenderFigures, PolyKindsDrawWithTheirFillAndFromTheCurrentPosition) {
    EmfBuilder b;
    Pen(b, 1, kPsSolid, 0, 0x0000FF);
    Brush(b, 2, kBsSolid, 0x00FF00);
    b.Record(EMR_SETPOLYFILLMODE, {kWinding});
    Poly16(b, EMR_POLYGON16, {{0, 0}, {100, 0}, {50, 80}});
    Poly16(b, EMR_POLYLINE16, {{0, 0}, {10, 10}});
    Poly16(b, EMR_POLYBEZIER16, {{0, 0}, {10, 0}, {20, 10}, {30, 30}});
    b.Record(EMR_MOVETOEX, {7, 8});
    Poly16(b, EMR_POLYLINETO16, {{20, 8}, {20, 30}});
    b.Record(EMR_LINETO, {40, 30}); // continues from the polyline's end
    const Rendered r = Render(b);
    const auto paths = Paths(r);
    ASSERT_EQ(paths.size(), 5u);

    const XmlNode &polygon = *paths[0];
    EXPECT_EQ(polygon.Inherited("fill"), "#00ff00");
    EXPECT_EQ(polygon.Inherited("fill-rule"), "nonzero");
    EXPECT_EQ(polygon.Inherited("stroke"), "#ff0000");
    EXPECT_EQ(polygon.Attr("d")->back(), 'Z');

    EXPECT_EQ(paths[1]->Inherited("fill"), "none"); // a polyline is not filled
    const auto bezier = emftest::ParsePathData(*paths[2]->Attr("d"));
    ASSERT_EQ(bezier.size(), 2u);
    EXPECT_EQ(bezier[1].op, 'C');

    const std::vector<XY> to = PathPoints(*paths[3]->Attr("d"));
    ASSERT_EQ(to.size(), 3u);
    EXPECT_TRUE(Near(to[0].x, 7) && Near(to[0].y, 8));
    const std::vector<XY> line = PathPoints(*paths[4]->Attr("d"));
    ASSERT_EQ(line.size(), 2u);
    EXPECT_TRUE(Near(line[0].x, 20) && Near(line[0].y, 30));
}

TEST(RenderFigures, ConsecutiveLinesWithOnePenBecomeOnePolyline) {
    EmfBuilder b;
    Pen(b, 1, kPsSolid, 0, 0);
    b.Record(EMR_MOVETOEX, {0, 0});
    b.Record(EMR_LINETO, {10, 0});
    b.Record(EMR_LINETO, {10, 10});
    b.Record(EMR_LINETO, {0, 10});
    const Rendered r = Render(b);
    const auto paths = Paths(r);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(PathPoints(*paths[0]->Attr("d")).size(), 4u);
}

TEST(RenderShapes, BoxesAndArcsFollowTheirDirection) {
    struct Case {
        const char *name;
        void (*draw)(EmfBuilder &);
        Box expected;
        bool closed;
        size_t pieces = 1; // paths drawn
    };
    const Case cases[] = {
        {"rectangle",
         [](EmfBuilder &b) { Rectangle(b, 10, 20, 110, 70); },
         {10, 20, 110, 70},
         true},
        {"ellipse",
         [](EmfBuilder &b) { b.Begin(EMR_ELLIPSE).Rect(0, 0, 200, 100); },
         {0, 0, 200, 100},
         true},
        {"round rectangle",
         [](EmfBuilder &b) { b.Begin(EMR_ROUNDRECT).Rect(0, 0, 100, 50).U32(20).U32(20); },
         {0, 0, 100, 50},
         true},
        // From the right end to the left end of a circle: counter-clockwise
        // on the page passes over the top, clockwise under the bottom.
        {"arc counter-clockwise",
         [](EmfBuilder &b) { b.Begin(EMR_ARC).Rect(0, 0, 100, 100).Point(100, 50).Point(0, 50); },
         {0, 0, 100, 50},
         false},
        {"arc clockwise",
         [](EmfBuilder &b) {
             b.Record(EMR_SETARCDIRECTION, {kAdClockwise});
             b.Begin(EMR_ARC).Rect(0, 0, 100, 100).Point(100, 50).Point(0, 50);
         },
         {0, 50, 100, 100},
         false},
        {"pie: centre and the quarter up to the top",
         [](EmfBuilder &b) { b.Begin(EMR_PIE).Rect(0, 0, 100, 100).Point(100, 50).Point(50, 0); },
         {50, 0, 100, 50},
         true},
        {"pie clockwise: centre and the three quarters down and round",
         [](EmfBuilder &b) {
             b.Record(EMR_SETARCDIRECTION, {kAdClockwise});
             b.Begin(EMR_PIE).Rect(0, 0, 100, 100).Point(100, 50).Point(50, 0);
         },
         {0, 0, 100, 100},
         true},
        {"chord clockwise: all but the quarter at the top right",
         [](EmfBuilder &b) {
             b.Record(EMR_SETARCDIRECTION, {kAdClockwise});
             b.Begin(EMR_CHORD).Rect(0, 0, 100, 100).Point(100, 50).Point(50, 0);
         },
         {0, 0, 100, 100},
         true},
        {"arc-to: a line from the current position, then the arc",
         [](EmfBuilder &b) {
             b.Record(EMR_MOVETOEX, {150, 150});
             b.Begin(EMR_ARCTO).Rect(0, 0, 100, 100).Point(100, 50).Point(0, 50);
         },
         {0, 0, 150, 150},
         false,
         2},
        {"angle arc: a line, then 90 degrees up from the right whatever the direction",
         [](EmfBuilder &b) {
             b.Record(EMR_SETARCDIRECTION, {kAdClockwise});
             b.Record(EMR_MOVETOEX, {150, 50});
             b.Begin(EMR_ANGLEARC).Point(50, 50).U32(50).F32(0.0).F32(90.0);
         },
         {50, 0, 150, 50},
         false,
         2},
        {"angle arc: a negative sweep goes down",
         [](EmfBuilder &b) {
             b.Record(EMR_MOVETOEX, {100, 50});
             b.Begin(EMR_ANGLEARC).Point(50, 50).U32(50).F32(0.0).F32(-90.0);
         },
         {50, 50, 100, 100},
         false,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        Pen(b, 1, kPsSolid, 0, 0);
        Brush(b, 2, kBsSolid, 0x808080);
        c.draw(b);
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        ASSERT_EQ(paths.size(), c.pieces);
        std::vector<XY> points;
        for (const auto *path : paths) {
            const auto some = PathPoints(*path->Attr("d"));
            points.insert(points.end(), some.begin(), some.end());
        }
        const std::string &d = *paths.back()->Attr("d");
        const Box box = Bounds(points);
        // Bézier control points of a quarter arc stay inside its box.
        EXPECT_TRUE(Near(box.x0, c.expected.x0, 0.5) && Near(box.y0, c.expected.y0, 0.5) &&
                    Near(box.x1, c.expected.x1, 0.5) && Near(box.y1, c.expected.y1, 0.5))
            << d;
        EXPECT_EQ(d.back() == 'Z', c.closed) << d;
        EXPECT_EQ(paths.back()->Inherited("fill") != "none", c.closed);
    }
}

// ---- pens and brushes ----------------------------------------------------------

TEST(RenderPens, StylesWidthsAndTheNullPen) {
    struct Case {
        uint32_t style;
        int32_t width;
        const char *stroke, *width_attr;
        bool dashed;
    };
    const Case cases[] = {
        {kPsSolid, 0, "#102030", "", false},  // zero width: one device pixel
        {kPsSolid, 5, "#102030", "5", false}, // page scale 1: five pixels
        {kPsDash, 0, "#102030", "", true},
        {kPsNull, 3, "", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style * 100 + c.width);
        EmfBuilder b;
        b.Record(EMR_SETBKMODE, {kTransparent});
        Pen(b, 1, c.style, c.width, 0x302010);
        Poly16(b, EMR_POLYLINE16, {{0, 0}, {50, 50}});
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        if (c.stroke[0] == '\0') {
            EXPECT_TRUE(paths.empty()); // nothing left to draw
            continue;
        }
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0]->Inherited("stroke"), c.stroke);
        EXPECT_EQ(paths[0]->Inherited("stroke-width"), c.width_attr);
        EXPECT_EQ(!paths[0]->Inherited("stroke-dasharray").empty(), c.dashed);
    }
}

TEST(RenderPens, GeometricPensKeepTheirEndsAndJoins) {
    struct Case {
        uint32_t style; // an extended pen's, or 0xFFFFFFFF: a plain pen after it
        const char *cap, *join;
    };
    const Case cases[] = {
        {0x00012200, "butt", "miter"},   // flat ends, mitred corners
        {0x00011100, "square", "bevel"}, // square ends, bevelled corners
        {0x00000200, "round", "round"},  // a cosmetic pen has no ends of its own
        {0xFFFFFFFF, "round", "round"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        EmfBuilder b;
        const uint32_t ext = c.style == 0xFFFFFFFF ? 0x00012200 : c.style;
        b.Record(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, ext, 20, 0, 0x0000FF, 0, 0});
        b.Record(EMR_SELECTOBJECT, {1});
        if (c.style == 0xFFFFFFFF) Pen(b, 2, kPsSolid, 20, 0x0000FF);
        Poly16(b, EMR_POLYLINE16, {{0, 0}, {50, 50}, {100, 0}});
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0]->Inherited("stroke-linecap"), c.cap);
        EXPECT_EQ(paths[0]->Inherited("stroke-linejoin"), c.join);
    }
}

TEST(RenderPens, OwnDashesBecomeTheDashArray) {
    struct Case {
        uint32_t style; // an extended pen's, or 0xFFFFFFFF: a plain pen after it
        const char *dashes, *cap;
    };
    const Case cases[] = {
        {0x00010207, "20 10", "butt"},  // geometric, flat ends: logical units
        {0x00010007, "20 10", "round"}, // its own round ends
        {0x00000007, "60 30", "butt"},  // cosmetic: three pixels a unit, flat
        {0x00000008, "1 1", "butt"},    // alternate
        {0xFFFFFFFF, "", "round"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        EmfBuilder b;
        b.Record(EMR_SETBKMODE, {kTransparent});
        const uint32_t ext = c.style == 0xFFFFFFFF ? 0x00010207 : c.style;
        b.Record(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, ext, 4, 0, 0x0000FF, 0, 2, 20, 10});
        b.Record(EMR_SELECTOBJECT, {1});
        if (c.style == 0xFFFFFFFF) Pen(b, 2, kPsSolid, 4, 0x0000FF);
        Poly16(b, EMR_POLYLINE16, {{0, 0}, {50, 50}, {100, 0}});
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0]->Inherited("stroke-dasharray"), c.dashes);
        EXPECT_EQ(paths[0]->Inherited("stroke-linecap"), c.cap);
    }
}

TEST(RenderPens, MiterLimitOfMitredPens) {
    // The limit is a single as the drawing model reads it, or the integer
    // writers store; one below 1 is refused.  Only mitred pens show it.
    struct Case {
        uint32_t bits, join;
        const char *limit;
    };
    const Case cases[] = {
        {4, 0x2000, "4"},           {0x40200000, 0x2000, "2.5"},     // 2.5f
        {0, 0x2000, "10"},          {0x3F000000, 0x2000, "10"},      // 0.5f
        {0x7FC00000, 0x2000, "10"}, {0x7149F2CA, 0x2000, "1000000"}, // NaN, 1e30f
        {4, 0x1000, "10"},                                           // bevelled
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        EmfBuilder b;
        b.Record(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, 0x00010000 | c.join, 20, 0, 0x0000FF, 0, 0});
        b.Record(EMR_SELECTOBJECT, {1});
        b.Record(EMR_SETMITERLIMIT, {c.bits});
        Poly16(b, EMR_POLYLINE16, {{0, 100}, {10, 0}, {20, 100}});
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0]->Inherited("stroke-miterlimit"), c.limit);
    }
}

TEST(RenderPens, HairlineIsALogicalUnitBetweenPointFourAndOnePixel) {
    // A window that maps many logical units onto one pixel: the drawing
    // was meant to be seen enlarged, so its zero-width lines stay thin.
    struct Case {
        uint32_t window; // logical units across 100 pixels
        const char *width;
    };
    const Case cases[] = {{100, ""}, {200, "0.5"}, {1000, "0.4"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window);
        EmfBuilder b;
        b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
        b.Record(EMR_SETWINDOWEXTEX, {c.window, c.window});
        b.Record(EMR_SETVIEWPORTEXTEX, {100, 100});
        Pen(b, 1, kPsSolid, 0, 0);
        Poly16(b, EMR_POLYLINE16, {{0, 0}, {50, 50}});
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0]->Inherited("stroke-width"), c.width);
    }
}

TEST(RenderPens, OpaqueBackgroundFillsTheGapsOfStyledLines) {
    EmfBuilder b;
    b.Record(EMR_SETBKCOLOR, {0x00FFFF});
    Pen(b, 1, kPsDash, 0, 0);
    Poly16(b, EMR_POLYLINE16, {{0, 0}, {50, 50}});
    const Rendered r = Render(b);
    const auto paths = Paths(r);
    ASSERT_EQ(paths.size(), 2u); // the background line, then the dashes
    EXPECT_EQ(paths[0]->Inherited("stroke"), "#ffff00");
    EXPECT_TRUE(paths[0]->Inherited("stroke-dasharray").empty());
    EXPECT_FALSE(paths[1]->Inherited("stroke-dasharray").empty());
}

// A figure drawn after others has the attributes it has alone, whichever
// of its pen, mapping and background changed (or came back) in between.
TEST(RenderPens, EachFigureDrawsWithItsOwnPenAfterOthers) {
    struct Step {
        uint32_t style, geometry; // geometry: an extended pen's ends and joins, or 0
        int32_t width;
        uint32_t color, bkMode, bkColor, window;
        bool lineTo; // drawn by move-to and line-to, else a polyline
    };
    const Step steps[] = {
        {kPsSolid, 0, 3, 0x0000FF, kTransparent, 0, 100, false},
        {kPsSolid, 0, 3, 0x00FF00, kTransparent, 0, 100, false},
        {kPsSolid, 0, 3, 0x0000FF, kTransparent, 0, 100, true},
        {kPsSolid, 0, 4, 0x0000FF, kTransparent, 0, 100, true},
        {kPsDash, 0, 0, 0x0000FF, kOpaque, 0x00FFFF, 100, false},
        {kPsDash, 0, 0, 0x0000FF, kOpaque, 0xFF00FF, 100, false},
        {kPsDash, 0, 0, 0x0000FF, kOpaque, 0xFF00FF, 200, true},
        {kPsSolid, 0, 0, 0x0000FF, kTransparent, 0, 200, false},
        {kPsSolid, 0, 0, 0x0000FF, kTransparent, 0, 100, false},
        {kPsSolid, 0x00012200, 20, 0x0000FF, kTransparent, 0, 100, false},
        {kPsSolid, 0x00011100, 20, 0x0000FF, kTransparent, 0, 100, true},
        {kPsSolid, 0, 3, 0x00FF00, kTransparent, 0, 100, false},
    };
    auto draw = [](EmfBuilder &b, const Step &st) {
        b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
        b.Record(EMR_SETWINDOWEXTEX, {st.window, st.window});
        b.Record(EMR_SETVIEWPORTEXTEX, {100, 100});
        b.Record(EMR_SETBKMODE, {st.bkMode});
        b.Record(EMR_SETBKCOLOR, {st.bkColor});
        if (st.geometry != 0) {
            b.Record(EMR_EXTCREATEPEN,
                     {1, 0, 0, 0, 0, st.geometry, uint32_t(st.width), 0, st.color, 0, 0});
            b.Record(EMR_SELECTOBJECT, {1});
        } else {
            Pen(b, 1, st.style, st.width, st.color);
        }
        if (st.lineTo) {
            b.Begin(EMR_MOVETOEX).Point(0, 0);
            b.Begin(EMR_LINETO).Point(50, 50);
            b.Begin(EMR_LINETO).Point(90, 10);
        } else {
            Poly16(b, EMR_POLYLINE16, {{0, 0}, {50, 50}, {90, 10}});
        }
        b.Record(EMR_SETMAPMODE, {MM_TEXT}); // ends a run of line-tos
    };
    auto attributes = [](const Rendered &r) {
        std::vector<std::string> all;
        for (const XmlNode *p : Paths(r)) {
            std::string a;
            for (const char *name : {"stroke", "stroke-width", "stroke-dasharray", "stroke-linecap",
                                     "stroke-linejoin", "fill"})
                a += std::string(name) + "=" + p->Inherited(name) + " ";
            all.push_back(a);
        }
        return all;
    };
    std::vector<std::string> alone;
    EmfBuilder together;
    for (const Step &st : steps) {
        EmfBuilder one;
        draw(one, st);
        const std::vector<std::string> a = attributes(Render(one));
        // (a dashed line-to on an opaque background is drawn a segment at a
        // time, the background under each)
        const size_t lines = st.style == kPsDash && st.lineTo ? 2 : 1;
        EXPECT_EQ(a.size(), lines * (st.style == kPsDash ? 2 : 1));
        alone.insert(alone.end(), a.begin(), a.end());
        draw(together, st);
    }
    EXPECT_EQ(attributes(Render(together)), alone);
}

TEST(RenderPens, InsideFrameKeepsTheLineInsideTheBox) {
    EmfBuilder b;
    Pen(b, 1, kPsInsideFrame, 10, 0);
    Rectangle(b, 0, 0, 100, 100);
    const Rendered r = Render(b);
    const auto paths = Paths(r);
    ASSERT_EQ(paths.size(), 1u);
    const Box box = Bounds(PathPoints(*paths[0]->Attr("d")));
    EXPECT_TRUE(Near(box.x0, 5) && Near(box.y0, 5) && Near(box.x1, 95) && Near(box.y1, 95));
}

TEST(RenderBrushes, HatchesArePatternsWithTheBackgroundWhenOpaque) {
    for (uint32_t mode : {kOpaque, kTransparent}) {
        SCOPED_TRACE(mode);
        EmfBuilder b;
        b.Record(EMR_SETBKMODE, {mode});
        b.Record(EMR_SETBKCOLOR, {0x0000FF});
        b.Record(EMR_SELECTOBJECT, {0x80000008}); // NULL_PEN
        Brush(b, 1, kBsHatched, 0x00FF00, kHsCross);
        Rectangle(b, 0, 0, 64, 64);
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        ASSERT_EQ(paths.size(), 1u);
        const XmlNode *pattern = r.Ref(paths[0]->Inherited("fill"));
        ASSERT_NE(pattern, nullptr);
        EXPECT_EQ(pattern->name, "pattern");
        EXPECT_EQ(pattern->Number("width"), 8);
        bool background = false, lines = false;
        for (const XmlNode *rect : pattern->All("rect")) {
            const std::string fill = *rect->Attr("fill");
            background |=
                fill == "#ff0000" && rect->Number("width") == 8 && rect->Number("height") == 8;
            lines |= fill == "#00ff00";
        }
        EXPECT_TRUE(lines);
        EXPECT_EQ(background, mode == kOpaque);
    }
}

TEST(RenderBrushes, HatchesTileInScreenPixelsOnAFineDevice) {
    // A 1200 dpi device: eight of its pixels are a fraction of a screen
    // pixel, where a hatch would vanish; it tiles in pixels of 1/96 inch.
    emftest::HeaderOptions h;
    h.rclFrame = {0, 0, 10000, 10000};
    h.szlDevice = {9600, 9600};
    h.szlMillimeters = {203, 203};
    EmfBuilder b(h);
    b.Record(EMR_SELECTOBJECT, {0x80000008}); // NULL_PEN
    Brush(b, 1, kBsHatched, 0x00FF00, kHsCross);
    Rectangle(b, 0, 0, 640, 640);
    const Rendered r = Render(b);
    const auto paths = Paths(r);
    ASSERT_EQ(paths.size(), 1u);
    const XmlNode *pattern = r.Ref(paths[0]->Inherited("fill"));
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->Number("width"), 8);
    ASSERT_NE(pattern->Attr("patternTransform"), nullptr);
    double scale = 0;
    EXPECT_EQ(std::sscanf(pattern->Attr("patternTransform")->c_str(), "scale(%lf)", &scale), 1);
    EXPECT_NEAR(scale, 1201.0 / 96, 0.1);
}

TEST(RenderBrushes, MonochromePatternBecomesAnImagePattern) {
    EmfBuilder b;
    b.Record(EMR_SELECTOBJECT, {0x80000008}); // NULL_PEN
    // EMR_CREATEMONOBRUSH: ihBrush, iUsage, offBmi, cbBmi, offBits, cbBits,
    // then a 1-bit 8 x 8 BITMAPINFO with two colours and eight rows.
    auto w = b.Begin(EMR_CREATEMONOBRUSH);
    w.U32(1).U32(0).U32(32).U32(48).U32(80).U32(32);
    w.U32(40).I32(8).I32(8).U16(1).U16(1).U32(0).U32(32).U32(0).U32(0).U32(2).U32(0);
    w.U32(0x000000FF).U32(0x00FFFFFF); // red, white (RGBQUAD)
    for (int row = 0; row < 8; ++row)
        w.U32(row % 2 ? 0xAA : 0x55);
    w.End();
    b.Record(EMR_SELECTOBJECT, {1});
    Rectangle(b, 0, 0, 64, 64);
    const Rendered r = Render(b);
    const auto paths = Paths(r);
    ASSERT_EQ(paths.size(), 1u);
    const XmlNode *pattern = r.Ref(paths[0]->Inherited("fill"));
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->Number("width"), 8);
    ASSERT_EQ(pattern->All("image").size(), 1u);
    EXPECT_EQ(pattern->All("image")[0]->Attr("xlink:href")->rfind("data:image/png;base64,", 0), 0u);
}

TEST(RenderBrushes, RectangleGradientIsALinearGradientWithoutOutline) {
    for (uint32_t mode : {GRADIENT_FILL_RECT_H, GRADIENT_FILL_RECT_V}) {
        SCOPED_TRACE(mode);
        EmfBuilder b;
        Pen(b, 1, kPsSolid, 3, 0);
        auto w = b.Begin(EMR_GRADIENTFILL);
        w.Rect(0, 0, 100, 50).U32(2).U32(1).U32(mode);
        w.I32(0).I32(0).U16(0xFF00).U16(0).U16(0).U16(0);    // red
        w.I32(100).I32(50).U16(0).U16(0).U16(0xFF00).U16(0); // blue
        w.U32(0).U32(1);
        w.End();
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0]->Inherited("stroke"), "");
        const XmlNode *g = r.Ref(paths[0]->Inherited("fill"));
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->name, "linearGradient");
        const auto stops = g->All("stop");
        ASSERT_EQ(stops.size(), 2u);
        EXPECT_EQ(*stops[0]->Attr("stop-color"), "#ff0000");
        EXPECT_EQ(*stops[1]->Attr("stop-color"), "#0000ff");
        const double dx = g->Number("x2") - g->Number("x1"), dy = g->Number("y2") - g->Number("y1");
        const XY want = mode == GRADIENT_FILL_RECT_H ? XY{100, 0} : XY{0, 50};
        EXPECT_TRUE(Near(dx, want.x) && Near(dy, want.y)) << dx << "," << dy;
    }
}

// ---- paths and clipping --------------------------------------------------------

TEST(RenderPaths, PathIsDrawnByItsDrawingRecord) {
    struct Case {
        uint32_t record;
        bool fill, stroke;
    };
    for (const Case &c : {Case{EMR_FILLPATH, true, false}, Case{EMR_STROKEPATH, false, true},
                          Case{EMR_STROKEANDFILLPATH, true, true}}) {
        SCOPED_TRACE(c.record);
        EmfBuilder b;
        Pen(b, 1, kPsSolid, 0, 0);
        Brush(b, 2, kBsSolid, 0x00FF00);
        b.Record(EMR_BEGINPATH);
        b.Record(EMR_MOVETOEX, {10, 10});
        b.Record(EMR_LINETO, {90, 10});
        b.Record(EMR_LINETO, {50, 80});
        b.Record(EMR_CLOSEFIGURE);
        b.Record(EMR_ENDPATH);
        b.Begin(c.record).Rect(10, 10, 90, 80);
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(PathPoints(*paths[0]->Attr("d")).size(), 3u);
        EXPECT_EQ(paths[0]->Attr("d")->back(), 'Z');
        EXPECT_EQ(paths[0]->Inherited("fill") == "#00ff00", c.fill);
        EXPECT_EQ(paths[0]->Inherited("stroke") == "#000000", c.stroke);
    }
}

TEST(RenderPaths, FigureListsDrawPolylinesAsLinesAndPolygonsFilled) {
    EmfBuilder b;
    Pen(b, 1, kPsSolid, 0, 0);
    Brush(b, 2, kBsSolid, 0x00FF00);
    PolyPoly(b, EMR_POLYPOLYLINE, {{{0, 0}, {10, 0}}, {{0, 5}, {10, 5}}});
    PolyPoly(b, EMR_POLYPOLYGON, {{{0, 0}, {10, 0}, {5, 5}}, {{20, 0}, {30, 0}, {25, 5}}});
    const Rendered r = Render(b);
    const auto paths = Paths(r);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0]->Inherited("fill"), "none");
    EXPECT_EQ(paths[0]->Attr("d")->find('Z'), std::string::npos);
    EXPECT_EQ(paths[1]->Inherited("fill"), "#00ff00");
    const std::string &d = *paths[1]->Attr("d");
    EXPECT_EQ(std::count(d.begin(), d.end(), 'Z'), 2);
}

// The clip groups around a drawn element, innermost first.
std::vector<const XmlNode *> ClipGroups(const XmlNode &n) {
    std::vector<const XmlNode *> out;
    for (const XmlNode *p = n.parent; p != nullptr; p = p->parent)
        if (p->Attr("clip-path") != nullptr || p->Attr("mask") != nullptr) out.push_back(p);
    return out;
}

// A clip that grows step by step is opened again after every step; each
// step's definition is made once (not once per opening), and a path that
// many steps use is not copied per step.  Intersections give clip paths,
// other combinations luminance masks.
TEST(RenderClip, GrowingClipDefinesEachStepOnce) {
    for (const uint32_t mode : {RGN_AND, RGN_XOR}) {
        SCOPED_TRACE(mode == RGN_AND ? "intersections" : "exclusive or");
        constexpr int kSteps = 20;
        EmfBuilder b;
        Pen(b, 1, kPsSolid, 0, 0);
        b.Begin(EMR_INTERSECTCLIPRECT).Rect(0, 0, 90, 90); // the first step
        b.Record(EMR_BEGINPATH);
        Rectangle(b, 5, 5, 80, 80);
        b.Record(EMR_ENDPATH);
        for (int k = 0; k < kSteps; ++k) {
            b.Record(EMR_SELECTCLIPPATH, {mode}); // the same path every time
            Rectangle(b, k, k, 50, 50);
        }
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        ASSERT_EQ(paths.size(), size_t(kSteps));
        const size_t defined = r.svg().All(mode == RGN_AND ? "clipPath" : "mask").size();
        if (mode == RGN_AND) {
            EXPECT_EQ(defined, size_t(kSteps + 1)); // one per step, not one per step and opening
            EXPECT_EQ(ClipGroups(*paths.back()).size(), size_t(kSteps + 1));
        } else {
            // One mask per step and one more per exclusive or.
            EXPECT_EQ(defined, size_t(2 * kSteps + 1));
            EXPECT_EQ(ClipGroups(*paths.back()).size(), 1u);
        }
    }
}

TEST(RenderClip, ClipRectangleSelectAndCombineModesAndClipOff) {
    EmfBuilder b;
    Pen(b, 1, kPsSolid, 0, 0);
    b.Begin(EMR_INTERSECTCLIPRECT).Rect(10, 10, 50, 50);
    Rectangle(b, 0, 0, 100, 100); // clipped to the rectangle
    // A path intersected with the clip: two nested clips.
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_ELLIPSE).Rect(0, 0, 40, 40);
    b.Record(EMR_ENDPATH);
    b.Record(EMR_SELECTCLIPPATH, {RGN_AND});
    Rectangle(b, 1, 1, 99, 99);
    // Exclusive or cannot be a clip path: a mask.
    b.Record(EMR_BEGINPATH);
    Rectangle(b, 20, 20, 30, 30);
    b.Record(EMR_ENDPATH);
    b.Record(EMR_SELECTCLIPPATH, {RGN_XOR});
    Rectangle(b, 2, 2, 98, 98);
    b.Record(EMR_RESTOREDC, {uint32_t(-1)}); // the clip is off afterwards
    Rectangle(b, 3, 3, 97, 97);
    const Rendered r = Render(b);
    const auto paths = Paths(r);
    ASSERT_EQ(paths.size(), 4u);

    auto first = ClipGroups(*paths[0]);
    ASSERT_EQ(first.size(), 1u);
    const XmlNode *clip = r.Ref(*first[0]->Attr("clip-path"));
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->All("path").size(), 1u);
    const Box box = Bounds(PathPoints(*clip->All("path")[0]->Attr("d")));
    EXPECT_TRUE(Near(box.x0, 10) && Near(box.y0, 10) && Near(box.x1, 50) && Near(box.y1, 50));

    EXPECT_EQ(ClipGroups(*paths[1]).size(), 2u);
    auto third = ClipGroups(*paths[2]);
    ASSERT_EQ(third.size(), 1u);
    ASSERT_NE(third[0]->Attr("mask"), nullptr);
    EXPECT_EQ(r.Ref(*third[0]->Attr("mask"))->name, "mask");
    EXPECT_TRUE(ClipGroups(*paths[3]).empty());
}

// EMR_OFFSETCLIPRGN moves the clip: what is drawn after it is clipped to
// the rectangle moved by the offset, alone.
TEST(RenderClip, OffsetMovesTheClipRectangle) {
    EmfBuilder b;
    Pen(b, 1, kPsSolid, 0, 0);
    b.Begin(EMR_INTERSECTCLIPRECT).Rect(10, 10, 50, 50);
    Rectangle(b, 0, 0, 100, 100);
    b.Record(EMR_OFFSETCLIPRGN, {20, 5});
    Rectangle(b, 1, 1, 99, 99);
    const Rendered r = Render(b);
    const auto paths = Paths(r);
    ASSERT_EQ(paths.size(), 2u);
    const Box expected[] = {{10, 10, 50, 50}, {30, 15, 70, 55}};
    for (size_t i = 0; i < 2; ++i) {
        const auto groups = ClipGroups(*paths[i]);
        ASSERT_EQ(groups.size(), 1u) << i;
        const XmlNode *clip = r.Ref(*groups[0]->Attr("clip-path"));
        ASSERT_NE(clip, nullptr);
        const Box box = Bounds(PathPoints(*clip->All("path")[0]->Attr("d")));
        const Box &e = expected[i];
        EXPECT_TRUE(Near(box.x0, e.x0) && Near(box.y0, e.y0) && Near(box.x1, e.x1) &&
                    Near(box.y1, e.y1))
            << i << ": " << box.x0 << "," << box.y0 << " " << box.x1 << "," << box.y1;
    }
}

// Clip rectangles cut the clip down one after the other, and clipped text
// leaves the clip as it found it: what is drawn after the text is still
// under both rectangles.
TEST(RenderClip, IntersectedRectanglesOutlastClippedText) {
    EmfBuilder b;
    Pen(b, 1, kPsSolid, 0, 0);
    b.Begin(EMR_INTERSECTCLIPRECT).Rect(10, 10, 50, 50);
    b.Begin(EMR_INTERSECTCLIPRECT).Rect(30, 0, 90, 40);
    Rectangle(b, 0, 0, 100, 100);
    auto w = b.Begin(EMR_EXTTEXTOUTW); // an empty string clipped to its rectangle
    w.Rect(0, 0, 0, 0).U32(1).F32(1.0).F32(1.0);
    w.Point(0, 0).U32(0).U32(76).U32(ETO_CLIPPED).Rect(0, 0, 5, 5).U32(0);
    w.End();
    Rectangle(b, 1, 1, 99, 99);
    const Rendered r = Render(b);
    const auto paths = Paths(r);
    ASSERT_EQ(paths.size(), 2u);
    for (const XmlNode *path : paths) {
        const auto groups = ClipGroups(*path);
        ASSERT_EQ(groups.size(), 2u);
        std::vector<Box> boxes;
        for (const XmlNode *g : groups) {
            const XmlNode *clip = r.Ref(*g->Attr("clip-path"));
            ASSERT_NE(clip, nullptr);
            boxes.push_back(Bounds(PathPoints(*clip->All("path")[0]->Attr("d"))));
        }
        if (boxes[0].x0 > boxes[1].x0) std::swap(boxes[0], boxes[1]);
        const Box &a = boxes[0], &c = boxes[1];
        EXPECT_TRUE(Near(a.x0, 10) && Near(a.y0, 10) && Near(a.x1, 50) && Near(a.y1, 50))
            << a.x0 << "," << a.y0 << " " << a.x1 << "," << a.y1;
        EXPECT_TRUE(Near(c.x0, 30) && Near(c.y0, 0) && Near(c.x1, 90) && Near(c.y1, 40))
            << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

// ---- raster operations ---------------------------------------------------------

TEST(RenderRasterOps, PenModesColourBlendOrSkipTheLine) {
    // Viewers draw the exclusive-or pens as a plain copy of the pen: as a
    // difference they would vanish on white.
    struct Case {
        uint32_t rop;
        const char *stroke, *blend; // blend "": none; stroke null: nothing drawn
    };
    const Case cases[] = {
        {R2_XORPEN, "#ff0000", ""},          {kR2NotXorPen, "#ff0000", ""},
        {R2_COPYPEN, "#ff0000", ""},         {kR2NotCopyPen, "#00ffff", ""},
        {kR2MaskPen, "#ff0000", "multiply"}, {kR2Nop, nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rop);
        EmfBuilder b;
        Pen(b, 1, kPsSolid, 0, 0x0000FF);
        b.Record(EMR_SETROP2, {c.rop});
        Poly16(b, EMR_POLYLINE16, {{0, 0}, {50, 50}});
        const Rendered r = Render(b);
        const auto paths = Paths(r);
        ASSERT_EQ(paths.size(), c.stroke != nullptr ? 1u : 0u);
        if (c.stroke == nullptr) continue;
        EXPECT_EQ(paths[0]->Inherited("stroke"), c.stroke);
        const std::string style = paths[0]->Inherited("style");
        if (*c.blend == '\0') {
            EXPECT_EQ(style.find("mix-blend-mode"), std::string::npos);
            continue;
        }
        EXPECT_NE(style.find(std::string("mix-blend-mode:") + c.blend), std::string::npos);
        // Blending needs the white page under it.
        ASSERT_FALSE(r.Drawn("rect").empty());
        EXPECT_EQ(*r.Drawn("rect")[0]->Attr("fill"), "#ffffff");
    }
}

// ---- the corpus ------------------------------------------------------------------

// ---- numbers and the written document ---------------------------------------

// What the renderer's numbers must read: printf's "%.2f" without trailing
// zeros or "-0"; too long for its buffer, or not finite: "0".
std::string ReferenceNumber(double v) {
    if (!std::isfinite(v * 100)) return "0"; // and past the doubles once scaled
    double r = std::round(v * 100) / 100;
    if (r == 0) r = 0;
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%.2f", r);
    if (n <= 0 || n >= int(sizeof buf)) return "0";
    std::string s(buf, size_t(n));
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

TEST(RenderNumbers, AreTwoDecimalPrintfWithoutTrailingZeros) {
    std::vector<double> values = {0,           -0.0,           0.004,        -0.004,
                                  0.005,       -0.005,         0.05,         0.1,
                                  1.5,         -2.25,          9.999,        99.995,
                                  123456.789,  4294967295.994, 4294967296.5, -42949672961.25,
                                  8.99e13,     9.01e13,        1e20,         -3e30,
                                  1e45,        1e300,          NAN,          INFINITY,
                                  -INFINITY,   DBL_MAX,        -DBL_MAX,     1e307,
                                  0.125,       -0.125,         2.675,        0.015,
                                  1e-300,      -1e-300,        -DBL_MIN,     9999.995,
                                  99999999.995};
    // And a spread of magnitudes, signs and fractions.
    uint64_t x = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const double mantissa = double(x >> 11) / double(1ull << 53);
        values.push_back((i % 2 ? -1 : 1) * mantissa * std::pow(10.0, i % 17 - 3));
    }
    for (double v : values) {
        std::string got;
        emfhost::svg::AppendNumber(got, v);
        ASSERT_EQ(got, ReferenceNumber(v)) << "value " << v;
    }
}

// Integer points under a scale and offset of whole quarters are counted in
// integers: every 16-bit coordinate (and the ends of 32 bits) must read as
// the doubles make it, and any other axis must be left to the doubles.
TEST(RenderNumbers, QuarterAxesCountTheHundredthsTheDoublesGive) {
    using emfhost::svg::QuarterAxis;
    const struct {
        double scale, offset;
    } axes[] = {{1, 0},
                {0.5, 0},
                {18.5, 0},
                {-1, 0},
                {0.25, -3.75},
                {-0.75, 1e6 + 0.5},
                {2, 12345.25},
                {4.25, -1099511627776.0},
                {16384, 17592186044416.0},
                {-16384, -17592186044416.0},
                {0, 7.5}};
    std::vector<int64_t> xs;
    for (int64_t x = -32768; x <= 32767; ++x)
        xs.push_back(x);
    for (int64_t x :
         {int64_t(INT32_MIN) + 1, int64_t(INT32_MAX), int64_t(-1000000007), int64_t(987654321)})
        xs.push_back(x);
    char a[emfhost::svg::kNumberChars], b[emfhost::svg::kNumberChars];
    for (const auto &axis : axes) {
        QuarterAxis q;
        ASSERT_TRUE(q.Set(axis.scale, axis.offset)) << axis.scale << " " << axis.offset;
        for (int64_t x : xs) {
            const double v = axis.scale * double(x) + axis.offset;
            const std::string want(b, emfhost::svg::WriteNumber(b, v));
            const std::string got(a, emfhost::svg::WriteQuarters(a, q.Quarters(x)));
            ASSERT_EQ(got, want) << axis.scale << " x " << x << " + " << axis.offset;
            const std::string hundredths(a, emfhost::svg::WriteHundredths(a, 25 * q.Quarters(x)));
            ASSERT_EQ(hundredths, want) << axis.scale << " x " << x << " + " << axis.offset;
        }
    }
    const struct {
        double scale, offset;
    } others[] = {{1.0 / 3, 0},
                  {0.1, 0},
                  {0.125, 0},
                  {1, 0.3},
                  {16384.25, 0},
                  {-16384.25, 0},
                  {1, 17592186044416.25},
                  {NAN, 0},
                  {1, INFINITY},
                  {INFINITY, 0}};
    for (const auto &axis : others) {
        QuarterAxis q;
        EXPECT_FALSE(q.Set(axis.scale, axis.offset)) << axis.scale << " " << axis.offset;
    }
}

// A path writes what WriteNumber makes of each transformed point, under
// either kind of matrix, over more points than a block holds.
TEST(RenderNumbers, PathPointsReadAsTheirTransformedValues) {
    using emfhost::svg::Matrix;
    using emfhost::svg::Point;
    const Matrix matrices[] = {{0.5, 0, 0, 0.5, 10.25, -3},
                               {1.0 / 3, 0, 0, -2, 0.1, 7},
                               {0.5, 0.25, -0.25, 0.5, 4, 4},
                               {}};
    std::vector<Point> pts;
    for (int i = 0; i < 300; ++i) {
        const double x = (i * 7919) % 65536 - 32768, y = (i * 104729) % 65536 - 32768;
        if (i % 5 == 4)
            pts.push_back({x + 0.37, y - 0.5}); // fractions take the doubles
        else if (i == 150)
            pts.push_back({3e9, -3e9}); // past 32 bits too
        else
            pts.push_back({x, y});
    }
    for (const Matrix &m : matrices) {
        emfhost::svg::PathBuilder path(&m);
        path.MoveTo(pts[0].x, pts[0].y);
        path.LineTos(pts.data() + 1, pts.size() - 1);
        std::string want;
        for (size_t i = 0; i < pts.size(); ++i) {
            want += i == 0 ? "M" : i == 1 ? " L" : " ";
            const Point q = m.Apply(pts[i]);
            emfhost::svg::AppendNumber(want, q.x);
            want += ' ';
            emfhost::svg::AppendNumber(want, q.y);
        }
        EXPECT_EQ(path.data(), want) << m.a << " " << m.d;
    }
    // Integer points read as the same points in doubles, to the ends of 32
    // bits, as lines and as curves.
    std::vector<EmfPoint> ints;
    for (int i = 0; i < 301; ++i)
        ints.push_back({(i * 7919) % 65536 - 32768, (i * 104729) % 65536 - 32768});
    ints[100] = {INT32_MIN, INT32_MAX};
    ints[200] = {INT32_MAX, INT32_MIN};
    std::vector<Point> same;
    for (const EmfPoint &q : ints)
        same.push_back({double(q.x), double(q.y)});
    const Matrix more[] = {{0.5, 0, 0, 0.5, 10.25, -3},
                           {1.0 / 3, 0, 0, -2, 0.1, 7},
                           {-16384, 0, 0, 16384, 17592186044416.0, -0.75},
                           {}};
    for (const Matrix &m : more) {
        emfhost::svg::PathBuilder a(&m), b(&m);
        a.LineTos(ints.data(), 150);
        a.CubicTos(ints.data() + 150, ints.size() - 150);
        b.LineTos(same.data(), 150);
        b.CubicTos(same.data() + 150, same.size() - 150);
        EXPECT_EQ(a.data(), b.data()) << m.a << " " << m.d;
        EXPECT_EQ(a.current().x, b.current().x);
        EXPECT_EQ(a.current().y, b.current().y);
    }
}

// An arc drawn by a builder that drew others before reads as it does from
// a fresh one: arcs that share an end, that come back after many others,
// and of more than a turn.
TEST(RenderNumbers, ArcsReadAlikeWhateverWasDrawnBefore) {
    using emfhost::svg::Matrix;
    using emfhost::svg::PathBuilder;
    const double pi = 3.14159265358979323846;
    const std::pair<double, double> arcs[] = {
        {0, 2 * pi},    {0, pi / 2}, {-pi / 2, 0}, {0, pi / 2},  {0, -pi / 3},
        {pi, 1.5 * pi}, {0.1, 0.2},  {0.1, 5},     {0.2, 0.1},   {-0.0, pi},
        {0, pi},        {1, 2},      {2, 3},       {3, 4},       {4, 5},
        {0, 2 * pi},    {0, 6 * pi}, {0, pi / 2},  {-pi / 2, 0}, {0.1, 0.2}};
    const Matrix m{0.5, 0, 0, 0.5, 3, 4};
    PathBuilder shared(&m);
    for (const auto &[t0, t1] : arcs) {
        SCOPED_TRACE(t0 * 1000 + t1);
        shared.Clear();
        shared.Arc(100, 200, 40, 30, t0, t1, true);
        PathBuilder fresh(&m);
        fresh.Arc(100, 200, 40, 30, t0, t1, true);
        EXPECT_EQ(shared.data(), fresh.data());
    }
}

// Large enough for many blocks of the written body, with clip groups and
// style groups open across the ends of blocks.
std::vector<uint8_t> LargePicture() {
    EmfBuilder big;
    for (uint32_t k = 0; k < 9000; ++k) {
        if (k % 300 == 0) {
            big.Record(EMR_SAVEDC);
            big.Begin(EMR_INTERSECTCLIPRECT).Rect(int32_t(k % 50), 0, 900, 900);
        }
        if (k % 7 == 0) Pen(big, 1 + k % 3, kPsSolid, int32_t(k % 4), k * 2654435761u & 0xFFFFFF);
        auto w = big.Begin(EMR_POLYLINE16);
        w.Rect(0, 0, 0, 0).U32(200);
        for (uint32_t i = 0; i < 200; ++i)
            w.Point16(int16_t((i * 7 + k) % 1000), int16_t((i * 13 + k * 3) % 1000));
        w.End();
        if (k % 300 == 299) big.Record(EMR_RESTOREDC, {uint32_t(-1)});
    }
    return big.Finish();
}

std::string InMemory(const std::vector<uint8_t> &bytes) {
    emfhost::svg::RenderOptions options;
    auto file = emfhost::MemoryFile(bytes);
    return emfhost::svg::RenderFile(*emftest::TheModule(), *file, options).svg;
}

// Renders through RenderOptions::out into `out` (closed here) and returns
// what was written.
std::string Written(const std::vector<uint8_t> &bytes, std::FILE *out, char **memory = nullptr,
                    size_t *memorySize = nullptr) {
    emfhost::svg::RenderOptions options;
    options.out = out;
    auto file = emfhost::MemoryFile(bytes);
    const auto result = emfhost::svg::RenderFile(*emftest::TheModule(), *file, options);
    EXPECT_FALSE(result.writeFailed);
    EXPECT_TRUE(result.svg.empty());
    std::string got;
    if (memory != nullptr) {
        std::fclose(out);
        got.assign(*memory, *memorySize);
        std::free(*memory);
        return got;
    }
    std::fflush(out);
    std::rewind(out);
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) != 0;)
        got.append(buf, n);
    std::fclose(out);
    return got;
}

// The command-line path writes the document as it is made, a block at a
// time; the bytes must be those of the document built in memory.
TEST(RenderStream, WrittenDocumentIsTheOneBuiltInMemory) {
    ASSERT_NE(emftest::TheModule(), nullptr);
    std::vector<std::vector<uint8_t>> inputs = {LargePicture()};
    for (const std::string &path : emftest::Corpus())
        inputs.push_back(emftest::ReadFileBytes(path));
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        const std::string expected = InMemory(inputs[i]);
        if (i == 0) {
            ASSERT_GT(expected.size(), size_t(12) << 20);
        }
        std::FILE *out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        const std::string got = Written(inputs[i], out);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

// A stream that is not a file (a pipe, read while the document is made)
// gets the same document, and a writer that fails part way is told so:
// the render says so and writes nothing after it.
TEST(RenderStream, ThePictureGoesToAPipeAsItIsMadeAndAFailedWriteStopsIt) {
    ASSERT_NE(emftest::TheModule(), nullptr);
    const std::vector<uint8_t> input = LargePicture();
    const std::string expected = InMemory(input);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, size_t(n));
        close(fds[0]);
    });
    std::FILE *out = fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    emfhost::svg::RenderOptions options;
    options.out = out;
    auto file = emfhost::MemoryFile(input);
    const auto result = emfhost::svg::RenderFile(*emftest::TheModule(), *file, options);
    std::fclose(out);
    reader.join();
    EXPECT_FALSE(result.writeFailed);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);

    // A stream that takes 5 MiB and then fails.
    struct Limited {
        size_t taken = 0, offeredAfterFailing = 0;
        bool failed = false;
    } limited;
    cookie_io_functions_t io{};
    io.write = [](void *c, const char *, size_t n) -> ssize_t {
        auto *l = static_cast<Limited *>(c);
        if (l->failed) l->offeredAfterFailing += n;
        if (l->taken + n > (5u << 20)) {
            l->failed = true;
            errno = ENOSPC;
            return 0; // a stream's write error (-1 is not one)
        }
        l->taken += n;
        return ssize_t(n);
    };
    out = fopencookie(&limited, "w", io);
    ASSERT_NE(out, nullptr);
    options.out = out;
    auto again = emfhost::MemoryFile(input);
    const auto failed = emfhost::svg::RenderFile(*emftest::TheModule(), *again, options);
    EXPECT_TRUE(failed.writeFailed);
    EXPECT_EQ(failed.writeErrno, ENOSPC);
    EXPECT_EQ(failed.run.status, emfhost::RunResult::Status::Ok);
    EXPECT_TRUE(limited.failed);
    // (stdio may retry what it holds, one block at most: not the 7 MiB
    // after it.)
    EXPECT_LT(limited.offeredAfterFailing, size_t(1) << 20);
    std::fclose(out);
}

TEST(RenderCorpus, EveryFileGivesAWellFormedPictureThatDrawsWhatTheFileDraws) {
    const std::vector<std::string> files = emftest::Corpus();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << EMF_CORPUS_DIR;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        const Rendered r = RenderBytes(emftest::ReadFileBytes(path));
        EXPECT_TRUE(r.wellFormed) << r.parseError;
        EXPECT_EQ(r.svg().name, "svg");
        // Drawing with a null pen and brush is the only way to draw nothing.
        if (r.out.stats.drawCommands > 10) {
            EXPECT_GT(r.out.stats.elements, 0u);
        }
    }
}

} // namespace
