// The renderer's text: the font and character set the module announces,
// the characters of a run with their advances, and the run drawn as one
// <text> with a position per character.
#include <strings.h>

#include <span>

#include "emfhost/svg_state.h"

namespace emfhost::svg {

void SvgSink::SetFontFace(uint32_t familyClass, const char *face) {
    State &s = *s_;
    s.familyClass = familyClass;
    s.face = face != nullptr ? std::string(face, strnlen(face, 32)) : std::string();
    s.decoder.SetFace(s.face);
}

void SvgSink::SetCharSet(uint32_t id) { s_->decoder.SetCharSet(id); }

void SvgSink::SetTextProperty(uint32_t property, uint32_t value, uint32_t second, uint32_t) {
    State &s = *s_;
    if (property == SOTEXT_HEIGHT) {
        s.fontHeight = value;
        return;
    }
    if (property != SOTEXT_ATTRIBUTE) return;
    const bool on = second != 0;
    switch (value) {
    case SOATTR_BOLD: s.bold = on; break;
    case SOATTR_ITALIC: s.italic = on; break;
    case SOATTR_UNDERLINE: s.underline = on; break;
    case SOATTR_STRIKEOUT: s.strike = on; break;
    default: break;
    }
}

void SvgSink::PutChar(uint32_t ch) {
    State &s = *s_;
    if (!s.inText) return;
    const uint32_t cp = s.decoder.Decode(ch);
    if (cp != 0) s.AddGlyph({cp});
}

void SvgSink::PutSpecialChar(uint32_t kind) {
    State &s = *s_;
    if (!s.inText) return;
    // A tab shows as a space; line breaks draw nothing, but each still
    // takes its advance.
    if (kind == SOCHAR_TAB) s.AddGlyph({' '});
    if (kind == SOCHAR_LINE_BREAK) s.AddGlyph({0});
}

namespace {

// The family of a class, then its generic name.  Consumers resolve the
// generic names differently (one asks the font configuration, another
// keeps its own defaults), so each list names a family first: the metric
// twins of the faces GDI falls back on for the class.
struct ClassFamily {
    const char *family, *generic;
};

ClassFamily FamilyOfClass(uint32_t familyClass) {
    switch (familyClass) {
    case FONT_CLASS_ROMAN: return {"Liberation Serif", "serif"};
    case FONT_CLASS_MODERN: return {"Liberation Mono", "monospace"};
    case FONT_CLASS_SCRIPT: return {"Liberation Serif", "cursive"};
    case FONT_CLASS_DECORATIVE: return {"Liberation Sans", "fantasy"};
    default: return {"Liberation Sans", "sans-serif"};
    }
}

// The face that Linux systems commonly have with the same metrics as a
// common Windows face, so that text keeps the width its author saw; null
// for faces without one.
const char *MetricTwin(const std::string &face) {
    static const struct {
        const char *face, *twin;
    } kTwins[] = {
        {"arial", "Liberation Sans"},
        {"helvetica", "Liberation Sans"},
        {"times new roman", "Liberation Serif"},
        {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"},
        {"courier", "Liberation Mono"},
        {"calibri", "Carlito"},
        {"cambria", "Caladea"},
    };
    for (const auto &t : kTwins)
        if (strcasecmp(face.c_str(), t.face) == 0) return t.twin;
    return nullptr;
}

// A placed character's text: escaped, a no-break space for a space that
// must keep its place, and the text presentation after signs that would
// otherwise show as pictures.
inline char *WriteGlyph(char *p, uint32_t cp, bool advances) {
    // Printable ASCII but & < > ", by their bit.
    static constexpr uint64_t kPlain[2] = {
        ~uint64_t(0) << 33 &
            ~(uint64_t(1) << '&' | uint64_t(1) << '<' | uint64_t(1) << '>' | uint64_t(1) << '"'),
        ~uint64_t(0) >> 1};
    if (advances && cp == ' ') cp = 0xA0;
    if (cp < 128 && (kPlain[cp >> 6] >> (cp & 63) & 1) != 0) {
        *p = char(cp); // plain ASCII: nothing to escape
        return p + 1;
    }
    p = WriteXmlChar(p, cp);
    if (cp >= kFirstEmojiPresentation && EmojiByDefault(cp)) p = WriteXmlChar(p, kTextPresentation);
    return p;
}

// The characters after the first of a run placed in quarters by `axis`,
// each on a <tspan> of its own; `run` is the advances before them.  (Out
// of line: in the renderer's longest function its variables lived on the
// stack.)
[[gnu::noinline]] char *WritePlacedGlyphs(char *p, const Glyph *g, const Glyph *end, int64_t run,
                                          const QuarterAxis &axis, bool dropSpaces) {
    for (; g != end; ++g) {
        const int64_t here = run;
        run += g->advance;
        if (g->cp == 0 || (dropSpaces && g->cp == ' ')) continue;
        std::memcpy(p, "<tspan x=\"", 10);
        p = WriteQuarters(p + 10, axis.Quarters(here));
        *p++ = '"', *p++ = '>';
        p = WriteGlyph(p, g->cp, true);
        std::memcpy(p, "</tspan>", 8);
        p += 8;
    }
    return p;
}

// The axis of x = offset + start + scale * (advances so far) in quarters,
// when every term and partial sum is a whole number of quarters small
// enough for the doubles to hold it exactly: then the integers give the
// very text of the doubles.  `advanceSum` bounds the sum of the advances'
// sizes.
bool QuarterAdvances(double scale, double offset, double start, uint64_t advanceSum,
                     QuarterAxis *axis) {
    if (!axis->Set(scale, offset)) return false;
    const double start4 = start * 4;
    constexpr double kLimit = 70368744177664.0; // 2^46
    if (!(std::fabs(start4) <= kLimit) || start4 != std::trunc(start4)) return false;
    const uint64_t perUnit = uint64_t(axis->scale < 0 ? -axis->scale : axis->scale);
    if (perUnit != 0 && advanceSum > (uint64_t(1) << 46) / perUnit) return false;
    axis->offset += int64_t(start4);
    return true;
}
// The presentation attributes of a run of text.
void TextStyle(std::string &style, const TextStyleKey &key, const std::string &faceName) {
    style = "fill=\"";
    Hex(style, key.color);
    style += "\" font-family=\"";
    std::string face;
    if (!key.mapped)
        for (char c : faceName)
            if (c != '\'' && c != '"' && c != '&' && c != '<' && c != '>') face += c;
    if (!face.empty()) {
        style += '\'';
        AppendEscaped(style, face);
        style += "', ";
    }
    if (key.mapped) {
        // Signs mapped to Unicode: the fonts with the most of them, named
        // in the same order for every consumer so that each picks the same
        // one for every sign.
        style += strcasecmp(faceName.c_str(), "symbol") == 0
                     ? "'Liberation Serif', 'DejaVu Serif', 'Symbola', serif"
                     : "'DejaVu Sans', 'Symbola', sans-serif";
    } else {
        const char *twin = MetricTwin(face);
        const ClassFamily cls = FamilyOfClass(key.familyClass);
        if (twin != nullptr) {
            style += '\'';
            style += twin;
            style += "', ";
        }
        if (twin == nullptr || std::strcmp(twin, cls.family) != 0) {
            style += '\'';
            style += cls.family;
            style += "', ";
        }
        style += cls.generic;
    }
    style += "\" font-size=\"";
    AppendNumber(style, key.size);
    style += '"';
    if (key.bold) style += " font-weight=\"bold\"";
    if (key.italic) style += " font-style=\"italic\"";
    if (key.underline || key.strike) {
        style += " text-decoration=\"";
        if (key.underline) style += "underline";
        if (key.underline && key.strike) style += ' ';
        if (key.strike) style += "line-through";
        style += '"';
    }
    if (!key.advances && key.hAlign == TA_CENTER) style += " text-anchor=\"middle\"";
    if (!key.advances && key.hAlign == TA_RIGHT) style += " text-anchor=\"end\"";
}

} // namespace

void SvgSink::DrawText() {
    State &s = *s_;
    const std::span<const Glyph> glyphs(s.glyphs.data(), s.glyphCount);
    bool visible = false, advances = true;
    uint64_t advanceSum = 0; // of their sizes
    for (const Glyph &g : glyphs) {
        visible |= g.cp != 0 && g.cp != ' ';
        advances &= g.hasAdvance;
        advanceSum += uint64_t(g.advance < 0 ? -int64_t(g.advance) : int64_t(g.advance));
    }
    if (!visible && s.bkMode != kBkOpaque) return;
    if (glyphs.empty()) return;
    s.FlushLine();

    const Matrix &m = s.m;
    const Point o = m.Apply(s.textOrigin);
    const Point ex = m.ApplyVector(1, 0), ey = m.ApplyVector(0, 1);
    // (hypot of a side and 0 is the side's size: no call for the common
    // mapping without cross terms)
    const double vScale = ey.x == 0 ? std::fabs(ey.y) : std::hypot(ey.x, ey.y);
    // Advances run along the baseline, so they scale as the baseline does:
    // by the y scale for text turned upright, not the x scale.
    double hScale = ex.y == 0 ? std::fabs(ex.x) : std::hypot(ex.x, ex.y);
    // Text drawn under a world transform (graphics mode 2) arrives with its
    // height already multiplied by the world's y scale, taken as unsigned
    // 16-bit halves; the transform scales it once more, so that factor is
    // taken back out here.
    double height = s.fontHeight;
    const uint32_t wNum = s.worldScaleY >> 16, wDen = s.worldScaleY & 0xFFFF;
    if (wNum != 0 && wDen != 0) height = height * wDen / wNum;
    double size = height != 0 ? height * vScale : 12;
    if (!std::isfinite(size) || size <= 0) size = 12;
    // The font's orientation turns the baseline counter-clockwise in
    // logical space, so a mapping whose y axis points up turns it the other
    // way on the page.  Unrotated glyphs stay upright where the mapping
    // mirrors x.
    double angle = 0; // along x, and where the mapping mirrors x
    if (!(ex.y == 0 && (ex.x > 0 || ex.x < 0))) angle = std::atan2(ex.y, ex.x) * 180 / kPi;
    if (ex.x < 0 && std::fabs(ex.y) < 1e-9) angle = 0;
    if (s.textAngle != 0) {
        const double t = s.textAngle / 10 * kPi / 180;
        const Point dir = m.ApplyVector(std::cos(t), -std::sin(t));
        angle = std::atan2(dir.y, dir.x) * 180 / kPi;
        hScale = std::hypot(dir.x, dir.y);
    }
    angle = std::fmod(angle, 360);
    if (std::fabs(angle) < 1e-6) angle = 0;

    const uint32_t align = s.rotated ? s.rotatedAlign : s.textAlign;
    const uint32_t hAlign = align & TA_HORIZONTAL_MASK;
    const uint32_t vAlign = align & TA_VERTICAL_MASK;
    const double baseY = vAlign == TA_BASELINE ? 0
                         : vAlign == TA_BOTTOM ? -kDescent * size
                                               : kAscent * size;

    // Spaces draw nothing, so placed characters leave them out, unless a
    // line through the run must cross them.
    const bool dropSpaces = advances && !s.underline && !s.strike;
    double total = 0;
    for (const Glyph &g : glyphs)
        total += advances ? g.advance * hScale : size * 0.5;
    double start = 0;
    if (advances) start = hAlign == TA_CENTER ? -total / 2 : hAlign == TA_RIGHT ? -total : 0;
    const double width = std::fabs(total);
    const double boxStart = advances              ? std::min(start, start + total)
                            : hAlign == TA_CENTER ? -width / 2
                            : hAlign == TA_RIGHT  ? -width
                                                  : 0;

    // In the text's own frame: x along the baseline, y down from it.
    auto place = [&](double lx, double ly) {
        if (angle == 0) return Point{o.x + lx, o.y + ly};
        return Point{lx, ly};
    };
    std::string frame;
    if (angle != 0) {
        frame = " transform=\"translate(" + Number(o.x) + ' ' + Number(o.y) + ") rotate(" +
                Number(angle) + ")\"";
    }
    std::string &open = s.textOpen, &style = s.textStyle;
    if (s.bkMode == kBkOpaque) {
        const Point b0 = place(boxStart, baseY - kAscent * size);
        open = "<rect";
        open += frame;
        char box[4 * (kNumberChars + 12)], *q = box;
        auto put = [&q](std::string_view name, double v) {
            std::memcpy(q, name.data(), name.size());
            q = WriteNumber(q + name.size(), v);
        };
        put(" x=\"", b0.x);
        put("\" y=\"", b0.y);
        put("\" width=\"", width);
        put("\" height=\"", (kAscent + kDescent) * size);
        *q++ = '"';
        open.append(box, size_t(q - box));
        style = "fill=\"";
        Hex(style, s.bkColor);
        style += '"';
        s.Emit({open}, {"/>"}, style);
    }
    if (!visible) return;

    // One position per character, each on a <tspan> but the first: many
    // consumers honour only the first value of an x list.
    // The characters are written straight into a buffer with room for the
    // longest form of each (per-character string growth was most of the
    // cost of text).  It keeps the size of the longest run so far, so that
    // it is not cleared again for every run.
    std::string &text = s.textChars;
    static constexpr size_t kTspanMax =
        sizeof "<tspan x=\"\">" - 1 + kNumberChars + 2 * kXmlCharMax + sizeof "</tspan>" - 1;
    if (text.size() < glyphs.size() * kTspanMax) text.resize(glyphs.size() * kTspanMax);
    char *p = text.data();
    open = "<text";
    open += frame;
    // Browsers round the baseline of text that runs along a pixel row or
    // column to a whole pixel (a line a third of a pixel lower drops a whole
    // one), where others place it where it is.  Glyphs each turned by a
    // tenth of a degree about their own origin, which nobody can see, no
    // longer run along the pixels, and keep their place in every consumer.
    if (angle == 0 || std::fabs(std::remainder(angle, 90)) < 1e-6) open += " rotate=\"0.1\"";
    open += " x=\"";
    size_t at = 0;
    QuarterAxis qx;
    if (advances && angle == 0 && QuarterAdvances(hScale, o.x, start, advanceSum, &qx)) {
        // The common case: each x counted in integers.
        int64_t run = 0; // the advances before this character
        const Glyph *g = glyphs.data(), *const end = g + glyphs.size();
        for (; g != end; ++g) {
            const int64_t here = run;
            run += g->advance;
            if (g->cp == 0 || (dropSpaces && g->cp == ' ')) continue;
            char x[kNumberChars];
            open.append(x, size_t(WriteQuarters(x, qx.Quarters(here)) - x));
            p = WriteGlyph(p, g->cp, true);
            break;
        }
        if (g != end) p = WritePlacedGlyphs(p, g + 1, end, run, qx, dropSpaces);
    } else {
        double run = 0; // the advances before this character, summed as for `total`
        for (const Glyph &g : glyphs) {
            const double here = run;
            if (advances) run += g.advance * hScale;
            if (g.cp == 0 || (dropSpaces && g.cp == ' ')) continue;
            const bool tspan = advances && at != 0;
            if (advances && at == 0) AppendNumber(open, place(start + here, 0).x);
            if (tspan) {
                std::memcpy(p, "<tspan x=\"", 10);
                p = WriteNumber(p + 10, place(start + here, 0).x);
                *p++ = '"', *p++ = '>';
            }
            p = WriteGlyph(p, g.cp, advances);
            if (tspan) {
                std::memcpy(p, "</tspan>", 8);
                p += 8;
            }
            ++at;
        }
    }
    const std::string_view chars(text.data(), size_t(p - text.data()));
    if (!advances) AppendNumber(open, place(0, 0).x);
    open += "\" y=\"";
    AppendNumber(open, place(0, baseY).y);
    open += '"';

    // Signs of a symbol face that came through its table are Unicode, in
    // whichever font has them.  The attributes stay while what they say
    // does: most runs are drawn like the one before.
    const TextStyleKey key{
        true,        s.textColor, s.familyClass,          size,     s.bold, s.italic,
        s.underline, s.strike,    s.decoder.FaceMapped(), advances, hAlign};
    if (!(key == s.textStyleKey) || s.face != s.textStyleFace) {
        TextStyle(s.textFontStyle, key, s.face);
        s.textStyleKey = key;
        s.textStyleFace = s.face;
    }
    s.Emit({open}, {">", chars, "</text>"}, s.textFontStyle);
    stats_.texts++;
    stats_.elements++;
}

} // namespace emfhost::svg
