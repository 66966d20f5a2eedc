// The text records.  Each string becomes one text group: its start point
// (or a rotated frame when the font is rotated), a temporary clip and an
// opaque background when the record asks for them, then the font and the
// characters between GOP_TEXT_BEGIN and GOP_TEXT_END.
//
// Everything a record points at (its string, its spacing array, further
// strings of EMR_POLYTEXTOUT) is checked to lie inside the record before it
// is read; the characters go into the instance's unit buffer, never into a
// block owned by the stack, so an abort in the middle of a string leaves
// nothing for VwStreamClose to miss.
#include "filter/heap.h"
#include "geometry/path.h"
#include "input/readers.h"
#include "objects/objects.h"
#include "text/text.h"

namespace emf {

namespace {

// Fixed parts: EMR_EXTTEXTOUT up to and including offDx; EMR_POLYTEXTOUT up
// to cStrings, then EMRTEXT entries; EMR_SMALLTEXTOUT up to eyScale.
constexpr uint32_t kExtTextOutFixed = 76;
constexpr uint32_t kPolyTextOutHead = 40;
constexpr uint32_t kEmrTextSize = 40;
constexpr uint32_t kSmallTextOutFixed = 36;
constexpr uint32_t kSmallTextOutBounds = 16;
constexpr uint32_t kSpacingValueSize = 4;

// A run never uses more units than a signed 16-bit count can name.
constexpr uint32_t kMaxRunUnits = 0x7FFF;

// What every string of a record shares.
struct TextRecord {
    EmfRect bounds;
    uint32_t graphicsMode;
    bool wide; // 16-bit code units rather than bytes
    bool poly; // EMR_POLYTEXTOUTA/W rather than EMR_EXTTEXTOUTA/W
};

// A record too short for its fixed fields, or whose end does not fit in a
// 32-bit offset, is malformed: nothing of it is drawn.
void RequireRecord(FilterProc *p, uint32_t fixed) {
    const StreamState &st = p->st;
    if (st.recordSize < fixed || uint64_t(st.recordStart) + st.recordSize > UINT32_MAX)
        Abort(p, ABORT_BAD_DATA);
}

// `offset` + `length` (from the record start) lies inside the record.
void RequireInside(FilterProc *p, uint32_t offset, uint64_t length) {
    if (uint64_t(offset) + length > p->st.recordSize) Abort(p, ABORT_BAD_DATA);
}

// Wrapping addition: coordinates are the file's, and the host gets what a
// 32-bit device would compute.
int32_t Add(int32_t a, uint32_t b) { return int32_t(uint32_t(a) + b); }

// One stored character: a byte, or a 16-bit code unit.  The end of the
// input inside an 8-bit string is as fatal as inside a 16-bit one.
uint16_t ReadCharUnit(FilterProc *p, bool wide) {
    if (wide) return ReadU16(p);
    const uint32_t b = GetByte(In(p));
    if (b > 0xFF) AbortEndOfInput(p);
    return uint16_t(b);
}

// Makes room for `n` units in the instance's buffer (grown, never shrunk).
uint16_t *ReserveUnits(FilterProc *p, uint32_t n, uint32_t most) {
    TextStreamState &t = p->st.text;
    if (!MemReserve(reinterpret_cast<void **>(&t.units), &t.unitCapacity, n, sizeof(uint16_t),
                    most))
        Abort(p, ABORT_READ_NO_MEMORY); // VwStreamRead then returns 13
    return t.units;
}

// ETO_OPAQUE: the text rectangle is filled with the background colour
// before the characters, by a rectangle between a temporary solid brush
// and null pen; the stored brush and pen go out again afterwards, as the
// region records do.
void FillBackground(FilterProc *p, const EmfRect &r) {
    const ObjectsStreamState &o = p->st.objects;
    const BrushAttr fill = {BRUSH_SOLID, p->snap.bkColor, 0};
    const PenAttr none = {PEN_NULL, 0, 0, 0};
    EmitAttr(p, GAT_BRUSH, sizeof fill, &fill);
    EmitAttr(p, GAT_PEN, sizeof none, &none);
    EmitGraphic(p, GOP_RECTANGLE, sizeof r, &r);
    EmitAttr(p, GAT_BRUSH, sizeof o.brushAttr, &o.brushAttr);
    EmitAttr(p, GAT_PEN, sizeof o.penAttr, &o.penAttr);
}

void PutSpecialChar(FilterProc *p, uint32_t kind) {
    HostRoutine<SOPutSpecialCharFn>(p, SO_PUT_SPECIAL_CHAR)(kind, p->user1, p->user2);
}

void EmitRotationFrame(FilterProc *p, const TextRecord &r, EmfPoint ref) {
    const CurrentFont &font = p->snap.font;
    RotationBeginPayload frame = {};
    if (r.poly) {
        frame.frame = r.bounds;
        frame.kind = ROTATION_KIND_POLYTEXTOUT;
        frame.origin = {r.bounds.left, r.bounds.top};
    } else {
        const uint32_t h = font.height;
        frame.frame = {ref.x, Add(ref.y, 0u - h), Add(ref.x, h), ref.y};
        frame.kind = ROTATION_KIND_EXTTEXTOUT;
        frame.width = int32_t(uint32_t(r.bounds.right) - uint32_t(r.bounds.left));
        frame.origin = ref;
    }
    frame.angle = int32_t(0u - uint32_t(font.orientation));
    frame.alignment = p->snap.textAlign;
    EmitGraphic(p, GOP_ROTATION_BEGIN, sizeof frame, &frame);
}

// How much string the entries of one EMR_POLYTEXTOUT have drawn.  Entries
// may point at one and the same string, so without a limit a record would
// draw its size squared in characters (and its size field may claim far
// more than the file has).  All strings together may be no longer than the
// record reaches as far as its strings have been read, which no sound
// record exceeds: its strings do not overlap, or are few and short.
struct StringBudget {
    uint64_t drawn = 0;    // string bytes drawn
    uint64_t furthest = 0; // the furthest string end, from the record start
};

// Draws the EMRTEXT at the input as one text group.  With a budget, an
// entry beyond it draws nothing and returns false.
bool DrawEmrText(FilterProc *p, const TextRecord &r, StringBudget *budget = nullptr) {
    const uint32_t recordStart = p->st.recordStart;
    EmfPoint ref = ReadPoint(p);
    const uint32_t nChars = ReadU32(p);
    const uint32_t offString = ReadU32(p);
    const uint32_t options = ReadU32(p);
    const uint64_t stringBytes = r.wide ? 2 * uint64_t(nChars) : nChars;
    RequireInside(p, offString, stringBytes);
    if (budget != nullptr) {
        // The string is read below (a string past the end of the input
        // aborts), so `furthest` only ever names bytes the file has.
        const uint64_t end = uint64_t(offString) + stringBytes;
        if (end > budget->furthest) budget->furthest = end;
        if (budget->drawn + stringBytes > budget->furthest) return false;
        budget->drawn += stringBytes;
    }

    // Bits: further options beside them (a glyph-index string, say) leave
    // the background and the clip as they are.
    const bool opaque = (options & ETO_OPAQUE) != 0;
    const EmfRect rcl = ReadRect(p);
    if (opaque) {
        if (!r.poly) EmitAttrU32(p, GAT_BK_COLOR, p->snap.bkColor);
        // The rectangle is the background, also for an empty string; the
        // background mode stays as the file set it, as the drawing model
        // keeps it, so later transparent text is not boxed.  Inside the
        // host path that EMR_POLYTEXTOUT leaves open, which the rectangle
        // would join, the opaque mode stands in for it.
        if (!(r.poly && PathIsOpen(p)))
            FillBackground(p, rcl);
        else
            EmitAttrU32(p, GAT_BK_MODE, BK_MODE_OPAQUE);
    }
    // The clip set for the string only: the device context's clip is the
    // same before and after it.
    const bool clipped = (options & ETO_CLIPPED) != 0 && ClipTextBegin(p, rcl);
    const uint32_t offDx = ReadU32(p);
    SeekTo(In(p), recordStart + offString);

    const CurrentFont &font = p->snap.font;
    const uint8_t align = p->snap.textAlign;
    const bool rotated = font.orientation != 0;
    bool framed = false;
    if (nChars != 0) {
        const uint32_t n = RunUnitCount(nChars);
        uint16_t *units = ReserveUnits(p, n, kMaxRunUnits);
        for (uint32_t i = 0; i < n; ++i)
            units[i] = ReadCharUnit(p, r.wide);
        // One spacing value per emitted character, all inside the record.
        if (offDx != 0)
            RequireInside(p, offDx,
                          uint64_t(kSpacingValueSize) *
                              RunCharCount(units, nChars, r.wide, font.charSet));

        if (rotated) {
            EmitRotationFrame(p, r, ref);
            framed = true;
            // The frame carries the bounds; the shifted point only feeds
            // the current-position update.
            if (r.poly && align >= TA_BASELINE) {
                ref.x = Add(ref.x, font.height / 2);
                ref.y = Add(ref.y, font.height / 2);
            }
        } else {
            if (align & TA_UPDATECP) {
                ref.x = Add(ref.x, uint32_t(p->snap.currentPosition.x));
                ref.y = Add(ref.y, uint32_t(p->snap.currentPosition.y));
            }
            const TextOriginPayload origin = {ref.x, ref.y, align, r.poly ? 0 : nChars};
            EmitGraphic(p, GOP_TEXT_ORIGIN, sizeof origin, &origin);
        }
        if (offDx != 0) SeekTo(In(p), recordStart + offDx);

        EmitGraphic(p, GOP_TEXT_BEGIN, 0, nullptr);
        EmfTextFont(p, r.graphicsMode);
        if (r.wide && !r.poly)
            HostRoutine<SOSetCharSetFn>(p, SO_SET_CHAR_SET)(HOST_CHARSET_UTF16, p->user1, p->user2);
        EmfTextChars(p, units, nChars, r.wide, font.charSet, offDx != 0);
        EmitGraphic(p, GOP_TEXT_END, 0, nullptr);
    }

    auto updatePosition = [p, align, ref] {
        if ((align & TA_UPDATECP) == 0) return;
        p->snap.currentPosition = ref;
        EmitAttr(p, GAT_CURRENT_POSITION, sizeof ref, &ref);
    };
    if (!r.poly) updatePosition();
    if (!rotated)
        PutSpecialChar(p, SOCHAR_GROUP_END);
    else if (framed) // an empty string opened no frame, so none is closed
        EmitGraphic(p, GOP_ROTATION_END, 0, nullptr);
    if (clipped) ClipTextEnd(p);
    if (r.poly) updatePosition();
    return true;
}

// rclBounds, iGraphicsMode, exScale and eyScale: the head of EXTTEXTOUT and
// POLYTEXTOUT.
TextRecord ReadTextRecordHead(FilterProc *p, bool wide, bool poly) {
    TextRecord r;
    r.bounds = ReadRect(p);
    r.graphicsMode = ReadU32(p);
    Skip(In(p), 8); // exScale, eyScale
    r.wide = wide;
    r.poly = poly;
    return r;
}

} // namespace

void HandleExtTextOut(FilterProc *p) {
    RequireRecord(p, kExtTextOutFixed);
    // Text is not part of an open path: the host path is closed around it.
    InterruptPath(p);
    EmitAttrU32(p, GAT_BK_COLOR, p->snap.bkColor);
    const TextRecord r = ReadTextRecordHead(p, p->st.recordType == EMR_EXTTEXTOUTW, false);
    DrawEmrText(p, r);
    ReopenPath(p);
    p->st.breakCheck = true;
}

void HandlePolyTextOut(FilterProc *p) {
    RequireRecord(p, kPolyTextOutHead + kEmrTextSize);
    const TextRecord r = ReadTextRecordHead(p, p->st.recordType == EMR_POLYTEXTOUTW, true);
    // The first string is drawn whatever cStrings says; further ones as far
    // as the record holds their entries and the string budget allows.
    const uint32_t cStrings = ReadU32(p);
    const uint32_t room = (p->st.recordSize - kPolyTextOutHead) / kEmrTextSize;
    const uint32_t strings = cStrings == 0 ? 1 : cStrings < room ? cStrings : room;
    StringBudget budget;
    for (uint32_t i = 0; i < strings; ++i) {
        if (i != 0) SeekTo(In(p), p->st.recordStart + kPolyTextOutHead + i * kEmrTextSize);
        if (!DrawEmrText(p, r, &budget)) break;
    }
    p->st.breakCheck = true;
}

void HandleSmallTextOut(FilterProc *p) {
    RequireRecord(p, kSmallTextOutFixed);
    EmfPoint ref = ReadPoint(p);
    const uint32_t cChars = ReadU32(p);
    const uint32_t options = ReadU32(p) & 0xFFFF; // the high half is not used
    const uint32_t graphicsMode = ReadU32(p);
    Skip(In(p), 8); // exScale, eyScale
    const bool hasBounds = (options & ETO_NO_RECT) == 0;
    const bool fill = hasBounds && (options & ETO_OPAQUE) != 0;
    if (cChars == 0 && !fill) return;

    // All 32 bits of cChars count here, so the characters must fit inside
    // the record before anything is drawn or allocated.
    const bool narrow = (options & ETO_SMALL_CHARS) != 0;
    RequireInside(p, kSmallTextOutFixed + (hasBounds ? kSmallTextOutBounds : 0),
                  narrow ? uint64_t(cChars) : 2 * uint64_t(cChars));

    // ETO_OPAQUE fills the rectangle as EMR_EXTTEXTOUTW does, also for an
    // empty string.  Without a rectangle, or inside an open host path that
    // the rectangle would join, the opaque mode stands in for it.
    EmfRect rcl = {};
    if (hasBounds) rcl = ReadRect(p);
    if (fill && !PathIsOpen(p))
        FillBackground(p, rcl);
    else if ((options & ETO_OPAQUE) != 0 && cChars != 0)
        EmitAttrU32(p, GAT_BK_MODE, BK_MODE_OPAQUE);
    if (cChars == 0) return;
    const bool clipped = hasBounds && (options & ETO_CLIPPED) != 0 && ClipTextBegin(p, rcl);
    const TextOriginPayload origin = {ref.x, ref.y, p->snap.textAlign, 0};
    EmitGraphic(p, GOP_TEXT_ORIGIN, sizeof origin, &origin);

    // The buffer grows with what the input delivers, so a record that only
    // claims a long string costs no more memory than the file holds.
    uint16_t *units = p->st.text.units;
    for (uint32_t i = 0; i < cChars; ++i) {
        if (i == p->st.text.unitCapacity) units = ReserveUnits(p, i + 1, cChars);
        units[i] = ReadCharUnit(p, !narrow);
    }

    EmitGraphic(p, GOP_TEXT_BEGIN, 0, nullptr);
    EmfTextFont(p, graphicsMode);
    // No control mapping, pairing or spacing here: every unit as it is.
    const auto putChar = HostRoutine<SOPutCharFn>(p, SO_PUT_CHAR);
    for (uint32_t i = 0; i < cChars; ++i)
        putChar(units[i], p->user1, p->user2);
    EmitGraphic(p, GOP_TEXT_END, 0, nullptr);
    PutSpecialChar(p, SOCHAR_GROUP_END);
    if (clipped) ClipTextEnd(p);
}

} // namespace emf
