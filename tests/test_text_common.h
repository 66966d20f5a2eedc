// What the text tests share: records that create and select fonts, the
// three kinds of text record, and the host calls a text group is made of.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emf_builder.h"
#include "recording.h"

namespace texttest {

using emftest::Call;
using emftest::EmfBuilder;
using Status = emfhost::RunResult::Status;

// ---- fonts ---------------------------------------------------------------------

struct Font {
    int32_t height = -12;
    int32_t orientation = 0;
    int32_t weight = 400;
    uint8_t italic = 0, underline = 0, strikeOut = 0;
    uint8_t charSet = ANSI_CHARSET;
    uint8_t pitchAndFamily = 0x22; // variable pitch, swiss
    std::u16string face = u"Arial";
};

// EMR_EXTCREATEFONTINDIRECTW with a bare LOGFONTW (the module reads no more).
inline void CreateFont(EmfBuilder &b, uint32_t handle, const Font &f) {
    auto w = b.Begin(EMR_EXTCREATEFONTINDIRECTW);
    w.U32(handle).I32(f.height).I32(0).I32(f.orientation).I32(f.orientation).I32(f.weight);
    w.U8(f.italic).U8(f.underline).U8(f.strikeOut).U8(f.charSet).U8(0).U8(0).U8(0);
    w.U8(f.pitchAndFamily);
    for (size_t i = 0; i < LF_FACESIZE; ++i)
        w.U16(i < f.face.size() ? uint16_t(f.face[i]) : 0);
}

// Creates font 1 and selects it.
inline void UseFont(EmfBuilder &b, const Font &f = Font{}) {
    CreateFont(b, 1, f);
    b.Record(EMR_SELECTOBJECT, {1});
}

// ---- text records --------------------------------------------------------------

// EMR_EXTTEXTOUTA/W, laid out as real files have it: string after the fixed
// part, padded to 4, then the spacing array.  Any field may be forced.
struct ExtText {
    uint32_t type = EMR_EXTTEXTOUTW;
    EmfRect bounds{0, 0, 100, 20};
    uint32_t graphicsMode = 1;
    EmfPoint ref{10, 20};
    std::vector<uint16_t> units; // bytes for EMR_EXTTEXTOUTA
    uint32_t options = 0;
    EmfRect rcl{1, 2, 3, 4};
    std::vector<int32_t> dx;      // none: offDx 0
    int64_t nChars = -1;          // -1: units.size()
    int64_t offString = -1;       // -1: where the string is written
    int64_t size = -1;            // -1: the bytes written
    std::vector<uint8_t> trailer; // written after the string, before the spacing array
};

inline uint32_t Pad4(uint32_t n) { return (n + 3) & ~3u; }

inline void WriteUnits(emftest::RecordWriter &w, const std::vector<uint16_t> &units, bool wide) {
    for (uint16_t u : units)
        if (wide)
            w.U16(u);
        else
            w.U8(uint8_t(u));
}

inline uint32_t ExtTextOut(EmfBuilder &b, const ExtText &t) {
    const bool wide = t.type == EMR_EXTTEXTOUTW;
    const uint32_t stringAt = 76;
    const uint32_t stringBytes = uint32_t(t.units.size()) * (wide ? 2 : 1);
    const uint32_t dxAt = Pad4(stringAt + stringBytes + uint32_t(t.trailer.size()));
    auto w = b.Begin(t.type);
    w.Rect(t.bounds).U32(t.graphicsMode).F32(1.0f).F32(1.0f).Point(t.ref.x, t.ref.y);
    w.U32(t.nChars < 0 ? uint32_t(t.units.size()) : uint32_t(t.nChars));
    w.U32(t.offString < 0 ? stringAt : uint32_t(t.offString));
    w.U32(t.options).Rect(t.rcl).U32(t.dx.empty() ? 0 : dxAt);
    WriteUnits(w, t.units, wide);
    w.Bytes(t.trailer);
    if (!t.dx.empty()) {
        w.Pad(dxAt - w.Size());
        for (int32_t d : t.dx)
            w.I32(d);
    }
    if (t.size >= 0) {
        if (w.Size() < t.size) w.Pad(size_t(t.size) - w.Size());
        return w.EndWithSize(uint32_t(t.size));
    }
    return w.End();
}

// One EMRTEXT of EMR_POLYTEXTOUTA/W.
struct PolyString {
    EmfPoint ref{10, 20};
    std::vector<uint16_t> units;
    uint32_t options = 0;
    EmfRect rcl{1, 2, 3, 4};
    std::vector<int32_t> dx;
};

struct PolyText {
    uint32_t type = EMR_POLYTEXTOUTW;
    EmfRect bounds{5, 6, 105, 26};
    uint32_t graphicsMode = 1;
    int64_t cStrings = -1; // -1: strings.size()
    std::vector<PolyString> strings;
    int64_t size = -1; // -1: the bytes written
};

inline uint32_t PolyTextOut(EmfBuilder &b, const PolyText &t) {
    const bool wide = t.type == EMR_POLYTEXTOUTW;
    // Entries first, then each string and its spacing array.
    uint32_t at = 40 + 40 * uint32_t(t.strings.size());
    std::vector<uint32_t> offString, offDx;
    for (const PolyString &s : t.strings) {
        offString.push_back(at);
        at = Pad4(at + uint32_t(s.units.size()) * (wide ? 2 : 1));
        offDx.push_back(s.dx.empty() ? 0 : at);
        at += 4 * uint32_t(s.dx.size());
    }
    auto w = b.Begin(t.type);
    w.Rect(t.bounds).U32(t.graphicsMode).F32(1.0f).F32(1.0f);
    w.U32(t.cStrings < 0 ? uint32_t(t.strings.size()) : uint32_t(t.cStrings));
    for (size_t i = 0; i < t.strings.size(); ++i) {
        const PolyString &s = t.strings[i];
        w.Point(s.ref.x, s.ref.y).U32(uint32_t(s.units.size())).U32(offString[i]);
        w.U32(s.options).Rect(s.rcl).U32(offDx[i]);
    }
    for (const PolyString &s : t.strings) {
        WriteUnits(w, s.units, wide);
        w.Pad(Pad4(w.Size()) - w.Size());
        for (int32_t d : s.dx)
            w.I32(d);
    }
    if (t.size >= 0) return w.EndWithSize(uint32_t(t.size));
    return w.End();
}

// EMR_SMALLTEXTOUT: Bounds written unless ETO_NO_RECT is set.
struct SmallText {
    EmfPoint ref{7, 8};
    uint32_t options = 0;
    uint32_t graphicsMode = 1;
    EmfRect bounds{11, 12, 13, 14};
    std::vector<uint16_t> units;
    int64_t cChars = -1; // -1: units.size()
};

inline uint32_t SmallTextOut(EmfBuilder &b, const SmallText &t) {
    auto w = b.Begin(EMR_SMALLTEXTOUT);
    w.Point(t.ref.x, t.ref.y).U32(t.cChars < 0 ? uint32_t(t.units.size()) : uint32_t(t.cChars));
    w.U32(t.options).U32(t.graphicsMode).F32(1.0f).F32(1.0f);
    if ((t.options & ETO_NO_RECT) == 0) w.Rect(t.bounds);
    WriteUnits(w, t.units, (t.options & ETO_SMALL_CHARS) == 0);
    return w.End();
}

inline std::vector<uint16_t> Units(const std::string &s) {
    return std::vector<uint16_t>(s.begin(), s.end());
}

// ---- running -------------------------------------------------------------------

// The calls of VwStreamRead without the break questions; the run must end
// normally.
inline std::vector<Call> Drawn(const std::vector<uint8_t> &bytes) {
    auto run = emftest::RunBytes(bytes);
    EXPECT_EQ(run.result.status, Status::Ok) << run.result.Describe();
    return emftest::Without(run.ReadCalls(), SO_SIGNAL_BREAK);
}

// The font, then the record(s) that `add` writes, and what VwStreamRead sent.
template <class Add> std::vector<Call> DrawnWith(const Font &font, Add add) {
    EmfBuilder b;
    UseFont(b, font);
    add(b);
    return Drawn(b.Finish());
}

// ---- expected calls ------------------------------------------------------------

template <class T> Call Payload(int routine, uint32_t code, const T &v) {
    Call c;
    c.routine = routine;
    c.code = code;
    c.args = {uint32_t(sizeof v)};
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    c.payload.assign(p, p + sizeof v);
    return c;
}
inline Call Command(uint32_t code) { return Call{SO_EMIT_GRAPHIC, code, {}, {0}, {}}; }
template <class T> Call Command(uint32_t code, const T &v) {
    return Payload(SO_EMIT_GRAPHIC, code, v);
}
inline Call Attr(uint32_t code, uint32_t v) { return Payload(SO_EMIT_GRAPHIC_ATTR, code, v); }
inline Call Position(int32_t x, int32_t y) {
    return Payload(SO_EMIT_GRAPHIC_ATTR, GAT_CURRENT_POSITION, EmfPoint{x, y});
}
inline Call Origin(int32_t x, int32_t y, uint32_t align, uint32_t count) {
    return Command(GOP_TEXT_ORIGIN, TextOriginPayload{x, y, align, count});
}
inline Call Char(uint32_t c) { return Call{SO_PUT_CHAR, c, {}, {}, {}}; }
inline Call Special(uint32_t kind) { return Call{SO_PUT_SPECIAL_CHAR, kind, {}, {}, {}}; }
inline Call Advance(int32_t v) {
    return Call{
        SO_PUT_TAGGED_VALUES, SOTAG_CHAR_ADVANCE, {}, {CHAR_ADVANCE_BYTES, uint32_t(v), 0}, {}};
}
inline Call Property(uint32_t code, uint32_t value, uint32_t flag) {
    return Call{SO_SET_TEXT_PROPERTY, code, {}, {value, flag, 0}, {}};
}
inline Call CharSet(uint32_t id) { return Call{SO_SET_CHAR_SET, id, {}, {}, {}}; }
inline Call Face(uint32_t familyClass, const std::string &name) {
    return Call{SO_SET_FONT_FACE, familyClass, {}, {}, name};
}

// The four attribute-off calls every announcement starts with.
inline std::vector<Call> AttributesOff() {
    return {Property(SOTEXT_ATTRIBUTE, SOATTR_BOLD, 0),
            Property(SOTEXT_ATTRIBUTE, SOATTR_ITALIC, 0),
            Property(SOTEXT_ATTRIBUTE, SOATTR_UNDERLINE, 0),
            Property(SOTEXT_ATTRIBUTE, SOATTR_STRIKEOUT, 0)};
}

// The announcement of the default Font{}: 12 high, ANSI, swiss "Arial".
inline std::vector<Call> DefaultFontCalls() {
    std::vector<Call> v = AttributesOff();
    v.push_back(Property(SOTEXT_HEIGHT, 12, 0));
    v.push_back(CharSet(HOST_CHARSET_CP1252));
    v.push_back(Face(FONT_CLASS_SWISS, "Arial"));
    return v;
}

// The clip bracket for r.
inline std::vector<Call> ClipBracket(const EmfRect &r) {
    return {Command(GOP_PATH_BEGIN, PathBeginPayload{sizeof(PathBeginPayload), r, 0}),
            Command(GOP_RECTANGLE, r), Command(GOP_PATH_END), Attr(GAT_CLIP_PATH, CLIP_PATH_COPY)};
}

// After clipped text with no clip before it: the clip off again.
inline std::vector<Call> ClipOff() { return {Attr(GAT_CLIP_PATH, CLIP_PATH_OFF)}; }

inline void Append(std::vector<Call> &to, const std::vector<Call> &more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Only the calls that belong to text runs: characters, tabs and line
// breaks, advances (not the group-end marker).
inline std::vector<Call> RunCalls(const std::vector<Call> &calls) {
    std::vector<Call> out;
    for (const Call &c : calls)
        if (c.routine == SO_PUT_CHAR || c.routine == SO_PUT_TAGGED_VALUES ||
            (c.routine == SO_PUT_SPECIAL_CHAR && c.code != SOCHAR_GROUP_END))
            out.push_back(c);
    return out;
}

} // namespace texttest
