// Text in the trace: character-set names, decoding of text runs (iconv for
// the code pages), the text command payloads, and the trace sink's text
// routines.
#include "emfhost/trace_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <emffilter/emffilter.h>

#include "emfhost/names.h"
#include "emfhost/trace_format.h"
#include "emfhost/trace_sink.h"

namespace emfhost {

using trace::Appendf;
using trace::Load;

namespace {

struct CharSetInfo {
    uint32_t id;
    const char *name;
};

const CharSetInfo kCharSets[] = {
    {HOST_CHARSET_CP1252, "cp1252"}, {HOST_CHARSET_SYMBOL, "symbol"}, {HOST_CHARSET_CP932, "cp932"},
    {HOST_CHARSET_CP949, "cp949"},   {HOST_CHARSET_CP936, "cp936"},   {HOST_CHARSET_CP950, "cp950"},
    {HOST_CHARSET_CP437, "cp437"},   {HOST_CHARSET_UTF16, "UTF-16"},
};

void AppendEscape(std::string &out, uint32_t value) {
    if (value <= 0xFF)
        Appendf(out, "\\x%02X", value);
    else
        Appendf(out, "\\x{%X}", value);
}

// One Unicode code point inside a quoted string.
void AppendCodePoint(std::string &out, uint32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendEscape(out, cp);
        return;
    }
    if (cp == '"' || cp == '\\') out += '\\';
    AppendUtf8(out, cp);
}

bool IsHighSurrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool IsLowSurrogate(uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

} // namespace

const char *CharSetName(uint32_t id) {
    for (const CharSetInfo &c : kCharSets)
        if (c.id == id) return c.name;
    return nullptr;
}

// ---- decoding ----------------------------------------------------------------

// Code points of one character: a byte for the single-byte sets, one or two
// bytes (lead byte high) for the double-byte ones.  The symbol set, and a
// set without a converter, read only as ASCII (symbol fonts map their own
// glyphs; the ASCII range reads as what the font's own charts show).
bool TextDecoder::DecodeCodePage(uint32_t value, std::string &out) {
    uint32_t cps[4];
    const size_t got = chars_.Decode(value, cps);
    if (got == 0) {
        if (value < 0x20 || value >= 0x7F) return false;
        AppendCodePoint(out, value);
        return true;
    }
    for (size_t i = 0; i < got; ++i)
        AppendCodePoint(out, cps[i]);
    return true;
}

void TextDecoder::Append(std::string &out, const uint32_t *values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = values[i];
        if (chars_.charSet() == HOST_CHARSET_UTF16) {
            if (IsHighSurrogate(v) && i + 1 < count && IsLowSurrogate(values[i + 1])) {
                AppendCodePoint(out, 0x10000 + ((v - 0xD800) << 10) + (values[i + 1] - 0xDC00));
                ++i;
            } else if (v > 0xFFFF) {
                AppendEscape(out, v);
            } else {
                AppendCodePoint(out, v); // a lone surrogate is escaped there
            }
            continue;
        }
        if (!DecodeCodePage(v, out)) AppendEscape(out, v);
    }
}

// ---- runs --------------------------------------------------------------------

void TextRunTrace::Print(std::string &out) {
    out += "SOTextRun n=";
    trace::AppendUnsigned(out, items_.size());
    out += " \"";
    std::vector<uint32_t> &chunk = chunk_; // consecutive characters, decoded together
    auto flushChunk = [&] {
        decoder.Append(out, chunk.data(), chunk.size());
        chunk.clear();
    };
    for (const Item &item : items_) {
        if (!item.special) {
            chunk.push_back(item.value);
            continue;
        }
        flushChunk();
        if (item.value == SOCHAR_TAB)
            out += "\\t";
        else if (item.value == SOCHAR_LINE_BREAK)
            out += "\\n";
        else
            Appendf(out, "\\special{%u}", item.value);
    }
    flushChunk();
    out += '"';
    if (!advances_.empty()) {
        out += " advances=";
        for (size_t i = 0; i < advances_.size(); ++i) {
            if (i != 0) out += ',';
            trace::AppendSigned(out, advances_[i]);
        }
    }
    items_.clear();
    advances_.clear();
}

// ---- payloads ----------------------------------------------------------------

bool DecodeTextOrigin(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(TextOriginPayload)) return false;
    const auto o = Load<TextOriginPayload>(p);
    Appendf(out, " (%d,%d) align=0x%02X count=%u", o.x, o.y, o.alignment, o.count);
    return true;
}

bool DecodeRotationBegin(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(RotationBeginPayload)) return false;
    const auto r = Load<RotationBeginPayload>(p);
    Appendf(out, " frame=(%d,%d)-(%d,%d) kind=%u width=%d angle=%d origin=(%d,%d) align=0x%02X",
            r.frame.left, r.frame.top, r.frame.right, r.frame.bottom, r.kind, r.width, r.angle,
            r.origin.x, r.origin.y, r.alignment);
    for (uint8_t b : r.reserved) {
        if (b == 0) continue;
        out += " reserved=";
        for (uint8_t c : r.reserved)
            Appendf(out, "%02x", c);
        break;
    }
    return true;
}

// ---- the trace sink's text routines -------------------------------------------

void TraceSink::FlushTextRun() {
    if (!textRun_.holding()) return;
    textRun_.Print(text_);
    End();
}

bool TraceSink::HoldAdvance(uint32_t tag, int32_t a, int32_t b, int32_t c) {
    // An advance belongs to the character before it; one with nothing held
    // (or of another form) gets its own line.
    if (!options_.compactText || !textRun_.holding() || tag != SOTAG_CHAR_ADVANCE ||
        a != int32_t(CHAR_ADVANCE_BYTES) || c != 0)
        return false;
    textRun_.AddAdvance(b);
    return true;
}

void TraceSink::PutChar(uint32_t ch) {
    if (options_.compactText) {
        FlushPalette();
        textRun_.AddChar(ch);
        return;
    }
    Begin("SOPutChar");
    Put(" 0x%02X \"", ch);
    textRun_.decoder.Append(text_, &ch, 1);
    text_ += '"';
    End();
}

void TraceSink::PutSpecialChar(uint32_t kind) {
    if (options_.compactText && (kind == SOCHAR_TAB || kind == SOCHAR_LINE_BREAK)) {
        FlushPalette();
        textRun_.AddSpecial(kind);
        return;
    }
    Begin("SOPutSpecialChar");
    PutCode(SpecialCharName(kind), kind);
    End();
}

void TraceSink::SetCharSet(uint32_t id) {
    Begin("SOSetCharSet");
    Put(" 0x%08X", id);
    if (const char *name = CharSetName(id)) Put(" %s", name);
    End();
    textRun_.decoder.SetCharSet(id);
}

} // namespace emfhost
