// The trace sink and its payload decoders.
#include "emfhost/trace_sink.h"
#include "emfhost/trace_format.h"

#include <cstdarg>
#include <cstring>

#include "emfhost/bitmap_reader.h"
#include "emfhost/names.h"
#include "emfhost/trace_geometry.h"
#include "emfhost/trace_images.h"
#include "emfhost/trace_objects.h"

namespace emfhost {

using trace::Appendf;
using trace::Load;

namespace {

// ---- formatting helpers --------------------------------------------------

// COLORREF: six digits, eight when the top byte (palette-relative) is set.
void AppendColor(std::string &out, const char *label, uint32_t c) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += ' ';
    out += label;
    out += "=0x";
    for (int shift = (c >> 24) != 0 ? 28 : 20; shift >= 0; shift -= 4)
        out += kDigits[(c >> shift) & 15];
}

void AppendRatio(std::string &out, const char *label, PackedRatio r) {
    trace::AppendField(out, label, PackedRatioNum(r));
    out += '/';
    trace::AppendUnsigned(out, PackedRatioDen(r));
}

void AppendHex(std::string &out, uint32_t size, const void *payload) {
    Appendf(out, " size=%u", size);
    if (size == 0) return;
    if (payload == nullptr) {
        out += " payload=null";
        return;
    }
    static const char kDigits[] = "0123456789abcdef";
    out += " hex=";
    const auto *p = static_cast<const uint8_t *>(payload);
    for (uint32_t i = 0; i < size; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
}

// ---- payload decoders ----------------------------------------------------
//
// Each appends " field=value ..." for a payload of the size it knows and
// returns false for any other size (the payload is then printed as hex).

using Decoder = bool (*)(std::string &out, uint32_t size, const uint8_t *p);

bool Empty(std::string &, uint32_t size, const uint8_t *) { return size == 0; }

bool DecodeU32(std::string &out, const char *label, uint32_t size, const uint8_t *p) {
    if (size != 4) return false;
    trace::AppendField(out, label, Load<uint32_t>(p));
    return true;
}
bool Value(std::string &out, uint32_t size, const uint8_t *p) {
    return DecodeU32(out, "value", size, p);
}
bool Mode(std::string &out, uint32_t size, const uint8_t *p) {
    return DecodeU32(out, "mode", size, p);
}
bool Rop2(std::string &out, uint32_t size, const uint8_t *p) {
    return DecodeU32(out, "rop2", size, p);
}

bool Color(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != 4) return false;
    AppendColor(out, "color", Load<uint32_t>(p));
    return true;
}

bool Point(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(EmfPoint)) return false;
    const auto pt = Load<EmfPoint>(p);
    trace::AppendPair(out, pt.x, pt.y);
    return true;
}

bool Pen(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(PenAttr)) return false;
    const auto pen = Load<PenAttr>(p);
    trace::AppendField(out, "style", pen.style);
    trace::AppendField(out, "widthX", pen.widthX);
    trace::AppendField(out, "widthY", pen.widthY);
    AppendColor(out, "color", pen.color);
    return true;
}

bool Brush(std::string &out, uint32_t size, const uint8_t *p) {
    if (trace::GradientBrush(out, size, p)) return true;
    if (size != sizeof(BrushAttr)) return false;
    const auto b = Load<BrushAttr>(p);
    trace::AppendField(out, "style", b.style);
    AppendColor(out, "color", b.color);
    trace::AppendField(out, "hatch", b.hatchOrId);
    return true;
}

bool BrushOrigin(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(BrushOriginPayload)) return false;
    const auto b = Load<BrushOriginPayload>(p);
    if (b.size != 12) Appendf(out, " size=%u", b.size);
    Appendf(out, " frame=%dx%d origin=(%d,%d)", b.frameWidth, b.frameHeight, b.x, b.y);
    return true;
}

bool PolyBegin(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(PolyBeginPayload)) return false;
    const auto b = Load<PolyBeginPayload>(p);
    Appendf(out, " kind=%u count=%u", b.kind, b.count);
    return true;
}

bool PolyPoints(std::string &out, uint32_t size, const uint8_t *p) {
    if (size == 0 || size % sizeof(EmfPoint) != 0) return false;
    const uint32_t n = size / uint32_t(sizeof(EmfPoint));
    trace::AppendField(out, "n", n);
    for (uint32_t i = 0; i < n; ++i) {
        const auto pt = Load<EmfPoint>(p + i * sizeof(EmfPoint));
        trace::AppendPair(out, pt.x, pt.y);
    }
    return true;
}

bool PathBegin(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(PathBeginPayload)) return false;
    const auto b = Load<PathBeginPayload>(p);
    if (b.size != sizeof(PathBeginPayload)) Appendf(out, " size=%u", b.size);
    Appendf(out, " bounds=(%d,%d)-(%d,%d)", b.bounds.left, b.bounds.top, b.bounds.right,
            b.bounds.bottom);
    if (b.reserved != 0) Appendf(out, " reserved=%u", b.reserved);
    return true;
}

void AppendTransformBlock(std::string &out, const TransformBlock &t) {
    Appendf(out, " {flags=0x%02X origin=(%d,%d) offset=(%d,%d)", t.flags, t.originX, t.originY,
            t.offsetX, t.offsetY);
    AppendRatio(out, "scaleX", t.scaleX);
    AppendRatio(out, "scaleY", t.scaleY);
    AppendRatio(out, "crossX", t.crossX);
    AppendRatio(out, "crossY", t.crossY);
    if (t.reserved != 0) Appendf(out, " reserved=%u", t.reserved);
    out += '}';
}

bool Transform(std::string &out, uint32_t size, const uint8_t *p) {
    if (size < 4) return false;
    const auto count = Load<uint32_t>(p);
    if (count < 1 || count > 2 || size != TRANSFORM_PAYLOAD_SIZE(count)) return false;
    Appendf(out, " blocks=%u", count);
    for (uint32_t i = 0; i < count; ++i)
        AppendTransformBlock(out, Load<TransformBlock>(p + 4 + i * sizeof(TransformBlock)));
    return true;
}

struct PayloadFormat {
    uint32_t code;
    Decoder decode;
};

// Graphic commands.  A code listed in names.cpp but not here is printed as
// hex until its payload layout is known.
const PayloadFormat kCommandFormats[] = {
    {GOP_PIXEL, trace::Pixel},
    {GOP_FLOOD_FILL, trace::FloodFill},
    {GOP_LINE, trace::Line},
    {GOP_RECTANGLE, trace::Rectangle},
    {GOP_ELLIPSE, trace::Rectangle},
    {GOP_ARC, trace::DecodeArc},
    {GOP_ARC_CLOCKWISE, trace::DecodeArc},
    {GOP_CHORD, trace::DecodeArc},
    {GOP_PIE, trace::DecodeArc},
    {GOP_ROUND_RECT, trace::DecodeRoundRect},
    {GOP_ANGLE_ARC, trace::DecodeAngleArc},
    {GOP_ANGLE_ARC_CLOCKWISE, trace::DecodeAngleArc},
    {GOP_MOVE_TO, Point},
    {GOP_LINE_TO, Point},
    {GOP_PATH_DRAW, trace::DecodePathDraw},
    {GOP_STOCK_PEN, Pen},
    {GOP_TRANSFORM, Transform},
    {GOP_POLY_BEGIN, PolyBegin},
    {GOP_POLY_END, Empty},
    {GOP_POLY_POINTS, PolyPoints},
    {GOP_PATH_BEGIN, PathBegin},
    {GOP_PATH_END, Empty},
    {GOP_CLOSE_FIGURE, Empty},
    {GOP_ROTATION_END, Empty},
    {GOP_TEXT_BEGIN, Empty},
    {GOP_TEXT_END, Empty},
    {GOP_TEXT_ORIGIN, DecodeTextOrigin},
    {GOP_ROTATION_BEGIN, DecodeRotationBegin},
};

// Graphic attributes.
const PayloadFormat kAttrFormats[] = {
    {GAT_PEN, Pen},
    {GAT_BRUSH, Brush},
    {GAT_POLY_FILL_MODE, Mode},
    {GAT_ROP2, Rop2},
    {GAT_TEXT_COLOR, Color},
    {GAT_BK_MODE, Mode},
    {GAT_BK_COLOR, Color},
    {GAT_CLIP_PATH, Value},
    {GAT_SECTION_START, Value},
    {GAT_BRUSH_ORIGIN, BrushOrigin},
    {GAT_CURRENT_POSITION, Point},
};

template <unsigned N>
void AppendPayload(std::string &out, const PayloadFormat (&table)[N], const char *name,
                   uint32_t code, uint32_t size, const void *payload) {
    if (name != nullptr) {
        out += ' ';
        out += name;
    } else {
        Appendf(out, " 0x%X", code);
    }
    if (payload != nullptr || size == 0) {
        for (const PayloadFormat &f : table) {
            if (f.code != code) continue;
            const size_t mark = out.size();
            if (f.decode(out, size, static_cast<const uint8_t *>(payload))) return;
            out.resize(mark); // a size the decoder does not know
            break;
        }
    }
    AppendHex(out, size, payload);
}

} // namespace

void AppendCommandPayload(std::string &out, uint32_t code, uint32_t size, const void *payload) {
    AppendPayload(out, kCommandFormats, GraphicCommandName(code), code, size, payload);
}

void AppendAttrPayload(std::string &out, uint32_t code, uint32_t size, const void *payload) {
    AppendPayload(out, kAttrFormats, GraphicAttrName(code), code, size, payload);
}

// ---- the sink --------------------------------------------------------------

TraceSink::TraceSink(FILE *out, TraceOptions options) : out_(out), options_(options) {}

TraceSink::~TraceSink() { Flush(); }

void TraceSink::Flush() {
    FlushTextRun();
    FlushPalette();
    if (out_ != nullptr && !text_.empty()) {
        std::fwrite(text_.data(), 1, text_.size(), out_);
        text_.clear();
    }
}

void TraceSink::Begin(const char *routine) {
    FlushTextRun();
    FlushPalette();
    text_ += routine;
}

void TraceSink::End() {
    text_ += '\n';
    if (out_ != nullptr && text_.size() >= (1u << 16)) {
        std::fwrite(text_.data(), 1, text_.size(), out_);
        text_.clear();
    }
}

void TraceSink::Put(const char *format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n > 0) text_.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

void TraceSink::PutCode(const char *name, uint32_t code) {
    text_ += ' ';
    if (name != nullptr)
        text_ += name;
    else
        trace::AppendUnsigned(text_, code);
}

void TraceSink::PutHex(uint32_t size, const void *payload) { AppendHex(text_, size, payload); }

// The held palette goes out when it ends, or before any other call.
void TraceSink::FlushPalette() {
    if (!holdingPalette_) return;
    holdingPalette_ = false;
    const size_t n = palette_.size() / 3;
    bool ramp = n == 256;
    for (size_t i = 0; ramp && i < n; ++i)
        ramp = palette_[3 * i] == i && palette_[3 * i + 1] == i && palette_[3 * i + 2] == i;
    if (ramp && options_.compactPalette) {
        text_ += "SOPalette 256 entries (grey ramp)\n";
    } else {
        text_ += "SOPaletteBegin\n";
        for (size_t i = 0; i < n; ++i)
            Put("SOPaletteEntry %u %u %u\n", palette_[3 * i], palette_[3 * i + 1],
                palette_[3 * i + 2]);
    }
    palette_.clear();
}

// PutChar, PutSpecialChar and SetCharSet: trace_text.cpp.

void TraceSink::SignalBreak(uint32_t kind, uint32_t answer) {
    Begin("SOSignalBreak");
    PutCode(BreakKindName(kind), kind);
    if (options_.breakAnswers) {
        text_ += " -> ";
        trace::AppendUnsigned(text_, answer);
    }
    End();
}

void TraceSink::SetSectionKind(uint32_t a, uint32_t b, uint32_t c) {
    Begin("SOSetSectionKind");
    Put(" %u %u %u", a, b, c);
    End();
}

void TraceSink::Abort(uint32_t code) {
    Begin("SOAbort");
    PutCode(AbortCodeName(code), code);
    End();
}

void TraceSink::PaletteBegin() {
    FlushTextRun();
    FlushPalette();
    holdingPalette_ = true;
}

void TraceSink::PaletteEntry(uint32_t r, uint32_t g, uint32_t b) {
    if (!holdingPalette_) { // an entry outside Begin/End: printed as it comes
        Begin("SOPaletteEntry");
        Put(" %u %u %u", r, g, b);
        End();
        return;
    }
    palette_.insert(palette_.end(), {r, g, b});
}

void TraceSink::PaletteEnd() {
    const bool ramp = holdingPalette_ && palette_.size() == 3 * 256;
    const bool compact = ramp && options_.compactPalette && [this] {
        for (uint32_t i = 0; i < 256; ++i)
            if (palette_[3 * i] != i || palette_[3 * i + 1] != i || palette_[3 * i + 2] != i)
                return false;
        return true;
    }();
    FlushPalette();
    if (!compact) {
        text_ += "SOPaletteEnd";
        End();
    }
}

void TraceSink::SetFontFace(uint32_t familyClass, const char *face) {
    Begin("SOSetFontFace");
    Put(" class=%u face=", familyClass);
    if (face == nullptr) {
        text_ += "null";
    } else {
        // NUL-terminated within 33 bytes; anything unprintable escaped.
        text_ += '"';
        for (size_t i = 0; i < 33 && face[i] != '\0'; ++i) {
            const auto c = uint8_t(face[i]);
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
                text_ += char(c);
            else
                Put("\\x%02X", c);
        }
        text_ += '"';
    }
    End();
}

void TraceSink::SetGraphicHeader(const GraphicHeader &h) {
    Begin("SOSetGraphicHeader");
    const EmfRect &f = h.pictureFrame;
    Put(" frame=(%d,%d)-(%d,%d) res=%ux%u", f.left, f.top, f.right, f.bottom, h.xResolution,
        h.yResolution);
    // The fixed fields only when they are not what they always are.
    if (h.size != sizeof(GraphicHeader)) Put(" size=%u", h.size);
    if (h.kind != 1) Put(" kind=%u", h.kind);
    if (h.color != 0x00FFFFFFu) AppendColor(text_, "color", h.color);
    if (h.reserved[0] != 0 || h.reserved[1] != 0 || h.reserved[2] != 0)
        Put(" reserved=%u,%u,%u", h.reserved[0], h.reserved[1], h.reserved[2]);
    End();
}

void TraceSink::EmitGraphic(uint32_t code, uint32_t size, const void *payload) {
    Begin("SOEmitGraphic");
    AppendCommandPayload(text_, code, size, payload);
    End();
}

void TraceSink::EmitGraphicAttr(uint32_t code, uint32_t size, const void *payload) {
    Begin("SOEmitGraphicAttr");
    AppendAttrPayload(text_, code, size, payload);
    End();
}

void TraceSink::SetEmbeddedSource(const void *desc1208) {
    Begin("SOSetEmbeddedSource");
    trace::AppendEmbeddedSource(text_, desc1208);
    End();
}

void TraceSink::SetEmbeddedImage(const void *info196) {
    Begin("SOSetEmbeddedImage");
    trace::AppendImageInfo(text_, info196);
    End();
}

void TraceSink::BeginEmbeddedObject(uint32_t kind, uint32_t number, uint32_t zero) {
    Begin("SOBeginEmbeddedObject");
    PutCode(ObjectKindName(kind), kind);
    Put(" number=%u", number);
    if (zero != 0) Put(" third=%u", zero);
    End();
}

void TraceSink::EndEmbeddedObject(uint32_t kind, uint32_t number) {
    Begin("SOEndEmbeddedObject");
    PutCode(ObjectKindName(kind), kind);
    Put(" number=%u", number);
    End();
}

void TraceSink::PlaceEmbeddedObject(uint32_t zero, uint32_t number, const void *placement188) {
    Begin("SOPlaceEmbeddedObject");
    Put(" number=%u", number);
    if (zero != 0) Put(" first=%u", zero);
    trace::AppendImagePlacement(text_, placement188);
    End();
}

uint32_t TraceSink::CreateBitmap(uint32_t a, uint32_t b, uint32_t c, const void *desc40) {
    const uint32_t id = nextBitmapId_++;
    Begin("SOCreateBitmap");
    Put(" %u %u %u", a, b, c);
    trace::AppendPatternBitmap(text_, desc40);
    Put(" -> %u", id);
    End();
    return id;
}

void TraceSink::PutTaggedRecords(uint32_t tag, const void *first, const void *second) {
    Begin("SOPutTaggedRecords");
    PutCode(TagName(tag), tag);
    if (tag == SOTAG_GRADIENT_BEGIN && first != nullptr && second != nullptr) {
        trace::AppendGradientBegin(text_, first, second);
    } else {
        if (first == nullptr) text_ += " first=null";
        if (second == nullptr) text_ += " second=null";
    }
    End();
}

void TraceSink::InitImageExtra(void *extra) {
    Begin("SOInitImageExtra");
    if (extra == nullptr) text_ += " null";
    End();
}

void TraceSink::PutTaggedValues(uint32_t tag, int32_t a, int32_t b, int32_t c) {
    if (HoldAdvance(tag, a, b, c)) return; // part of a text run
    Begin("SOPutTaggedValues");
    PutCode(TagName(tag), tag);
    Put(" %d %d %d", a, b, c);
    End();
}

void TraceSink::SetTextProperty(uint32_t property, uint32_t value, uint32_t second, uint32_t zero) {
    Begin("SOSetTextProperty");
    PutCode(TextPropertyName(property), property);
    if (property == SOTEXT_ATTRIBUTE)
        PutCode(TextAttributeName(value), value);
    else
        Put(" %u", value);
    Put(" %u", second);
    if (zero != 0) Put(" fourth=%u", zero);
    End();
}

void TraceSink::PutSpecialRef(uint32_t kind, uint32_t recordStart, uint32_t offBmiField) {
    Begin("SOPutSpecialRef");
    PutCode(SpecialRefName(kind), kind);
    Put(" record=0x%X bmiField=0x%X", recordStart, offBmiField);
    // Read the announced bitmap back through the sub-stream, as a real host
    // would, and show what its BITMAPINFO says.
    if (options_.readBitmaps && session_ != nullptr) {
        BitmapReadOptions o;
        o.file = file_;
        AppendBitmapSummary(text_,
                            ReadSubStreamBitmap(*module_, session_->proc(), session_->stream(),
                                                recordStart, offBmiField, o));
    }
    End();
}

void TraceSink::Attach(const Module &module, Session &session, FileObject &file) {
    module_ = &module;
    session_ = &session;
    file_ = &file;
}

void TraceSink::EndSpecialRef() {
    Begin("SOEndSpecialRef");
    End();
}

} // namespace emfhost
