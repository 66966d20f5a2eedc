// The SVG renderer: host calls in, one SVG document out.
//
// Drawing state follows the calls: the transform of the last GOP_TRANSFORM,
// the pen and brush of the last GAT_PEN and GAT_BRUSH, the colours, modes,
// clip and current position.  Figures drawn inside GOP_PATH_BEGIN ..
// GOP_PATH_END are collected into the current path, which GOP_PATH_DRAW
// strokes or fills and GAT_CLIP_PATH turns into the clip.
//
// Output: consecutive elements that share their presentation attributes are
// wrapped in one <g> carrying them; elements under one clip share one
// clipping group; pictures, patterns, gradients and clips live in <defs>.
//
// The parts, around the state of emfhost/svg_state.h: this file (commands,
// attributes, the header, images), svg_paint.cpp, svg_clip.cpp,
// svg_text_run.cpp and svg_document.cpp.
#include "emfhost/svg_sink.h"
#include "emfhost/direct_routines.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "emfhost/svg_state.h"

namespace emfhost::svg {

SvgSink::SvgSink() : s_(std::make_unique<State>()) {}
SvgSink::~SvgSink() = default;

// ---- drawing commands ----------------------------------------------------

// One handler per command, found by its code; `draws` counts the command
// among those that draw.
struct SvgSink::Command {
    SvgSink &sink;
    State &s;
    uint32_t code, size;
    const void *payload;
    bool has(uint32_t n) const { return payload != nullptr && size >= n; }

    struct Entry {
        uint32_t code;
        void (*run)(Command &);
        bool draws;
    };
    static const Entry kTable[];
    // 1 + the entry of every code up to the largest (0: none): looked up
    // once a command.
    static constexpr uint32_t kLastCode = GOP_TEXT_END;
    static const std::array<uint8_t, kLastCode + 1> kIndex;
    static const Entry *Find(uint32_t code) {
        if (code > kLastCode || kIndex[code] == 0) return nullptr;
        return &kTable[kIndex[code] - 1];
    }

    static void StockPen(Command &c);
    static void Transform(Command &c);
    static void PolyBegin(Command &c);
    static void PolyPoints(Command &c);
    static void PolyEnd(Command &c);
    static void MoveTo(Command &c);
    static void LineTo(Command &c);
    static void Rectangle(Command &c);
    static void RoundRect(Command &c);
    static void Ellipse(Command &c);
    static void Arc(Command &c);
    static void AngleArc(Command &c);
    static void Line(Command &c);
    static void Pixel(Command &c);
    static void FloodFill(Command &c);
    static void PathBegin(Command &c);
    static void PathEnd(Command &c);
    static void CloseFigure(Command &c);
    static void PathDraw(Command &c);
    static void TextOrigin(Command &c);
    static void RotationBegin(Command &c);
    static void RotationEnd(Command &c);
    static void TextBegin(Command &c);
    static void TextEnd(Command &c);
};

void SvgSink::Command::StockPen(Command &c) {
    // a stock pen, sent as a command
    c.sink.EmitGraphicAttr(GAT_PEN, c.size, c.payload);
}

void SvgSink::Command::Transform(Command &c) {
    State &s = c.s;
    s.FlushLine();
    TransformFromPayload(c.payload, c.size, s.res, &s.m, &s.fixedRatio);
    s.worldScaleY = 0;
    if (c.has(TRANSFORM_PAYLOAD_SIZE(1))) {
        const auto t = Load<TransformBlock>(static_cast<const uint8_t *>(c.payload) + 4);
        const uint32_t count = Load<uint32_t>(c.payload);
        if (count == 2 || (count == 1 && t.flags == TRANSFORM_ALL)) s.worldScaleY = t.scaleY;
    }
}

void SvgSink::Command::PolyBegin(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(PolyBeginPayload))) return;
    const auto pb = Load<PolyBeginPayload>(c.payload);
    s.inPoly = true;
    s.polyKind = pb.kind;
    s.polyCount = 0;
    const size_t expected = std::min<uint32_t>(pb.count, 1u << 16);
    if (s.polyPoints.size() < expected) s.polyPoints.resize(expected);
}

void SvgSink::Command::PolyPoints(Command &c) {
    State &s = c.s;
    if (!s.inPoly || c.payload == nullptr) return;
    const size_t n = c.size / sizeof(EmfPoint), at = s.polyCount;
    if (s.polyPoints.size() < at + n)
        s.polyPoints.resize(std::max(at + n, 2 * s.polyPoints.size()));
    std::memcpy(s.polyPoints.data() + at, c.payload, n * sizeof(EmfPoint));
    s.polyCount = at + n;
}

void SvgSink::Command::PolyEnd(Command &c) {
    State &s = c.s;
    if (!s.inPoly) return;
    s.inPoly = false;
    const std::span<const EmfPoint> pts(s.polyPoints.data(), s.polyCount);
    PathBuilder &fig = s.Figure();
    PathBuilder &b = s.InPath() ? s.path : fig;
    const uint32_t kind = s.polyKind;
    if (kind != POLY_KIND_POLYLINE) s.pathOnlyPolylines = false;
    const bool to = kind == POLY_KIND_POLYLINE_TO || kind == POLY_KIND_BEZIER_TO;
    if (pts.empty()) return;
    size_t i = 0;
    if (to) {
        if (!b.hasCurrent() || !s.InPath()) b.MoveTo(s.cp.x, s.cp.y);
    } else {
        b.MoveTo(double(pts[0].x), double(pts[0].y));
        i = 1;
    }
    if (kind == POLY_KIND_BEZIER || kind == POLY_KIND_BEZIER_TO)
        b.CubicTos(pts.data() + i, pts.size() - i);
    else
        b.LineTos(pts.data() + i, pts.size() - i);
    if (kind == POLY_KIND_POLYGON) b.Close();
    if (to) s.cp = {double(pts.back().x), double(pts.back().y)};
    if (!s.InPath()) s.Draw(fig.data(), kind == POLY_KIND_POLYGON, true);
}

void SvgSink::Command::MoveTo(Command &c) {
    State &s = c.s;
    if (!c.has(8)) return;
    const auto p = Load<EmfPoint>(c.payload);
    s.cp = {double(p.x), double(p.y)};
    if (s.InPath()) {
        s.pathOnlyPolylines = false;
        s.path.MoveTo(p.x, p.y);
    }
}

void SvgSink::Command::LineTo(Command &c) {
    State &s = c.s;
    if (!c.has(8)) return;
    const auto p = Load<EmfPoint>(c.payload);
    const Point from = s.cp;
    s.cp = {double(p.x), double(p.y)};
    if (s.InPath()) {
        s.pathOnlyPolylines = false;
        if (!s.path.hasCurrent()) s.path.MoveTo(from.x, from.y);
        s.path.LineTo(p.x, p.y);
        return;
    }
    if (!s.PenVisible()) return;
    uint32_t color = s.pen.color;
    const char *blend = nullptr;
    if (s.ApplyRop(&color, &blend) == State::Rop::Skip) return;
    if (blend != nullptr || (s.PenDashed() && s.bkMode == kBkOpaque)) {
        PathBuilder &seg = s.Figure();
        seg.MoveTo(from.x, from.y);
        seg.LineTo(p.x, p.y);
        s.Draw(seg.data(), false, true);
        return;
    }
    // Consecutive line-tos with one pen become one polyline.
    const Point last = s.line.current();
    if (s.line.empty() || s.StrokeAttrs(color, s.PenDashed()) != s.lineStyle || last.x != from.x ||
        last.y != from.y) {
        s.FlushLine();
        s.lineStyle = s.StrokeAttrs(color, s.PenDashed());
        s.line.MoveTo(from.x, from.y);
    }
    s.line.LineTo(p.x, p.y);
}

void SvgSink::Command::Rectangle(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(EmfRect))) return;
    const EmfRect box = s.InsideFrame(Load<EmfRect>(c.payload));
    if (s.InPath()) s.pathOnlyPolylines = false;
    PathBuilder &fig = s.Figure();
    AddRectangle(s.InPath() ? s.path : fig, box.left, box.top, box.right, box.bottom);
    if (!s.InPath()) s.Draw(fig.data(), true, true, &box);
}

void SvgSink::Command::RoundRect(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(RoundRectPayload))) return;
    const auto rr = Load<RoundRectPayload>(c.payload);
    const EmfRect box = s.InsideFrame(rr.box);
    PathBuilder &fig = s.Figure();
    AddRoundRect(fig, box.left, box.top, box.right, box.bottom, rr.cornerWidth, rr.cornerHeight);
    s.pathOnlyPolylines = false;
    s.Output(fig, true, true);
}

void SvgSink::Command::Ellipse(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(EmfRect))) return;
    const EmfRect box = s.InsideFrame(Load<EmfRect>(c.payload));
    PathBuilder &fig = s.Figure();
    AddEllipse(fig, box.left, box.top, box.right, box.bottom);
    s.pathOnlyPolylines = false;
    s.Output(fig, true, true);
}

void SvgSink::Command::Arc(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(ArcPayload))) return;
    const auto arc = Load<ArcPayload>(c.payload);
    const EmfRect box = s.InsideFrame(arc.box);
    const int32_t xs = arc.start.x, ys = arc.start.y, xe = arc.end.x, ye = arc.end.y;
    const ArcShape shape = c.code == GOP_CHORD ? ArcShape::Chord
                           : c.code == GOP_PIE ? ArcShape::Pie
                                               : ArcShape::Arc;
    // Chords and pies come counter-clockwise: the module swaps the ends of
    // clockwise ones.
    const bool clockwise = c.code == GOP_ARC_CLOCKWISE;
    s.pathOnlyPolylines = false;
    if (s.InPath()) {
        AddBoxArc(s.path, box, xs, ys, xe, ye, clockwise, shape,
                  shape == ArcShape::Arc && s.path.hasCurrent());
        return;
    }
    PathBuilder &fig = s.Figure();
    AddBoxArc(fig, box, xs, ys, xe, ye, clockwise, shape, false);
    s.Draw(fig.data(), shape != ArcShape::Arc, true);
}

void SvgSink::Command::AngleArc(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(AngleArcPayload))) return;
    const auto aa = Load<AngleArcPayload>(c.payload);
    const EmfRect box = aa.box;
    const int32_t a0 = aa.startAngle, a1 = aa.endAngle;
    const bool clockwise = c.code == GOP_ANGLE_ARC_CLOCKWISE;
    s.pathOnlyPolylines = false;
    if (s.InPath()) {
        AddAngleArc(s.path, box, a0, a1, clockwise, s.path.hasCurrent());
        return;
    }
    PathBuilder &fig = s.Figure();
    AddAngleArc(fig, box, a0, a1, clockwise, false);
    s.Draw(fig.data(), false, true);
}

void SvgSink::Command::Line(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(LinePayload))) return;
    const auto l = Load<LinePayload>(c.payload);
    PathBuilder &fig = s.Figure();
    fig.MoveTo(l.x1, l.y1);
    fig.LineTo(l.x2, l.y2);
    s.pathOnlyPolylines = false;
    s.Output(fig, false, true);
}

void SvgSink::Command::Pixel(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(PixelPayload))) return;
    const auto px = Load<PixelPayload>(c.payload);
    const Point q = s.m.Apply(px.x, px.y);
    s.FlushLine();
    std::string open = "<rect x=\"";
    AppendNumber(open, std::floor(q.x));
    open += "\" y=\"";
    AppendNumber(open, std::floor(q.y));
    open += "\" width=\"1\" height=\"1\"";
    std::string fill = "fill=\"";
    Hex(fill, px.color);
    fill += '"';
    s.Emit({open}, {"/>"}, fill);
    c.sink.stats_.elements++;
}

void SvgSink::Command::FloodFill(Command &c) {
    c.sink.stats_.floodFills++;
    return;
}

void SvgSink::Command::PathBegin(Command &c) {
    State &s = c.s;
    s.FlushLine();
    if (s.pathDepth++ == 0) {
        s.path.Take();
        s.savedLastPath = s.lastPath;
        s.breakSincePathBegin = false;
        s.pathOnlyPolylines = true;
    }
}

void SvgSink::Command::PathEnd(Command &c) {
    State &s = c.s;
    if (s.pathDepth == 0) return;
    if (--s.pathDepth == 0) {
        s.lastPath = std::make_shared<const std::string>(s.path.Take());
    }
}

void SvgSink::Command::CloseFigure(Command &c) {
    State &s = c.s;
    if (s.InPath()) s.path.Close();
}

void SvgSink::Command::PathDraw(Command &c) {
    State &s = c.s;
    // A figure list inside a path adds to it.
    if (!c.has(sizeof(PathDrawPayload)) || s.InPath()) return;
    const uint32_t mode = Load<PathDrawPayload>(c.payload).mode;
    // (held while drawn: the path may be the file's last no longer)
    const std::shared_ptr<const std::string> last = s.lastPath;
    static const std::string kNone;
    const std::string *d = last != nullptr ? last.get() : &kNone;
    bool fill = (mode & PATH_DRAW_FILL) != 0, stroke = (mode & PATH_DRAW_STROKE) != 0;
    if (!s.breakSincePathBegin) {
        // A figure list drawn by one record: polyline lists are lines,
        // and the list's own path is no path of the file's.
        if (s.pathOnlyPolylines) {
            fill = false;
            // Every " Z" out, in one pass (one erase each was quadratic
            // in a list of many figures).
            std::string &bare = s.figureText;
            bare.resize(d->size());
            size_t to = 0;
            for (size_t from = 0; from < d->size();) {
                if ((*d)[from] == ' ' && from + 1 < d->size() && (*d)[from + 1] == 'Z') {
                    from += 2;
                    continue;
                }
                bare[to++] = (*d)[from++];
            }
            bare.resize(to);
            d = &bare;
        }
        s.lastPath = s.savedLastPath;
    }
    s.Draw(*d, fill, stroke);
}

void SvgSink::Command::TextOrigin(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(TextOriginPayload))) return;
    const auto to = Load<TextOriginPayload>(c.payload);
    s.rotated = false;
    s.textAngle = 0;
    s.textOrigin = {double(to.x), double(to.y)};
    s.textAlign = to.alignment;
    // Text that updates the current position starts at the current
    // position; the record's own reference point does not count.  The
    // origin the module sends then holds the sum of the two.
    if (to.alignment & TA_UPDATECP) s.textOrigin = s.cp;
}

void SvgSink::Command::RotationBegin(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(RotationBeginPayload))) return;
    const auto rb = Load<RotationBeginPayload>(c.payload);
    s.rotated = true;
    s.textAngle = -double(rb.angle); // the font's orientation
    s.textOrigin = {double(rb.origin.x), double(rb.origin.y)};
    // A polygon-text frame starts at the top left of the text's bounds.
    // The others stand against their reference point as unrotated text
    // does, and text that updates the current position starts there.
    if (rb.kind == ROTATION_KIND_POLYTEXTOUT) {
        s.rotatedAlign = 0;
        return;
    }
    s.rotatedAlign = rb.alignment;
    if (rb.alignment & TA_UPDATECP) s.textOrigin = s.cp;
}

void SvgSink::Command::RotationEnd(Command &c) {
    State &s = c.s;
    s.rotated = false;
    s.textAngle = 0;
}

void SvgSink::Command::TextBegin(Command &c) {
    State &s = c.s;
    s.inText = true;
    s.glyphCount = 0;
    s.face.clear();
    s.decoder.SetFace({});
}

void SvgSink::Command::TextEnd(Command &c) {
    State &s = c.s;
    if (!s.inText) return;
    s.inText = false;
    if (uint32_t c = s.decoder.Flush()) s.AddGlyph({c});
    c.sink.DrawText();
}

constexpr SvgSink::Command::Entry SvgSink::Command::kTable[] = {
    {GOP_STOCK_PEN, StockPen, false},
    {GOP_TRANSFORM, Transform, false},
    {GOP_ARC, Arc, true},
    {GOP_CHORD, Arc, true},
    {GOP_ELLIPSE, Ellipse, true},
    {GOP_FLOOD_FILL, FloodFill, false},
    {GOP_LINE, Line, true},
    {GOP_PIE, Arc, true},
    {GOP_POLY_BEGIN, PolyBegin, false},
    {GOP_POLY_END, PolyEnd, true},
    {GOP_RECTANGLE, Rectangle, true},
    {GOP_PATH_BEGIN, PathBegin, false},
    {GOP_PATH_END, PathEnd, false},
    {GOP_CLOSE_FIGURE, CloseFigure, false},
    {GOP_PATH_DRAW, PathDraw, false},
    {GOP_ROUND_RECT, RoundRect, true},
    {GOP_PIXEL, Pixel, true},
    {GOP_TEXT_ORIGIN, TextOrigin, false},
    {GOP_POLY_POINTS, PolyPoints, false},
    {GOP_ANGLE_ARC, AngleArc, true},
    {GOP_MOVE_TO, MoveTo, false},
    {GOP_LINE_TO, LineTo, true},
    {GOP_ARC_CLOCKWISE, Arc, true},
    {GOP_ANGLE_ARC_CLOCKWISE, AngleArc, true},
    {GOP_ROTATION_BEGIN, RotationBegin, false},
    {GOP_ROTATION_END, RotationEnd, false},
    {GOP_TEXT_BEGIN, TextBegin, false},
    {GOP_TEXT_END, TextEnd, true},
};

constexpr std::array<uint8_t, SvgSink::Command::kLastCode + 1> SvgSink::Command::kIndex = [] {
    std::array<uint8_t, kLastCode + 1> index{};
    static_assert(std::size(kTable) < 255);
    for (size_t i = 0; i < std::size(kTable); ++i)
        index[kTable[i].code] = uint8_t(i + 1);
    return index;
}();

void SvgSink::EmitGraphic(uint32_t code, uint32_t size, const void *payload) {
    if (s_->finished) return;
    const Command::Entry *e = Command::Find(code);
    if (e == nullptr) return;
    if (e->draws) stats_.drawCommands++;
    Command c{*this, *s_, code, size, payload};
    e->run(c);
}

void SvgSink::EmitGraphicAttr(uint32_t code, uint32_t size, const void *payload) {
    State &s = *s_;
    if (s.finished || payload == nullptr) return;
    auto u32 = [&]() { return size >= 4 ? Load<uint32_t>(payload) : 0u; };
    switch (code) {
    case GAT_PEN:
        if (size < sizeof(PenAttr)) return;
        s.pen = Load<PenAttr>(payload);
        return;
    case GAT_BRUSH:
        if (size < sizeof(BrushAttr)) return;
        s.brush = Load<BrushAttr>(payload);
        // The 16-byte brush of a gradient fill draws without an outline.
        s.gradientFill =
            size >= sizeof(GradientBrushAttr) && Load<GradientBrushAttr>(payload).marker == -1;
        return;
    case GAT_POLY_FILL_MODE: s.fillMode = u32(); return;
    case GAT_ROP2: s.rop2 = u32(); return;
    case GAT_PEN_GEOMETRY: s.penGeometry = u32(); return;
    case GAT_MITER_LIMIT: s.miterLimit = u32(); return;
    case GAT_PEN_DASHES: {
        const uint32_t n = size >= 4 ? Load<uint32_t>(payload) : 0;
        if (n > PEN_DASH_MAX || size != PEN_DASH_SIZE(n)) return;
        s.penDashes = {};
        std::memcpy(&s.penDashes, payload, size);
        return;
    }
    case GAT_TEXT_COLOR: s.textColor = u32(); return;
    case GAT_BK_MODE: s.bkMode = u32() == kBkTransparent ? kBkTransparent : kBkOpaque; return;
    case GAT_BK_COLOR: s.bkColor = u32(); return;
    case GAT_BRUSH_ORIGIN:
        if (size < sizeof(BrushOriginPayload)) return;
        s.brushOrigin = {double(Load<BrushOriginPayload>(payload).x),
                         double(Load<BrushOriginPayload>(payload).y)};
        return;
    case GAT_CURRENT_POSITION:
        if (size < 8) return;
        s.cp = {double(Load<EmfPoint>(payload).x), double(Load<EmfPoint>(payload).y)};
        return;
    case GAT_CLIP_PATH:
        s.RunBeforeEmit(); // held images belong under the clip they came with
        s.ApplyClip(u32());
        return;
    default: return;
    }
}

void SvgSink::SignalBreak(uint32_t, uint32_t) { s_->breakSincePathBegin = true; }

// ---- the calls taken most often, straight from the module -----------------

const Sink::DirectRoutine *SvgSink::DirectRoutines(size_t *count) const {
    return DirectRoutinesOf<SvgSink>(count);
}

// ---- header --------------------------------------------------------------

void SvgSink::SetGraphicHeader(const GraphicHeader &h) {
    State &s = *s_;
    s.header = h;
    s.haveHeader = true;
    s.res.x = h.xResolution != 0 ? h.xResolution : 96;
    s.res.y = h.yResolution != 0 ? h.yResolution : 96;
    // Physical size: device pixels at the resolution, or 0.01 mm units
    // when the header gives no resolution.  Headers that claim pictures of
    // several metres are brought down to a poster's size.
    const double w = s.FrameWidth(), hgt = s.FrameHeight();
    const bool haveRes = h.xResolution != 0 && h.yResolution != 0;
    s.widthMm = haveRes ? w * 25.4 / h.xResolution : w / 100;
    s.heightMm = haveRes ? hgt * 25.4 / h.yResolution : hgt / 100;
    constexpr double kMaxMm = 1200;
    const double longest = std::max(s.widthMm, s.heightMm);
    if (longest > kMaxMm) {
        s.widthMm *= kMaxMm / longest;
        s.heightMm *= kMaxMm / longest;
    }
    const double unitsPerPx = w / (s.widthMm / 25.4 * 96);
    s.minStroke = std::max({1.0, unitsPerPx, std::max(w, hgt) / 1500});
}

void SvgSink::PutTaggedValues(uint32_t tag, int32_t a, int32_t b, int32_t) {
    State &s = *s_;
    if (tag == SOTAG_CHAR_ADVANCE && a == int32_t(CHAR_ADVANCE_BYTES)) {
        if (s.inText && s.glyphCount != 0 && !s.glyphs[s.glyphCount - 1].hasAdvance) {
            s.glyphs[s.glyphCount - 1].hasAdvance = true;
            s.glyphs[s.glyphCount - 1].advance = b;
        }
        return;
    }
    PutGradientValues(tag, a, b);
}

// The rest, out of line: the advance above comes once a character.
void SvgSink::PutGradientValues(uint32_t tag, int32_t a, int32_t b) {
    State &s = *s_;
    if (tag == SOTAG_GRADIENT_STOP && s.inGradient) {
        s.pendingStops.push_back({a, uint32_t(b)});
        return;
    }
    if (tag == SOTAG_GRADIENT_END && s.inGradient) {
        s.inGradient = false;
        s.gradientStops = s.pendingStops;
        return;
    }
}

void SvgSink::PutTaggedRecords(uint32_t tag, const void *first, const void *) {
    State &s = *s_;
    if (tag != SOTAG_GRADIENT_BEGIN) return;
    s.inGradient = true;
    s.pendingStops.clear();
    s.gradientAngle = first != nullptr ? Load<GradientAngleBlock>(first).angle : 0;
}

// ---- images and patterns ---------------------------------------------------

void SvgSink::BeginEmbeddedObject(uint32_t kind, uint32_t number, uint32_t) {
    State &s = *s_;
    if (kind == SOOBJ_IMAGE) {
        s.inImage = true;
        s.currentImage = number;
        s.images[number] = ImageObject{};
    } else if (kind == SOOBJ_PATTERN) {
        s.inPattern = true;
        s.currentPattern = number;
        s.patterns[number] = PatternImage{};
    }
}

void SvgSink::EndEmbeddedObject(uint32_t kind, uint32_t) {
    State &s = *s_;
    if (kind == SOOBJ_IMAGE) s.inImage = false;
    if (kind == SOOBJ_PATTERN) s.inPattern = false;
}

void SvgSink::PutSpecialRef(uint32_t kind, uint32_t recordStart, uint32_t offBmiField) {
    State &s = *s_;
    if (kind != SOSPECIAL_DIB || !s.inImage) return;
    ImageObject &obj = s.images[s.currentImage];
    uint8_t type[4];
    if (file_ != nullptr && file_->ReadAt(recordStart, type, 4) == 4)
        obj.recordType = Load<uint32_t>(type);
    // The module does not look at a bitmap's raster operation; the ones
    // that combine the picture with the page are read here.
    const uint32_t ropAt = obj.recordType == EMR_STRETCHDIBITS                                ? 68
                           : obj.recordType == EMR_BITBLT || obj.recordType == EMR_STRETCHBLT ? 40
                                                                                              : 0;
    uint8_t rop[4];
    if (ropAt != 0 && file_ != nullptr && file_->ReadAt(uint64_t(recordStart) + ropAt, rop, 4) == 4)
        obj.rop = Load<uint32_t>(rop);
    if (session_ != nullptr) {
        BitmapReadOptions o;
        o.file = file_;
        obj.bitmap = ReadSubStreamBitmap(*module_, session_->proc(), session_->stream(),
                                         recordStart, offBmiField, o);
        obj.haveBits = obj.bitmap.complete;
    }
}

void SvgSink::Attach(const Module &module, Session &session, FileObject &file) {
    module_ = &module;
    session_ = &session;
    file_ = &file;
    if (!s_->pixelBudgetSet) s_->pixelBudget = kPixelBudgetBase + kPixelBudgetPerByte * file.Size();
}

void SvgSink::SetPixelBudget(uint64_t pixels) {
    s_->pixelBudget = pixels;
    s_->pixelBudgetSet = true;
}

void SvgSink::SetEmbeddedImage(const void *info) {
    State &s = *s_;
    if (!s.inImage || info == nullptr) return;
    ImageObject &obj = s.images[s.currentImage];
    obj.info = Load<ImageInfo>(info);
    obj.haveInfo = true;
}

void SvgSink::SetEmbeddedSource(const void *desc) {
    State &s = *s_;
    if (!s.inPattern || desc == nullptr || file_ == nullptr) return;
    const auto d = Load<EmbeddedSourceDesc>(desc);
    constexpr uint32_t kMaxPattern = 16u << 20;
    if (d.sourceLength == 0 || d.sourceLength > kMaxPattern) return;
    // Every selection of a brush hands over its picture again: it is read
    // once, and what it gave (or that it failed) is remembered.
    const uint64_t key = uint64_t(d.sourceOffset) << 32 | d.sourceLength;
    PatternImage &p = s.patterns[s.currentPattern];
    p.source = key;
    auto [it, fresh] = s.patternSources.try_emplace(key);
    PatternSource &src = it->second;
    p.ok = src.ok;
    if (!fresh) return;
    std::vector<uint8_t> bytes(d.sourceLength);
    const int64_t got = file_->ReadAt(d.sourceOffset, bytes.data(), bytes.size());
    if (got <= 0) return;
    bytes.resize(size_t(got));
    DibOptions opt;
    opt.budget = &s.pixelBudget;
    DecodedDib dib = DecodePackedDib(bytes.data(), bytes.size(), opt);
    // A tile cut short is kept whole, its missing rows white, while small.
    const bool whole = dib.ok && dib.image.width != 0 && FillCutRows(dib, 1u << 20, opt.budget);
    if (dib.overBudget) WarnPixelBudget();
    if (!whole) return;
    const std::vector<uint8_t> png = EncodePng(dib.image, false);
    if (png.empty()) return;
    src.uri = DataUri("image/png", png);
    src.width = dib.image.width;
    src.height = dib.image.height;
    src.ok = p.ok = true;
}

uint32_t SvgSink::CreateBitmap(uint32_t, uint32_t, uint32_t, const void *desc) {
    State &s = *s_;
    const uint32_t id = s.nextBitmapId++;
    if (desc != nullptr) s.monoBitmaps[id] = Load<PatternBitmapDesc>(desc);
    return id;
}

void SvgSink::PlaceEmbeddedObject(uint32_t, uint32_t number, const void *placement) {
    State &s = *s_;
    if (placement == nullptr || s.finished) return;
    stats_.drawCommands++;
    DrawImage(number, Load<ImagePlacement>(placement));
    s.images.erase(number);
}

namespace {

// Raster operations of the bitmap records that the picture can show.
constexpr uint32_t kSrcAnd = 0x008800C6, kSrcPaint = 0x00EE0086, kSrcInvert = 0x00660046,
                   kDstNop = 0x00AA0029;
// The brush through a monochrome stencil: D ^ (S & (P ^ D)) paints the
// brush where the source is white and keeps the page where it is black;
// P ^ (S & (D ^ P)) the other way round.  Rotated text is often drawn so.
constexpr uint32_t kBrushWhereWhite = 0x00E20746, kBrushWhereBlack = 0x00B8074A;

// The brush's colour with the source's lightness (or darkness) as its
// cover: exact for the black and white of a stencil.
void BrushThroughStencil(RgbaImage &img, uint32_t colorref, bool whereBlack) {
    for (uint32_t y = 0; y < img.height; ++y) {
        uint8_t *px = img.Row(y);
        for (uint32_t x = 0; x < img.width; ++x, px += 4) {
            const uint32_t light = (uint32_t(px[0]) + px[1] + px[2]) / 3;
            const uint32_t cover = whereBlack ? 255 - light : light;
            px[3] = uint8_t(cover * px[3] / 255);
            px[0] = uint8_t(colorref);
            px[1] = uint8_t(colorref >> 8);
            px[2] = uint8_t(colorref >> 16);
        }
    }
}

bool SamePlace(const ImagePlacement &a, const ImagePlacement &b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

bool SameMatrix(const Matrix &a, const Matrix &b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

} // namespace

// The transparent blit of old clip art: the picture xor-ed onto the page,
// a monochrome mask and-ed over it, and the picture xor-ed again, all at
// one place.  Exclusive or has no SVG equivalent, so the three are held
// until they are known, and drawn as the picture with the mask's white as
// transparency.  Anything else drawn meanwhile lets the held ones go as
// they came.
struct SvgSink::HeldBlit {
    int stage = 0; // 1: the first xor is held, 2: the mask as well
    ImagePlacement place{};
    Matrix m;
    RgbaImage picture, mask;
    bool pictureAlpha = false;
};

void SvgSink::ReleaseHeldBlit() {
    State &s = *s_;
    s.beforeEmit = nullptr;
    if (held_ == nullptr || held_->stage == 0) return;
    HeldBlit h = std::move(*held_);
    held_->stage = 0;
    const std::string uri = s.PngUri(h.picture, !h.pictureAlpha);
    PlaceImage(uri, h.picture.width, h.picture.height, h.place, h.m, kSrcInvert);
    if (h.stage == 2)
        PlaceImage(s.PngUri(h.mask, true), h.mask.width, h.mask.height, h.place, h.m, kSrcAnd);
}

// Takes part in a transparent blit; true when the image is held or drawn.
bool SvgSink::HoldBlit(const RgbaImage &img, bool hasAlpha, const ImagePlacement &pl,
                       uint32_t rop) {
    State &s = *s_;
    if (held_ == nullptr) held_ = std::make_unique<HeldBlit>();
    HeldBlit &h = *held_;
    const bool here = h.stage != 0 && SamePlace(h.place, pl) && SameMatrix(h.m, s.m);
    if (rop == kSrcAnd && h.stage == 1 && here) {
        h.mask = img;
        h.stage = 2;
        return true;
    }
    if (rop == kSrcInvert && h.stage == 2 && here && img.width == h.picture.width &&
        img.height == h.picture.height && img.pixels == h.picture.pixels) {
        // The mask's black keeps the picture, its white the page.
        RgbaImage out = img;
        std::vector<uint32_t> column(out.width); // the mask's pixel under each
        for (uint32_t x = 0; x < out.width; ++x)
            column[x] = uint32_t(uint64_t(x) * h.mask.width / out.width);
        for (uint32_t y = 0; y < out.height; ++y) {
            const uint8_t *mrow = h.mask.Row(uint32_t(uint64_t(y) * h.mask.height / out.height));
            uint8_t *px = out.Row(y);
            for (uint32_t x = 0; x < out.width; ++x, px += 4) {
                const uint8_t *m = mrow + 4 * column[x];
                if (int(m[0]) + m[1] + m[2] >= 3 * 128) px[0] = px[1] = px[2] = px[3] = 0;
            }
        }
        h.stage = 0;
        s.beforeEmit = nullptr;
        PlaceImage(s.PngUri(out, false), out.width, out.height, pl, s.m, ROP_SRCCOPY);
        return true;
    }
    if (h.stage != 0) ReleaseHeldBlit();
    if (rop != kSrcInvert) return false;
    h.stage = 1;
    h.place = pl;
    h.m = s.m;
    h.picture = img;
    h.pictureAlpha = hasAlpha;
    s.beforeEmit = [this] { ReleaseHeldBlit(); };
    return true;
}

std::string SvgSink::State::PngUri(const RgbaImage &img, bool opaque) {
    // Pictures of up to 64 x 64 pixels are kept with their pixels, 4 MiB of
    // them with their URIs; larger ones by their URIs alone, 4 MiB of them,
    // and a picture that hashes alike is checked against the pixels the URI
    // decodes to (far cheaper than compressing it again).
    constexpr size_t kMaxMemoPixelBytes = 64 * 64 * 4, kMaxEncodedBytes = 4u << 20;
    const size_t bytes = img.pixels.size();
    const bool small = bytes <= kMaxMemoPixelBytes;
    const std::string_view view(reinterpret_cast<const char *>(img.pixels.data()), bytes);
    const size_t key = std::hash<std::string_view>{}(view) ^
                       (size_t(img.width) << 1 | size_t(opaque)) * size_t(0x9E3779B97F4A7C15ull);
    auto it = encodedImages.find(key);
    if (it != encodedImages.end())
        for (const EncodedImage &e : it->second)
            if (e.width == img.width && e.height == img.height && e.opaque == opaque &&
                (small ? e.pixels == img.pixels : PngUriHolds(e.uri, img, opaque)))
                return e.uri;
    std::string uri = DataUri("image/png", EncodePng(img, opaque));
    size_t &used = small ? encodedBytes : encodedUriBytes;
    const size_t kept = (small ? bytes : 0) + uri.size();
    if (used + kept <= kMaxEncodedBytes) {
        used += kept;
        EncodedImage &e = encodedImages[key].emplace_back();
        e.width = img.width;
        e.height = img.height;
        e.opaque = opaque;
        if (small) e.pixels = img.pixels;
        e.uri = uri;
    }
    return uri;
}

void SvgSink::DrawImage(uint32_t number, const ImagePlacement &pl) {
    State &s = *s_;
    auto it = s.images.find(number);
    if (it == s.images.end()) return;
    ImageObject &obj = it->second;
    stats_.images++;
    if (!obj.haveBits) {
        stats_.imagesFailed++;
        return;
    }
    DibOptions opt;
    opt.useAlpha = obj.recordType == EMR_ALPHABLEND;
    opt.budget = &s.pixelBudget;
    DecodedDib dib = DecodeDib(obj.bitmap.info.data(), obj.bitmap.info.size(),
                               obj.bitmap.bits.data(), obj.bitmap.bits.size(), opt);
    if (dib.overBudget) {
        WarnPixelBudget();
        DrawRows(pl, obj.rop, {}, 0, 0, 0, 1, 0, 1, "fill=\"none\" stroke=\"#808080\"");
    }
    if (!dib.ok) {
        stats_.imagesFailed++;
        return;
    }
    if (dib.mime.empty() && dib.image.height != dib.fullHeight) {
        ImageInfo crop{};
        if (obj.haveInfo) crop = obj.info;
        const bool dibRecord =
            obj.recordType == EMR_STRETCHDIBITS || obj.recordType == EMR_SETDIBITSTODEVICE;
        if (dibRecord && obj.bitmap.header.height > 0) std::swap(crop.cropTop, crop.cropBottom);
        DrawCutImage(dib, crop, pl, obj.rop);
        return;
    }
    std::string uri;
    double iw = 0, ih = 0;
    if (!dib.mime.empty()) {
        uri = DataUri(dib.mime, dib.encoded);
        iw = std::abs(double(obj.bitmap.header.width));
        ih = std::abs(double(obj.bitmap.header.height));
    } else {
        RgbaImage img = std::move(dib.image);
        if (obj.haveInfo) {
            const ImageInfo &in = obj.info;
            int64_t top = in.cropTop, bottom = in.cropBottom;
            // The device-independent records count their source rows from
            // the bottom of a bottom-up bitmap.
            const bool dibRecord =
                obj.recordType == EMR_STRETCHDIBITS || obj.recordType == EMR_SETDIBITSTODEVICE;
            if (dibRecord && obj.bitmap.header.height > 0) std::swap(top, bottom);
            if (in.cropLeft != 0 || in.cropTop != 0 || in.cropRight != 0 || in.cropBottom != 0) {
                const int64_t w = int64_t(img.width) - in.cropLeft - in.cropRight;
                const int64_t h = int64_t(img.height) - top - bottom;
                RgbaImage part = Crop(img, in.cropLeft, top, w, h);
                if (part.width != 0) img = std::move(part);
            }
        }
        if (img.width == 0 || img.height == 0) {
            stats_.imagesFailed++;
            return;
        }
        if ((obj.rop == kBrushWhereWhite || obj.rop == kBrushWhereBlack) &&
            s.brush.style != BRUSH_NULL) {
            BrushThroughStencil(img, s.brush.color, obj.rop == kBrushWhereBlack);
            PlaceImage(s.PngUri(img, false), img.width, img.height, pl, s.m, ROP_SRCCOPY, true);
            return;
        }
        if (HoldBlit(img, dib.hasAlpha, pl, obj.rop)) return;
        iw = img.width;
        ih = img.height;
        uri = s.PngUri(img, !dib.hasAlpha);
    }
    if (iw <= 0 || ih <= 0) {
        stats_.imagesFailed++;
        return;
    }
    PlaceImage(uri, iw, ih, pl, s.m, obj.rop);
}

void SvgSink::WarnPixelBudget() {
    if (stats_.imagesOverBudget++ != 0) return;
    s_->defs += "<!-- images past the render's pixel budget are drawn as empty frames -->\n";
}

// The rows [a, b) of the crop [c0, c1) of a picture, in their share of the
// destination: `uri` (iw x ih pixels) when given, else a rectangle drawn
// with `style`.
void SvgSink::DrawRows(const ImagePlacement &pl, uint32_t rop, const std::string &uri, double iw,
                       double ih, int64_t a, int64_t b, int64_t c0, int64_t c1, const char *style) {
    State &s = *s_;
    Matrix part; // logical to logical: the destination's rows [a, b)
    part.d = double(b - a) / double(c1 - c0);
    part.f = pl.y + pl.h * double(a - c0) / double(c1 - c0) - pl.y * part.d;
    const Matrix m = s.m.After(part);
    if (!uri.empty()) {
        PlaceImage(uri, iw, ih, pl, m, rop);
        return;
    }
    if (rop == kDstNop) return;
    std::string d;
    const double x0 = pl.x, y0 = pl.y, x1 = x0 + double(pl.w), y1 = y0 + double(pl.h);
    for (const Point q : {m.Apply(x0, y0), m.Apply(x1, y0), m.Apply(x1, y1), m.Apply(x0, y1)}) {
        d += d.empty() ? 'M' : 'L';
        AppendNumber(d, q.x);
        d += ' ';
        AppendNumber(d, q.y);
    }
    d += 'Z';
    s.FlushLine();
    s.EmitPath(d, style);
    stats_.elements++;
}

// A bitmap whose bits end before its last row: the rows they hold where
// they belong, and the rest of the picture white, the usual look of a
// picture that was cut off, without decoding rows that have no bits.
void SvgSink::DrawCutImage(const DecodedDib &dib, const ImageInfo &crop, const ImagePlacement &pl,
                           uint32_t rop) {
    const int64_t left = crop.cropLeft, right = crop.cropRight;
    const int64_t top = crop.cropTop, bottom = crop.cropBottom;
    const int64_t c0 = top, c1 = int64_t(dib.fullHeight) - bottom;
    const int64_t width = int64_t(dib.image.width) - left - right;
    if (c1 <= c0 || width <= 0) {
        stats_.imagesFailed++;
        return;
    }
    const int64_t h0 = std::max<int64_t>(c0, dib.firstRow),
                  h1 = std::min<int64_t>(c1, int64_t(dib.firstRow) + dib.image.height);
    const char *white = "fill=\"#FFFFFF\"";
    if (h1 > h0) {
        const RgbaImage part = Crop(dib.image, left, h0 - dib.firstRow, width, h1 - h0);
        if (part.width != 0)
            DrawRows(pl, rop, s_->PngUri(part, !dib.hasAlpha), part.width, part.height, h0, h1, c0,
                     c1, white);
        if (h0 > c0) DrawRows(pl, rop, {}, 0, 0, c0, h0, c0, c1, white);
        if (c1 > h1) DrawRows(pl, rop, {}, 0, 0, h1, c1, c0, c1, white);
    } else {
        DrawRows(pl, rop, {}, 0, 0, c0, c1, c0, c1, white);
    }
}

bool SvgSink::PlaceImage(const std::string &uri, double iw, double ih, const ImagePlacement &pl,
                         const Matrix &m, uint32_t rop, bool blocky) {
    State &s = *s_;
    // The picture fills its destination through the transform, so a
    // destination whose sign differs from the mapping's comes out mirrored
    // (the flips of the image description).
    const double x = pl.x, y = pl.y;
    const Point d0 = m.Apply(x, y), d1 = m.Apply(x + double(pl.w), y),
                d2 = m.Apply(x, y + double(pl.h));
    Matrix t;
    t.a = (d1.x - d0.x) / iw;
    t.b = (d1.y - d0.y) / iw;
    t.c = (d2.x - d0.x) / ih;
    t.d = (d2.y - d0.y) / ih;
    t.e = d0.x;
    t.f = d0.y;
    if (t.Determinant() == 0 || rop == kDstNop) return false;
    std::vector<State::DefinedImage> &same = s.imageIds[std::hash<std::string>{}(uri)];
    std::string id;
    for (const State::DefinedImage &d : same)
        if (d.uriLength == uri.size() && s.defs.compare(d.uriAt, d.uriLength, uri) == 0) id = d.id;
    if (id.empty()) {
        id = s.NewId("i");
        s.defs += "<image id=\"" + id + "\" width=\"" + Number(iw) + "\" height=\"" + Number(ih) +
                  "\" preserveAspectRatio=\"none\"" +
                  (blocky ? " image-rendering=\"optimizeSpeed\"" : "") + " xlink:href=\"";
        same.push_back({s.defs.size(), uri.size(), id});
        s.defs += uri;
        s.defs += "\"/>\n";
    }
    // Raster operations with an SVG blend: and, or, exclusive or.
    const char *blend = rop == kSrcAnd      ? "multiply"
                        : rop == kSrcPaint  ? "lighten"
                        : rop == kSrcInvert ? "difference"
                                            : nullptr;
    s.FlushLine();
    std::string open = "<use xlink:href=\"#" + id + "\" transform=\"";
    auto num = [&](double v) {
        // Scale factors need more than two decimals.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", std::fabs(v) < 1e-9 ? 0.0 : v);
        open += buf;
    };
    open += "matrix(";
    num(t.a), open += ' ', num(t.b), open += ' ', num(t.c), open += ' ', num(t.d), open += ' ';
    AppendNumber(open, t.e);
    open += ' ';
    AppendNumber(open, t.f);
    open += ")\"";
    std::string style;
    if (blend != nullptr) {
        style = std::string("style=\"mix-blend-mode:") + blend + '"';
        s.usedBlend = true;
    }
    s.Emit({open}, {"/>"}, style);
    stats_.elements++;
    return true;
}

} // namespace emfhost::svg
