// The trace sink and its payload decoders.
#include "emfhost/trace_sink.h"
#include "emfhost/trace_format.h"

#include <cstring>

#include "emfhost/bitmap_reader.h"
#include "emfhost/direct_routines.h"
#include "emfhost/names.h"
#include "emfhost/trace_geometry.h"
#include "emfhost/trace_images.h"
#include "emfhost/trace_objects.h"

namespace emfhost {

using trace::Commit;
using trace::kColorChars;
using trace::kI32Chars;
using trace::kI64Chars;
using trace::kParensChars;
using trace::kU32Chars;
using trace::Load;
using trace::Room;
using trace::WriteColor;
using trace::WriteField;
using trace::WriteHex;
using trace::WriteParens;
using trace::WriteSigned;
using trace::WriteText;
using trace::WriteUnsigned;

namespace {

// ---- formatting helpers --------------------------------------------------

// " label=num/den"
inline constexpr size_t kRatioChars = 8 + kI32Chars + 1 + kU32Chars;
// Splits the packed value with the PackedRatio accessors and does not reduce it, so 2/4 stays 2/4.
// The 8 in kRatioChars is a space, a label of six letters and '=', so a longer label needs a
// larger constant.
char *WriteRatio(char *p, std::string_view label, PackedRatio r) {
    p = WriteField(p, label, PackedRatioNum(r));
    *p++ = '/';
    return WriteUnsigned(p, PackedRatioDen(r));
}

// " size=N hex=..." (the bytes in pieces, so the room asked for stays small)
void AppendHex(std::string &out, uint32_t size, const void *payload) {
    char *w = Room(out, 6 + kU32Chars + 15);
    w = WriteText(w, " size=");
    w = WriteUnsigned(w, size);
    // The size is printed even when the pointer is null, which tells a null payload with a size
    // from one that is merely empty; an empty one gets neither suffix.
    if (size != 0 && payload == nullptr) w = WriteText(w, " payload=null");
    if (size != 0 && payload != nullptr) w = WriteText(w, " hex=");
    Commit(out, w);
    if (size == 0 || payload == nullptr) return;
    const auto *p = static_cast<const uint8_t *>(payload);
    constexpr uint32_t kPiece = 4096;
    for (uint32_t at = 0; at < size; at += kPiece) {
        // The last piece is what remains: 10000 bytes go out as 4096, 4096 and 1808. Each byte
        // takes two digits, hence the doubled room below.
        const uint32_t n = size - at < kPiece ? size - at : kPiece;
        w = Room(out, 2 * size_t(n));
        for (uint32_t i = 0; i < n; ++i)
            w = trace::WriteHexByte(w, p[at + i]);
        Commit(out, w);
    }
}

// ---- payload decoders ----------------------------------------------------
//
// Each appends " field=value ..." for a payload of the size it knows and
// returns false for any other size (the payload is then printed as hex).

using Decoder = bool (*)(std::string &out, uint32_t size, const uint8_t *p);

// Serves commands that carry no payload. It reads nothing, so a null pointer is fine here; a size
// other than 0 returns false and the bytes appear as hex.
bool Empty(std::string &, uint32_t size, const uint8_t *) { return size == 0; }

// Common body of Value, Mode and Rop2, which differ by label alone and exist so that a table entry
// can be a plain function pointer.
bool DecodeU32(std::string &out, std::string_view label, uint32_t size, const uint8_t *p) {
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

// Same four bytes as DecodeU32 takes, but written through WriteColor so that the value reads as a
// colour, not as a decimal number.
bool Color(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != 4) return false;
    Commit(out, WriteColor(Room(out, 5 + kColorChars), "color", Load<uint32_t>(p)));
    return true;
}

// Used for the move and line commands and for the current-position attribute, which share the
// EmfPoint layout.
bool Point(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(EmfPoint)) return false;
    const auto pt = Load<EmfPoint>(p);
    trace::AppendPair(out, pt.x, pt.y);
    return true;
}

// Serves both the stock pen command and the pen attribute, so a change of its output shows in both
// kinds of line.
bool Pen(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(PenAttr)) return false;
    const auto pen = Load<PenAttr>(p);
    char *w = Room(out, 3 * (8 + kI64Chars) + 5 + kColorChars);
    w = WriteField(w, "style", pen.style);
    w = WriteField(w, "widthX", pen.widthX);
    w = WriteField(w, "widthY", pen.widthY);
    w = WriteColor(w, "color", pen.color);
    Commit(out, w);
    return true;
}

// " units=N lengths=a,b,..." (units 1: device pixels)
bool PenDashes(std::string &out, uint32_t size, const uint8_t *p) {
    // The dash array has a variable length, so the header must be present before count can be
    // read.
    if (size < PEN_DASH_SIZE(0)) return false;
    PenDashAttr d{};
    // Copies no more than the payload holds and no more than d can take. A short dash list leaves
    // the rest of d zero from its initialiser.
    std::memcpy(&d, p, size < sizeof d ? size : sizeof d);
    // The count comes from the payload, so it is limited to the array first; only then must it
    // agree exactly with the size. This also bounds the loop below and the room it writes into.
    if (d.count > PEN_DASH_MAX || size != PEN_DASH_SIZE(d.count)) return false;
    char *w = Room(out, 7 + kU32Chars + 9 + PEN_DASH_MAX * (kU32Chars + 1));
    w = WriteField(w, "units", d.units);
    w = WriteText(w, " lengths=");
    for (uint32_t i = 0; i < d.count; ++i) {
        if (i) *w++ = ',';
        w = WriteUnsigned(w, d.length[i]);
    }
    Commit(out, w);
    return true;
}

// The gradient form is tried first and ends the decoding if it accepts the payload. Otherwise the
// payload must be exactly a BrushAttr.
bool Brush(std::string &out, uint32_t size, const uint8_t *p) {
    if (trace::GradientBrush(out, size, p)) return true;
    if (size != sizeof(BrushAttr)) return false;
    const auto b = Load<BrushAttr>(p);
    char *w = Room(out, 2 * (7 + kI64Chars) + 5 + kColorChars);
    w = WriteField(w, "style", b.style);
    w = WriteColor(w, "color", b.color);
    w = WriteField(w, "hatch", b.hatchOrId);
    Commit(out, w);
    return true;
}

bool BrushOrigin(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(BrushOriginPayload)) return false;
    const auto b = Load<BrushOriginPayload>(p);
    char *w = Room(out, 6 + kU32Chars + 7 + 2 * kI32Chars + 9 + kParensChars);
    // The size field inside the payload is printed only when it is not 12, so an ordinary line
    // stays short and an odd one stands out. It is separate from the size argument checked above.
    if (b.size != 12) w = WriteSigned(WriteText(w, " size="), b.size);
    w = WriteSigned(WriteText(w, " frame="), b.frameWidth);
    *w++ = 'x';
    w = WriteSigned(w, b.frameHeight);
    w = WriteParens(WriteText(w, " origin="), b.x, b.y);
    Commit(out, w);
    return true;
}

// Prints kind as a number, without a name. The points themselves come in separate commands,
// decoded by PolyPoints.
bool PolyBegin(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(PolyBeginPayload)) return false;
    const auto b = Load<PolyBeginPayload>(p);
    char *w = Room(out, 2 * (7 + kU32Chars));
    w = WriteField(w, "kind", b.kind);
    w = WriteField(w, "count", b.count);
    Commit(out, w);
    return true;
}

// The points in pieces: the room asked for stays small whatever the count.
bool PolyPoints(std::string &out, uint32_t size, const uint8_t *p) {
    // The payload has no count of its own; the number of points follows from the size. An empty
    // payload or a partial point is refused, so the division below is exact.
    if (size == 0 || size % sizeof(EmfPoint) != 0) return false;
    const uint32_t n = size / uint32_t(sizeof(EmfPoint));
    Commit(out, WriteField(Room(out, 3 + kU32Chars), "n", n));
    constexpr uint32_t kPiece = 1024;
    for (uint32_t at = 0; at < n; at += kPiece) {
        // The end of the piece, not its length: 2500 points go as 0 to 1024, 1024 to 2048 and 2048
        // to 2500. Comparing n - at with the piece avoids adding past n.
        const uint32_t end = n - at < kPiece ? n : at + kPiece;
        char *w = Room(out, size_t(end - at) * (1 + kParensChars));
        for (uint32_t i = at; i < end; ++i) {
            const auto pt = Load<EmfPoint>(p + size_t(i) * sizeof(EmfPoint));
            w = trace::WritePair(w, pt.x, pt.y);
        }
        Commit(out, w);
    }
    return true;
}

bool PathBegin(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(PathBeginPayload)) return false;
    const auto b = Load<PathBeginPayload>(p);
    char *w = Room(out, 6 + kU32Chars + 8 + 2 * kParensChars + 1 + 10 + kU32Chars);
    // The payload repeats its own size. The argument has already been checked, so this prints when
    // the stored copy disagrees with it.
    if (b.size != sizeof(PathBeginPayload)) w = WriteUnsigned(WriteText(w, " size="), b.size);
    w = WriteParens(WriteText(w, " bounds="), b.bounds.left, b.bounds.top);
    *w++ = '-';
    w = WriteParens(w, b.bounds.right, b.bounds.bottom);
    // A reserved value shows when it is not zero; the room above counts it in either case.
    if (b.reserved != 0) w = WriteUnsigned(WriteText(w, " reserved="), b.reserved);
    Commit(out, w);
    return true;
}

// " {flags=0x.. origin=(x,y) offset=(x,y) scaleX=n/d ... }"
inline constexpr size_t kTransformBlockChars =
    10 + 8 + 8 + kParensChars + 8 + kParensChars + 4 * kRatioChars + 10 + kU32Chars + 1;
// Appends one block at w and returns the new end, so that Transform can chain blocks in one room.
// A block must fit kTransformBlockChars, which has to grow with any field added here.
char *WriteTransformBlock(char *w, const TransformBlock &t) {
    w = WriteHex(WriteText(w, " {flags=0x"), t.flags, 2);
    w = WriteParens(WriteText(w, " origin="), t.originX, t.originY);
    w = WriteParens(WriteText(w, " offset="), t.offsetX, t.offsetY);
    w = WriteRatio(w, "scaleX", t.scaleX);
    w = WriteRatio(w, "scaleY", t.scaleY);
    w = WriteRatio(w, "crossX", t.crossX);
    w = WriteRatio(w, "crossY", t.crossY);
    if (t.reserved != 0) w = WriteUnsigned(WriteText(w, " reserved="), t.reserved);
    *w++ = '}';
    return w;
}

bool Transform(std::string &out, uint32_t size, const uint8_t *p) {
    // The count takes the first four bytes, so they must exist before it is loaded. This also
    // keeps a null payload of size 0 from being read.
    if (size < 4) return false;
    const auto count = Load<uint32_t>(p);
    // The range is tested before the size formula uses count, so a huge count cannot reach it. One
    // or two blocks are accepted, which is what the room below allows for.
    if (count < 1 || count > 2 || size != TRANSFORM_PAYLOAD_SIZE(count)) return false;
    char *w = Room(out, 8 + kU32Chars + 2 * kTransformBlockChars);
    w = WriteUnsigned(WriteText(w, " blocks="), count);
    // The blocks follow the count directly: block 0 starts at byte 4 and block 1 at 4 +
    // sizeof(TransformBlock).
    for (uint32_t i = 0; i < count; ++i)
        w = WriteTransformBlock(w, Load<TransformBlock>(p + 4 + i * sizeof(TransformBlock)));
    Commit(out, w);
    return true;
}

// One table row: a command or attribute code and the decoder that knows its payload. Order matters
// just for a repeated code, where CodeIndex keeps the first row.
struct PayloadFormat {
    uint32_t code;
    Decoder decode;
};

// Graphic commands.  A code listed in names.cpp but not here is printed as
// hex until its payload layout is known.
constexpr PayloadFormat kCommandFormats[] = {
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
constexpr PayloadFormat kAttrFormats[] = {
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
    {GAT_PEN_GEOMETRY, Value},
    {GAT_PEN_DASHES, PenDashes},
    {GAT_MITER_LIMIT, Value},
    {GAT_CURRENT_POSITION, Point},
};

// A table's entry for each code, by index: built from the table at compile
// time, where a search of it was a line's most costly part.  Every code is
// below kCodeLimit (the compiler refuses the index otherwise).
constexpr uint32_t kCodeLimit = 0x500;
// Maps a code straight to its row in the table it was built from. Index and table must be passed
// on as a pair, since a place from one table means nothing in the other.
struct CodeIndex {
    uint8_t entry[kCodeLimit] = {}; // 1 + the entry's place, 0 for none
    template <unsigned N> constexpr explicit CodeIndex(const PayloadFormat (&table)[N]) {
        // Places are stored plus one in a byte, so the bound keeps them from wrapping round to 0,
        // which means no entry.
        static_assert(N < 255);
        // Runs from the last row to the first so that earlier rows overwrite later ones. A code in
        // rows 2 and 5 is first stored as 6 and ends up as 3.
        for (unsigned i = N; i-- > 0;) // the first entry of a code wins
            entry[table[i].code] = uint8_t(i + 1);
    }
};
constexpr CodeIndex kCommandIndex(kCommandFormats);
constexpr CodeIndex kAttrIndex(kAttrFormats);

// Writes the name, or the code in hex if it has none, then the decoded fields, and falls back to a
// hex dump when no decoder takes the payload. A named code may thus still print as hex.
void AppendPayload(std::string &out, const PayloadFormat *table, const CodeIndex &index,
                   const char *name, uint32_t code, uint32_t size, const void *payload) {
    if (name != nullptr) {
        out += ' ';
        out += name;
    } else {
        Commit(out, WriteHex(WriteText(Room(out, 3 + 8), " 0x"), code));
    }
    // The code may be any 32-bit value, so it is compared with the limit before it indexes the
    // array. One beyond the limit counts as having no decoder.
    const unsigned entry = code < kCodeLimit ? index.entry[code] : 0;
    // A decoder sees a null pointer only together with size 0, which is why the decoders test the
    // size before they read. A null payload with a size goes to AppendHex, which reports it.
    if (entry != 0 && (payload != nullptr || size == 0)) {
        const size_t mark = out.size();
        if (table[entry - 1].decode(out, size, static_cast<const uint8_t *>(payload))) return;
        // Cuts back to the end of the name, so anything a decoder wrote before it returned false
        // does not precede the hex dump.
        out.resize(mark); // a size the decoder does not know
    }
    AppendHex(out, size, payload);
}

} // namespace

// Appends to the current line without a newline; EmitGraphic adds the routine name before it and
// the line end after it.
void AppendCommandPayload(std::string &out, uint32_t code, uint32_t size, const void *payload) {
    AppendPayload(out, kCommandFormats, kCommandIndex, GraphicCommandName(code), code, size,
                  payload);
}

// Attributes have their own names, table and index, so the same number can stand for a command
// here and something else there.
void AppendAttrPayload(std::string &out, uint32_t code, uint32_t size, const void *payload) {
    AppendPayload(out, kAttrFormats, kAttrIndex, GraphicAttrName(code), code, size, payload);
}

// ---- the sink --------------------------------------------------------------

TraceSink::TraceSink(FILE *out, TraceOptions options) : out_(out), options_(options) {}

// Writes out whatever is still held, so the FILE must stay open until the sink is gone.
TraceSink::~TraceSink() { Flush(); }

// The held run and palette are turned into text first; written after the fwrite they would miss
// this flush. The data goes to stdio, which may buffer it further.
void TraceSink::Flush() {
    FlushTextRun();
    FlushPalette();
    // Without an output file the text is kept in text_ and goes on growing.
    if (out_ != nullptr && !text_.empty()) {
        std::fwrite(text_.data(), 1, text_.size(), out_);
        text_.clear();
    }
}

// Opens a line. What is held back goes out first, so that the trace keeps the order of the calls.
// End must follow before another Begin, or two calls share one line.
void TraceSink::Begin(std::string_view routine) {
    FlushTextRun();
    FlushPalette();
    text_ += routine;
}

// Closes the line and writes to the file once enough text has gathered, so the file can lag behind
// the calls until Flush.
void TraceSink::End() {
    text_ += '\n';
    if (out_ != nullptr && text_.size() >= kWriteBlock) WriteBlocks();
}

// Whole pages go out and the rest waits: stdio passes a write of whole
// pages straight to the file, in one call and without a copy.
void TraceSink::WriteBlocks() {
    // Rounds down to a multiple of 4096: of 10000 bytes 8192 are written and 1808 stay for a later
    // write or for Flush.
    const size_t n = text_.size() & ~size_t(4095);
    std::fwrite(text_.data(), 1, n, out_);
    text_.erase(0, n);
}

// The label carries its own spacing and punctuation, such as " number=" or " -> ", because nothing
// is added between label and number.
void TraceSink::PutUnsigned(std::string_view label, uint32_t v) {
    Commit(text_, WriteUnsigned(WriteText(Room(text_, label.size() + kU32Chars), label), v));
}

// Takes 64-bit values so that signed and unsigned callers can share it: a uint32_t of 4294967295
// prints as that, and an int32_t of -1 as -1.
void TraceSink::PutThree(int64_t a, int64_t b, int64_t c) {
    char *w = Room(text_, 3 * (1 + kI64Chars));
    *w++ = ' ';
    w = WriteSigned(w, a);
    *w++ = ' ';
    w = WriteSigned(w, b);
    *w++ = ' ';
    w = WriteSigned(w, c);
    Commit(text_, w);
}

// Callers look the name up themselves and may pass null for an unknown code, which then prints in
// decimal.
void TraceSink::PutCode(const char *name, uint32_t code) {
    text_ += ' ';
    if (name != nullptr)
        text_ += name;
    else
        trace::AppendUnsigned(text_, code);
}

// The held palette goes out when it ends, or before any other call.
void TraceSink::PrintPalette() {
    // Cleared before any text is made, so the palette counts as no longer held even when it was
    // cut short by another call.
    holdingPalette_ = false;
    const size_t n = palette_.size() / 3;
    // A ramp needs exactly 256 entries with the three values of entry i equal to i, so entry 7
    // must be 7,7,7. The first mismatch ends the loop.
    bool ramp = n == 256;
    for (size_t i = 0; ramp && i < n; ++i)
        ramp = palette_[3 * i] == i && palette_[3 * i + 1] == i && palette_[3 * i + 2] == i;
    if (ramp && options_.compactPalette) {
        text_ += "SOPalette 256 entries (grey ramp)\n";
    } else {
        // No SOPaletteEnd line is written here, because the palette may be going out before its
        // end was called; PaletteEnd adds that line itself.
        text_ += "SOPaletteBegin\n";
        for (size_t i = 0; i < n; ++i) {
            text_ += "SOPaletteEntry";
            PutThree(palette_[3 * i], palette_[3 * i + 1], palette_[3 * i + 2]);
            text_ += '\n';
        }
    }
    // The entries must not run into the next palette, which appends to the same vector.
    palette_.clear();
}

// PutChar, PutSpecialChar and SetCharSet: trace_text.cpp.

void TraceSink::SignalBreak(uint32_t kind, uint32_t answer) {
    Begin("SOSignalBreak");
    PutCode(BreakKindName(kind), kind);
    // The answer given back is part of the trace by option, which allows traces with different
    // answers to be compared.
    if (options_.breakAnswers) {
        text_ += " -> ";
        trace::AppendUnsigned(text_, answer);
    }
    End();
}

void TraceSink::SetSectionKind(uint32_t a, uint32_t b, uint32_t c) {
    Begin("SOSetSectionKind");
    PutThree(a, b, c);
    End();
}

void TraceSink::Abort(uint32_t code) {
    Begin("SOAbort");
    PutCode(AbortCodeName(code), code);
    End();
}

// Writes nothing yet: the first line waits until PrintPalette knows whether the whole palette can
// be given as one. A palette begun earlier and not ended is printed first.
void TraceSink::PaletteBegin() {
    FlushTextRun();
    FlushPalette();
    holdingPalette_ = true;
}

void TraceSink::PaletteEntry(uint32_t r, uint32_t g, uint32_t b) {
    // Also reached when another call has come between Begin and End, since that call has already
    // sent the held part out.
    if (!holdingPalette_) { // an entry outside Begin/End: printed as it comes
        Begin("SOPaletteEntry");
        PutThree(r, g, b);
        End();
        return;
    }
    // Three values are added at a time, which PrintPalette relies on when it divides the size by
    // 3.
    palette_.insert(palette_.end(), {r, g, b});
}

void TraceSink::PaletteEnd() {
    const bool ramp = holdingPalette_ && palette_.size() == 3 * 256;
    // Decided before FlushPalette, because printing empties palette_. The size test in ramp comes
    // first, so the indexes up to 767 exist. The test must match the one in PrintPalette, or a
    // one-line palette would get an end line, or a listed one none.
    const bool compact = ramp && options_.compactPalette && [this] {
        for (uint32_t i = 0; i < 256; ++i)
            if (palette_[3 * i] != i || palette_[3 * i + 1] != i || palette_[3 * i + 2] != i)
                return false;
        return true;
    }();
    FlushPalette();
    // The one-line form stands for the whole palette; in the long form the end gets a line of its
    // own.
    if (!compact) {
        text_ += "SOPaletteEnd";
        End();
    }
}

void TraceSink::SetFontFace(uint32_t familyClass, const char *face) {
    Begin("SOSetFontFace");
    // The class is printed before the face is looked at, so it appears even when the face is null.
    PutUnsigned(" class=", familyClass);
    text_ += " face=";
    if (face == nullptr) {
        text_ += "null";
    } else {
        // NUL-terminated within 33 bytes; anything unprintable escaped.
        char *w = Room(text_, 2 + 33 * 4);
        *w++ = '"';
        // The index is tested before the byte, so byte 33 is not read when no NUL has been found.
        // A name that fills all 33 bytes is printed whole.
        for (size_t i = 0; i < 33 && face[i] != '\0'; ++i) {
            const auto c = uint8_t(face[i]);
            // Quotes and backslashes are escaped as well, so the closing quote and the escapes can
            // be told from the text. A byte of 0xE9 prints as \xE9, whatever the character set;
            // four characters per byte is the worst case in the room.
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                *w++ = char(c);
            } else {
                w = WriteHex(WriteText(w, "\\x"), c, 2);
            }
        }
        *w++ = '"';
        Commit(text_, w);
    }
    End();
}

void TraceSink::SetGraphicHeader(const GraphicHeader &h) {
    Begin("SOSetGraphicHeader");
    const EmfRect &f = h.pictureFrame;
    char *w = Room(text_, 7 + 2 * kParensChars + 6 + 2 * kU32Chars + 2 * (6 + kU32Chars) + 6 +
                              kColorChars + 10 + 3 * kU32Chars + 2);
    // The frame prints as two corners, in the same form as the rectangles in the payloads.
    w = WriteParens(WriteText(w, " frame="), f.left, f.top);
    *w++ = '-';
    w = WriteParens(w, f.right, f.bottom);
    w = WriteUnsigned(WriteText(w, " res="), h.xResolution);
    *w++ = 'x';
    w = WriteUnsigned(w, h.yResolution);
    // The fixed fields only when they are not what they always are.
    if (h.size != sizeof(GraphicHeader)) w = WriteUnsigned(WriteText(w, " size="), h.size);
    if (h.kind != 1) w = WriteUnsigned(WriteText(w, " kind="), h.kind);
    if (h.color != 0x00FFFFFFu) w = WriteColor(w, "color", h.color);
    // One non-zero value prints the three together, so the reader can see which place it holds:
    // 0,5,0 shows the middle one.
    if (h.reserved[0] != 0 || h.reserved[1] != 0 || h.reserved[2] != 0) {
        w = WriteUnsigned(WriteText(w, " reserved="), h.reserved[0]);
        w = WriteUnsigned(WriteText(w, ","), h.reserved[1]);
        w = WriteUnsigned(WriteText(w, ","), h.reserved[2]);
    }
    Commit(text_, w);
    End();
}

// The payload is read during the call and no pointer to it is kept.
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
    PutUnsigned(" number=", number);
    // The last argument prints when it is not zero, under its place in the call;
    // PlaceEmbeddedObject does the same with its first.
    if (zero != 0) PutUnsigned(" third=", zero);
    End();
}

void TraceSink::EndEmbeddedObject(uint32_t kind, uint32_t number) {
    Begin("SOEndEmbeddedObject");
    PutCode(ObjectKindName(kind), kind);
    PutUnsigned(" number=", number);
    End();
}

// The number is printed ahead of the first argument so that it stands in the same place as in the
// begin and end lines.
void TraceSink::PlaceEmbeddedObject(uint32_t zero, uint32_t number, const void *placement188) {
    Begin("SOPlaceEmbeddedObject");
    PutUnsigned(" number=", number);
    if (zero != 0) PutUnsigned(" first=", zero);
    trace::AppendImagePlacement(text_, placement188);
    End();
}

uint32_t TraceSink::CreateBitmap(uint32_t a, uint32_t b, uint32_t c, const void *desc40) {
    // Taken for every call, even with a null descriptor, so ids do not repeat until the counter
    // wraps. The same id is printed and returned, which lets a later use be matched to this line.
    const uint32_t id = nextBitmapId_++;
    Begin("SOCreateBitmap");
    PutThree(a, b, c);
    trace::AppendPatternBitmap(text_, desc40);
    PutUnsigned(" -> ", id);
    End();
    return id;
}

void TraceSink::PutTaggedRecords(uint32_t tag, const void *first, const void *second) {
    Begin("SOPutTaggedRecords");
    PutCode(TagName(tag), tag);
    // Both records are needed to decode a gradient. For other tags the contents are not read, and
    // just a null pointer is reported.
    if (tag == SOTAG_GRADIENT_BEGIN && first != nullptr && second != nullptr) {
        trace::AppendGradientBegin(text_, first, second);
    } else {
        if (first == nullptr) text_ += " first=null";
        if (second == nullptr) text_ += " second=null";
    }
    End();
}

// The memory behind extra is left as the caller passed it; the trace records no more than whether
// the pointer was null.
void TraceSink::InitImageExtra(void *extra) {
    Begin("SOInitImageExtra");
    if (extra == nullptr) text_ += " null";
    End();
}

void TraceSink::PutTaggedValues(uint32_t tag, int32_t a, int32_t b, int32_t c) {
    // Must come before Begin, which would print the held run and so split the text that this
    // advance belongs to.
    if (HoldAdvance(tag, a, b, c)) return; // part of a text run
    Begin("SOPutTaggedValues");
    PutCode(TagName(tag), tag);
    PutThree(a, b, c);
    End();
}

void TraceSink::SetTextProperty(uint32_t property, uint32_t value, uint32_t second, uint32_t zero) {
    Begin("SOSetTextProperty");
    PutCode(TextPropertyName(property), property);
    // For this property the value is itself a code with a name; for the others it prints as a
    // number.
    if (property == SOTEXT_ATTRIBUTE)
        PutCode(TextAttributeName(value), value);
    else
        PutUnsigned(" ", value);
    PutUnsigned(" ", second);
    if (zero != 0) PutUnsigned(" fourth=", zero);
    End();
}

// Both offsets print in hex. The line stays open until the bitmap summary, if wanted, has been
// added to it.
void TraceSink::PutSpecialRef(uint32_t kind, uint32_t recordStart, uint32_t offBmiField) {
    Begin("SOPutSpecialRef");
    PutCode(SpecialRefName(kind), kind);
    char *w = Room(text_, 2 * (12 + 8));
    w = WriteHex(WriteText(w, " record=0x"), recordStart);
    w = WriteHex(WriteText(w, " bmiField=0x"), offBmiField);
    Commit(text_, w);
    // Read the announced bitmap back through the sub-stream, as a real host
    // would, and show what its BITMAPINFO says.
    if (options_.readBitmaps && session_ != nullptr) {
        // Attach sets session_, module_ and file_ together, so the test of session_ also vouches
        // for module_ below.
        BitmapReadOptions o;
        o.file = file_;
        AppendBitmapSummary(text_,
                            ReadSubStreamBitmap(*module_, session_->proc(), session_->stream(),
                                                recordStart, offBmiField, o));
    }
    End();
}

// Stores addresses and takes no ownership, so the three objects must live as long as PutSpecialRef
// may read bitmaps. Without this call the references are traced but not read.
void TraceSink::Attach(const Module &module, Session &session, FileObject &file) {
    module_ = &module;
    session_ = &session;
    file_ = &file;
}

void TraceSink::EndSpecialRef() {
    Begin("SOEndSpecialRef");
    End();
}

// ---- the calls taken most often, straight from the module -----------------

const Sink::DirectRoutine *TraceSink::DirectRoutines(size_t *count) const {
    return DirectRoutinesOf<TraceSink>(count);
}

} // namespace emfhost
