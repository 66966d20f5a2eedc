// Text in the trace: character-set names, decoding of text runs (iconv for
// the code pages), the text command payloads, and the trace sink's text
// routines.
#include "emfhost/trace_text.h"

#include <iconv.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <emffilter/emffilter.h>

#include "emfhost/names.h"
#include "emfhost/trace_sink.h"

namespace emfhost {

namespace {

void Appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string &out, const char *format, ...) {
    char buf[128];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n > 0) out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

template <typename T> T Load(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct CharSetInfo {
    uint32_t id;
    const char *name;
};

const CharSetInfo kCharSets[] = {
    {HOST_CHARSET_CP1252, "cp1252"}, {HOST_CHARSET_SYMBOL, "symbol"}, {HOST_CHARSET_CP932, "cp932"},
    {HOST_CHARSET_CP949, "cp949"},   {HOST_CHARSET_CP936, "cp936"},   {HOST_CHARSET_CP950, "cp950"},
    {HOST_CHARSET_CP437, "cp437"},   {HOST_CHARSET_UTF16, "UTF-16"},
};

// The Windows code page a host id names (0x1000 + code page in the high
// half), or 0.
uint32_t CodePageOf(uint32_t id) {
    const uint32_t high = id >> 16;
    if (high <= HOST_CHARSET_CODE_PAGE_BASE || high >= HOST_CHARSET_SYMBOL_HIGH) return 0;
    return high - HOST_CHARSET_CODE_PAGE_BASE;
}

bool IsSingleByte(uint32_t id) { return (id & 0xFFFF) == HOST_CHARSET_SINGLE_BYTE; }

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
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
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

TextDecoder::~TextDecoder() {
    for (auto &c : converters_)
        if (c.second != nullptr) iconv_close(static_cast<iconv_t>(c.second));
}

void *TextDecoder::Converter() {
    for (auto &c : converters_)
        if (c.first == charSet_) return c.second;
    void *handle = nullptr;
    if (const uint32_t cp = CodePageOf(charSet_); cp != 0) {
        char name[16];
        std::snprintf(name, sizeof name, "CP%u", cp);
        const iconv_t cd = iconv_open("UTF-32LE", name);
        if (cd != iconv_t(-1)) handle = cd;
    }
    converters_.emplace_back(charSet_, handle);
    return handle;
}

// Code points of one character: a byte for the single-byte sets, one or two
// bytes (lead byte high) for the double-byte ones.
bool TextDecoder::DecodeCodePage(uint32_t value, std::string &out) {
    if (charSet_ == HOST_CHARSET_SYMBOL) {
        // Symbol fonts map their own glyphs; only the ASCII range reads as
        // what it shows in the font's own charts.
        if (value < 0x20 || value >= 0x7F) return false;
        AppendCodePoint(out, value);
        return true;
    }
    void *handle = Converter();
    if (handle == nullptr) {
        if (value < 0x20 || value >= 0x7F) return false;
        AppendCodePoint(out, value);
        return true;
    }
    char bytes[2];
    size_t inLeft;
    if (value <= 0xFF) {
        bytes[0] = char(value);
        inLeft = 1;
    } else if (!IsSingleByte(charSet_) && value <= 0xFFFF) {
        bytes[0] = char(value >> 8);
        bytes[1] = char(value & 0xFF);
        inLeft = 2;
    } else {
        return false;
    }
    const auto cd = static_cast<iconv_t>(handle);
    uint32_t cps[4];
    char *in = bytes;
    char *outp = reinterpret_cast<char *>(cps);
    size_t outLeft = sizeof cps;
    const size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    const size_t got = (sizeof cps - outLeft) / 4;
    if (r == size_t(-1) || inLeft != 0 || got == 0) return false;
    for (size_t i = 0; i < got; ++i)
        AppendCodePoint(out, cps[i]);
    return true;
}

void TextDecoder::Append(std::string &out, const uint32_t *values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = values[i];
        if (charSet_ == HOST_CHARSET_UTF16) {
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
    Appendf(out, "SOTextRun n=%zu \"", items_.size());
    std::vector<uint32_t> chunk; // consecutive characters, decoded together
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
        for (size_t i = 0; i < advances_.size(); ++i)
            Appendf(out, i == 0 ? "%d" : ",%d", advances_[i]);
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
    Appendf(out, " frame=(%d,%d)-(%d,%d) kind=%u width=%d angle=%d origin=(%d,%d)", r.frame.left,
            r.frame.top, r.frame.right, r.frame.bottom, r.kind, r.width, r.angle, r.origin.x,
            r.origin.y);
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
