// The renderer's paint: raster operations, pens and their dashes, brushes
// with their hatches, patterns and gradients, and the drawing of one figure
// with them.
#include <bit>

#include "emfhost/svg_state.h"

namespace emfhost::svg {

// Turns the current pen, brush and raster operation into SVG attributes and emits one figure's
// path with them. Draw drives it: FillAttrs gives the fill and may append a pattern or gradient to
// defs, StrokeAttrs gives the pen's text, and ApplyRop changes a colour or names a blend mode.
// Pattern ids are remembered in patternIds, so a brush selected again reuses its tile, while a
// gradient is written anew for each figure. Widths, pixel dashes and pattern tiles scale by
// minStroke, which SetGraphicHeader works out, so the header has to come before the drawing.
SvgSink::State::Rop SvgSink::State::ApplyRop(uint32_t *color, const char **blend) const {
    *blend = nullptr;
    switch (rop2) {
    case kR2Black: *color = 0; break;
    case kR2White: *color = kWhite; break;
    // The complement also sets the bits above the three colour bytes; the mask clears them again.
    case kR2NotCopyPen: *color = ~*color & kWhite; break;
    // The difference between white and the page is the inverted page: a channel of 48 becomes 255
    // - 48 = 207. The pen's own colour plays no part.
    case kR2Not:
        *color = kWhite;
        *blend = "difference";
        break;
    // What viewers of these files show: a difference would make the
    // lines vanish on white.
    case kR2XorPen:
    case kR2NotXorPen: break;
    // Multiplying stands in for a bitwise and. The two agree where a channel is 0 or 255: white
    // leaves the page as it is, black gives black.
    case kR2MaskPen: *blend = "multiply"; break;
    case kR2MergePen: *blend = "screen"; break;
    // The page stays as it is, so callers return without emitting anything.
    case kR2Nop: return Rop::Skip;
    default: break;
    }
    return Rop::Copy;
}

// The thinnest width a stroke may have. Under a transform that shrinks, it follows the scale, the
// square root of the determinant, but only down to 0.4 of minStroke: a determinant of 0.25 gives
// half of minStroke, 0.01 would give a tenth and is held at 0.4, and enlarging leaves it at
// minStroke.
double SvgSink::State::Hairline() const {
    if (fixedRatio) return minStroke;
    // Kept while the scale stays: every element's pen asks.
    const double det = m.Determinant();
    // Compared as bits, because a determinant that is not a number never equals itself as a double
    // and would be worked out again on each call.
    if (std::bit_cast<uint64_t>(det) == hairlineDet && minStroke == hairlineMin) return hairline;
    const double unit = std::sqrt(std::fabs(det));
    // A scale that is not finite counts as 1; clamp alone would let a NaN through into the width.
    hairline = minStroke * std::clamp(std::isfinite(unit) ? unit : 1.0, 0.4, 1.0);
    hairlineDet = std::bit_cast<uint64_t>(det);
    hairlineMin = minStroke;
    return hairline;
}

// The width is taken without its sign and raised to Hairline when thinner, so a pen of width 0
// still shows.
double SvgSink::State::PenWidth() const {
    double w = std::fabs(double(pen.widthX));
    if (fixedRatio) w *= res.x;
    const double thinnest = Hairline();
    return w < thinnest ? thinnest : w;
}

// The reference points into one of two slots that later calls overwrite, so callers copy or append
// the text at once.
const std::string &SvgSink::State::StrokeAttrs(uint32_t color, bool dashed) {
    const double w = PenWidth();
    const StrokeKey key{true, color, pen.style, penGeometry, dashed, w, minStroke};
    for (const StrokeText &t : strokeTexts)
        if (t.key == key) return t.text;
    // The slots take turns. A dashed pen on an opaque background needs two texts for each figure,
    // the solid line beneath and the dashes, and both can stay known for the next figure.
    StrokeText &t = strokeTexts[strokeNext];
    strokeNext ^= 1;
    t.key = key;
    std::string &s = t.text;
    s = "stroke=\"";
    Hex(s, color);
    s += '"';
    // Width 1 is SVG's own default and needs no attribute.
    if (w != 1) {
        s += " stroke-width=\"";
        AppendNumber(s, w);
        s += '"';
    }
    if (dashed) {
        // Thin pens dash in pixels, wide ones in widths.
        static const double kThin[][6] = {
            {18, 6, 0, 0, 0, 0}, {3, 3, 0, 0, 0, 0}, {9, 6, 3, 6, 0, 0}, {9, 3, 3, 3, 3, 3}};
        static const double kWide[][6] = {
            {3, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {3, 1, 1, 1, 0, 0}, {3, 1, 1, 1, 1, 1}};
        static const int kCount[] = {2, 2, 4, 6};
        // The tables hold rows for styles 1 to 4 only, so dashed may be true for no other style.
        const int k = int(pen.style) - 1;
        // With minStroke 1, style 1 at width 5 is wide and gives dashes of 15 and gaps of 5; at
        // width 1 it gives 18 and 6.
        const bool wide = w > minStroke;
        s += " stroke-dasharray=\"";
        for (int i = 0; i < kCount[k]; ++i) {
            if (i) s += ' ';
            AppendNumber(s, wide ? kWide[k][i] * w : kThin[k][i] * minStroke);
        }
        s += '"';
    }
    // A pen's own dashes: a geometric pen's in the units of its width, with
    // its own ends; a cosmetic pen's in pixels, ending flat.
    const bool ownDashes = !dashed && pen.style == 0 && penDashes.count != 0;
    const bool pixelDashes = ownDashes && penDashes.units == PEN_DASH_DEVICE;
    if (ownDashes) {
        s += " stroke-dasharray=\"";
        for (uint32_t i = 0; i < penDashes.count; ++i) {
            if (i) s += ' ';
            AppendNumber(s, pixelDashes ? penDashes.length[i] * minStroke
                                        : double(penDashes.length[i]));
        }
        s += '"';
    }
    // The document's default is round ends and joins.  Dashes end flat
    // unless the pen's ends are square.
    const uint32_t cap = penGeometry & LINE_CAP_MASK, join = penGeometry & LINE_JOIN_MASK;
    if (cap == LINE_CAP_SQUARE && !pixelDashes)
        s += " stroke-linecap=\"square\"";
    else if (dashed || pixelDashes || cap == LINE_CAP_FLAT)
        s += " stroke-linecap=\"butt\"";
    if (join == LINE_JOIN_BEVEL) s += " stroke-linejoin=\"bevel\"";
    if (join == LINE_JOIN_MITER) {
        s += " stroke-linejoin=\"miter\"";
        // The document's default is the drawing model's, 10.
        if (miterLimit != MITER_LIMIT_DEFAULT && miterLimit >= MITER_LIMIT_MIN) {
            s += " stroke-miterlimit=\"";
            // The limit is held in thousandths: 2500 is written as 2.5.
            AppendNumber(s, miterLimit / 1000.0);
            s += '"';
        }
    }
    return s;
}

// Places a tile at the brush origin and makes one tile pixel minStroke units wide. The scale also
// applies to x and y, so the origin is divided by it first: 12 at a scale of 4 is written as 3 and
// lands on 12 again.
std::string SvgSink::State::PatternFrame() const {
    const double k = minStroke;
    std::string f =
        " x=\"" + Number(brushOrigin.x / k) + "\" y=\"" + Number(brushOrigin.y / k) + '"';
    if (k != 1) f += " patternTransform=\"scale(" + Number(k) + ")\"";
    return f;
}

std::string SvgSink::State::HatchPattern(uint32_t hatch, uint32_t color) {
    const bool opaque = bkMode == kBkOpaque;
    std::string key = "h";
    key += std::to_string(hatch);
    key += Hex(color);
    // With a transparent background the tile does not contain bkColor, so a dash stands in the key
    // and a change of that colour still finds the same tile.
    key += opaque ? Hex(bkColor) : std::string("-");
    key += Number(brushOrigin.x);
    key += ',';
    key += Number(brushOrigin.y);
    auto it = patternIds.find(key);
    if (it != patternIds.end()) return it->second;
    const std::string id = NewId("h");
    std::string p = "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\"" + PatternFrame() +
                    " width=\"8\" height=\"8\">";
    if (opaque) p += "<rect width=\"8\" height=\"8\" fill=\"" + Hex(bkColor) + "\"/>";
    const std::string c = Hex(color);
    auto rect = [&](const char *xywh) {
        p += std::string("<rect ") + xywh + " fill=\"" + c + "\"/>";
    };
    // The tile cuts off what lies outside it, so besides the long diagonal two short strokes cross
    // the other two corners. They supply the parts of the neighbouring tiles' lines that reach
    // into this one; without them the hatch would look notched where tiles meet.
    auto diag = [&](bool down) {
        p += std::string("<path d=\"") +
             (down ? "M-1 -1L9 9M-1 7L1 9M7 -1L9 1" : "M-1 9L9 -1M-1 1L1 -1M7 9L9 7") +
             "\" stroke=\"" + c + "\" stroke-linecap=\"square\"/>";
    };
    switch (hatch) {
    case 0: rect("y=\"4\" width=\"8\" height=\"1\""); break;
    case 1: rect("x=\"4\" width=\"1\" height=\"8\""); break;
    case 2: diag(true); break;
    case 3: diag(false); break;
    case 4:
        rect("y=\"4\" width=\"8\" height=\"1\"");
        rect("x=\"4\" width=\"1\" height=\"8\"");
        break;
    // Any number above 4 gets both diagonals.
    default:
        diag(true);
        diag(false);
        break;
    }
    p += "</pattern>\n";
    defs += p;
    patternIds.emplace(key, id);
    return id;
}

// A known key returns its id without a look at the picture, so the caller must put into the key
// whatever changes the pixels, and the brush origin too.
std::string SvgSink::State::ImagePattern(const std::string &key, const RgbaImage &img,
                                         bool opaque) {
    auto it = patternIds.find(key);
    if (it != patternIds.end()) return it->second;
    const std::string id = NewId("p");
    const std::vector<uint8_t> png = EncodePng(img, opaque);
    defs += "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\"" + PatternFrame() +
            " width=\"" + std::to_string(img.width) + "\" height=\"" + std::to_string(img.height) +
            "\"><image width=\"" + std::to_string(img.width) + "\" height=\"" +
            std::to_string(img.height) +
            "\" image-rendering=\"optimizeSpeed\" preserveAspectRatio=\"none\" xlink:href=\"" +
            DataUri("image/png", png) + "\"/></pattern>\n";
    patternIds.emplace(key, id);
    return id;
}

// An unknown bitmap gives an empty id, for which FillAttrs puts the brush's plain colour. Set bits
// take bkColor whatever the background mode, so both colours are part of the key.
std::string SvgSink::State::MonoPattern(uint32_t id, uint32_t fg) {
    auto it = monoBitmaps.find(id);
    if (it == monoBitmaps.end()) return {};
    const PatternBitmapDesc &d = it->second;
    const std::string key = "mono" + std::to_string(id) + Hex(fg) + Hex(bkColor) +
                            Number(brushOrigin.x) + ',' + Number(brushOrigin.y);
    RgbaImage img;
    img.width = img.height = 8;
    img.pixels.resize(8 * 8 * 4);
    for (uint32_t y = 0; y < 8; ++y) {
        const uint32_t bits = d.rows[y] & 0xFF; // the row's first byte: 8 pixels
        // The highest bit is the leftmost pixel: a row of 0x80 has the background at x = 0 and the
        // foreground in the other seven.
        for (uint32_t x = 0; x < 8; ++x) {
            // A clear bit shows the foreground, a set bit the background.
            const uint32_t c = (bits >> (7 - x)) & 1 ? bkColor : fg;
            uint8_t *px = img.Row(y) + 4 * x;
            // Red is the lowest byte of the colour, so the bytes go out in RGBA order from the
            // bottom up.
            px[0] = uint8_t(c), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c >> 16), px[3] = 255;
        }
    }
    return ImagePattern(key, img, true);
}

// Goes from the brush's number to its source and keys the pattern by the source, so brushes with
// the same picture share it.
std::string SvgSink::State::BitmapPattern(uint32_t number) {
    auto it = patterns.find(number);
    if (it == patterns.end() || !it->second.ok) return {};
    auto src = patternSources.find(it->second.source);
    if (src == patternSources.end() || !src->second.ok) return {};
    PatternSource &ps = src->second;
    const std::string key = "bmp" + std::to_string(it->second.source) + '@' +
                            Number(brushOrigin.x) + ',' + Number(brushOrigin.y);
    auto known = patternIds.find(key);
    if (known != patternIds.end()) return known->second;
    const std::string w = std::to_string(ps.width), h = std::to_string(ps.height);
    // The picture is written to defs once; a pattern for another brush origin only refers to it,
    // which spares a second copy of the data.
    if (ps.defId.empty()) {
        ps.defId = NewId("i");
        defs += "<image id=\"" + ps.defId + "\" width=\"" + w + "\" height=\"" + h +
                "\" image-rendering=\"optimizeSpeed\" preserveAspectRatio=\"none\" "
                "xlink:href=\"" +
                ps.uri + "\"/>\n";
        // Swapping with an empty string gives the memory back. From here on defId is the only way
        // to the picture.
        std::string().swap(ps.uri);
    }
    const std::string id = NewId("p");
    defs += "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\"" + PatternFrame() +
            " width=\"" + w + "\" height=\"" + h + "\"><use xlink:href=\"#" + ps.defId +
            "\"/></pattern>\n";
    patternIds.emplace(key, id);
    return id;
}

// Without a box or stops there is no gradient, and FillAttrs falls back to the brush's colour. The
// end points go through the transform because they are given in user space, like the path's own
// points.
std::string SvgSink::State::Gradient(const EmfRect *box) {
    if (box == nullptr || gradientStops.empty()) return {};
    const double l = box->left, t = box->top, r = box->right, b = box->bottom;
    Point p0, p1;
    // Brings negative angles into 0 to 359: -90 becomes 270.
    const int32_t angle = ((gradientAngle % 360) + 360) % 360;
    if (angle == GRADIENT_ANGLE_RECT_H) {
        p0 = m.Apply(l, (t + b) / 2), p1 = m.Apply(r, (t + b) / 2);
    } else if (angle == GRADIENT_ANGLE_RECT_V) {
        p0 = m.Apply((l + r) / 2, t), p1 = m.Apply((l + r) / 2, b);
    } else {
        // The first colour lies on the side the angle points to (y down).
        const double a = angle * kPi / 180, cx = (l + r) / 2, cy = (t + b) / 2;
        // For a box of 200 by 100 at 45 degrees, hx is about 70.7 and hy about 35.4, so the first
        // colour starts right of and below the centre. Taking the sizes without sign keeps the
        // direction when the edges come swapped.
        const double hx = std::fabs(r - l) / 2 * std::cos(a),
                     hy = std::fabs(b - t) / 2 * std::sin(a);
        p0 = m.Apply(cx + hx, cy + hy), p1 = m.Apply(cx - hx, cy - hy);
    }
    const std::string id = NewId("g");
    std::string g = "<linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"" +
                    Number(p0.x) + "\" y1=\"" + Number(p0.y) + "\" x2=\"" + Number(p1.x) +
                    "\" y2=\"" + Number(p1.y) + "\">";
    for (const auto &[pos, color] : gradientStops) {
        const int32_t pc = std::clamp(pos, 0, 100);
        g += "<stop offset=\"" + std::to_string(pc) + "%\" stop-color=\"" + Hex(color) + "\"/>";
    }
    g += "</linearGradient>\n";
    defs += g;
    return id;
}

// An empty result means no fill. When isSolid is set, the returned word is only a sign that there
// is one: Draw writes the attribute itself, after the raster operation has changed the colour.
// Otherwise the result is the complete attribute, and solid is left alone.
std::string SvgSink::State::FillAttrs(const EmfRect *box, uint32_t *solid, bool *isSolid) {
    *isSolid = false;
    std::string id;
    switch (brush.style) {
    case BRUSH_NULL: return {};
    case BRUSH_SOLID:
        *solid = brush.color;
        *isSolid = true;
        return "fill";
    case BRUSH_HATCHED: id = HatchPattern(brush.hatchOrId, brush.color); break;
    case BRUSH_MONO_PATTERN: id = MonoPattern(brush.hatchOrId, brush.color); break;
    case BRUSH_BITMAP_PATTERN: id = BitmapPattern(brush.hatchOrId); break;
    case BRUSH_GRADIENT: id = Gradient(box); break;
    default: break;
    }
    if (id.empty()) {
        // A pattern that cannot be shown: its colour stands in for it.
        *solid = brush.color;
        *isSolid = true;
        return "fill";
    }
    return "fill=\"url(#" + id + ")\"";
}

void SvgSink::State::Draw(const std::string &d, bool fillable, bool strokeable,
                          const EmfRect *box) {
    if (d.empty()) return;
    // Line-tos still being gathered were drawn earlier and must come out beneath this figure.
    FlushLine();
    uint32_t fillColor = 0;
    bool solidFill = false;
    const std::string fill = fillable ? FillAttrs(box, &fillColor, &solidFill) : std::string();
    const bool stroke = strokeable && PenVisible();
    if (fill.empty() && !stroke) return;
    const char *blendFill = nullptr, *blendStroke = nullptr;
    uint32_t strokeColor = pen.color;
    if (ApplyRop(&strokeColor, &blendStroke) == Rop::Skip) return;
    std::string &style = drawStyle;
    style.clear();
    if (solidFill) {
        // The result can be ignored: a skipping operation has already returned above.
        ApplyRop(&fillColor, &blendFill);
        style += "fill=\"";
        Hex(style, fillColor);
        style += '"';
    } else if (!fill.empty()) {
        // Called for the blend mode alone; the pattern or gradient brings its own colours.
        ApplyRop(&fillColor, &blendFill);
        style += fill;
    }
    // One element takes one blend mode. It depends on rop2 alone, so fill and stroke would name
    // the same.
    const char *blend = stroke ? blendStroke : blendFill;
    const size_t fillLength = style.size();
    if (fillMode && fillMode != kFillAlternate && fillLength != 0)
        style += " fill-rule=\"nonzero\"";
    if (stroke) {
        if (PenDashed() && bkMode == kBkOpaque) {
            // The gaps of a styled line show the background colour.
            std::string &under = drawUnder;
            under.assign(style, 0, fillLength);
            if (!under.empty()) under += ' ';
            under += StrokeAttrs(bkColor, false);
            EmitPath(d, under);
            style.clear();
        }
        if (!style.empty()) style += ' ';
        style += StrokeAttrs(strokeColor, PenDashed());
    }
    if (blend != nullptr) {
        style += " style=\"mix-blend-mode:";
        style += blend;
        style += '"';
        usedBlend = true;
    }
    EmitPath(d, style);
}

// Moves the edges in by half the pen's width, so that the stroke's outer side falls on the box.
// This needs a transform without rotation or shear and with scales other than zero, since the
// width is divided by them; otherwise the box is returned unchanged.
EmfRect SvgSink::State::InsideFrame(EmfRect box) const {
    if (pen.style != kPenInsideFrame || m.b != 0 || m.c != 0 || m.a == 0 || m.d == 0) return box;
    const double w = PenWidth() / 2;
    // Back to logical units: a width of 6 at a scale of 2 gives 3 / 2 = 1.5, rounded to 2.
    const int32_t ix = int32_t(std::lround(w / std::fabs(m.a)));
    const int32_t iy = int32_t(std::lround(w / std::fabs(m.d)));
    auto shrink = [](int32_t &lo, int32_t &hi, int32_t by) {
        // Edges may come swapped; the sign makes both steps lead inwards, so 100 and 0 moved by 3
        // become 97 and 3.
        const int32_t s = lo <= hi ? 1 : -1;
        if (int64_t(hi) - lo > 2 * int64_t(by) * s || int64_t(lo) - hi > 2 * int64_t(by)) {
            lo += s * by;
            hi -= s * by;
        }
    };
    shrink(box.left, box.right, ix);
    shrink(box.top, box.bottom, iy);
    return box;
}

} // namespace emfhost::svg
