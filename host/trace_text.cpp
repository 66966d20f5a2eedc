// Text in the trace: character-set names, decoding of text runs (iconv for
// the code pages), the text command payloads, and the trace sink's text
// routines.
#include "emfhost/trace_text.h"

#include <emffilter/emffilter.h>

#include "emfhost/names.h"
#include "emfhost/trace_format.h"
#include "emfhost/trace_sink.h"

namespace emfhost {

using trace::Commit;
using trace::kI32Chars;
using trace::kI64Chars;
using trace::kParensChars;
using trace::kU32Chars;
using trace::Load;
using trace::Room;
using trace::WriteHex;
using trace::WriteParens;
using trace::WriteSigned;
using trace::WriteText;
using trace::WriteUnsigned;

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

// "\xNN", or "\x{N...}" past a byte.
void AppendEscape(trace::Buffer &out, uint32_t value) {
    // Room for the longer form: "\x{", eight hex digits and the closing brace.
    char *w = out.Room(4 + 8 + 1);
    // The braces mark where a longer number ends, since a hex digit may follow as text: 0x1F gives
    // \x1F and 0x110000 gives \x{110000}.
    if (value <= 0xFF) {
        w = WriteHex(WriteText(w, "\\x"), value, 2);
    } else {
        w = WriteHex(WriteText(w, "\\x{"), value);
        *w++ = '}';
    }
    out.Commit(w);
}

// One Unicode code point inside a quoted string.
void AppendCodePoint(trace::Buffer &out, uint32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) {
        char *w = out.Room(2);
        // A quote or backslash from the text gets a backslash, so it is not taken for the end of
        // the string or the start of an escape.
        if (cp == '"' || cp == '\\') *w++ = '\\';
        *w++ = char(cp);
        out.Commit(w);
        return;
    }
    // Control characters, surrogates and values past Unicode's end have no printable or no valid
    // UTF-8 form. So 0x85 becomes \x85, while 0xE9 goes on to be written as UTF-8.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendEscape(out, cp);
        return;
    }
    // Four bytes are the longest UTF-8 sequence, reached from 0x10000 up.
    out.Commit(WriteUtf8(out.Room(4), cp));
}

bool IsHighSurrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool IsLowSurrogate(uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

} // namespace

// Returns null for an id that is not in the table; SetCharSet then prints the number alone.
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
bool TextDecoder::DecodeCodePage(uint32_t value, trace::Buffer &out) {
    uint32_t cps[4];
    const size_t got = chars_.Decode(value, cps);
    // No code points means that the converter had nothing for this value. Printable ASCII is then
    // taken as it is, so 0x41 prints A; for others, such as 0xB7, false makes AddOther escape the
    // raw value.
    if (got == 0) {
        if (value < 0x20 || value >= 0x7F) return false;
        AppendCodePoint(out, value);
        return true;
    }
    for (size_t i = 0; i < got; ++i)
        AppendCodePoint(out, cps[i]);
    return true;
}

// For UTF-16 a high surrogate is kept in high_ until the next unit shows whether it forms a pair,
// so output can lag one unit behind. Finish must be called when the text ends.
void TextDecoder::AddOther(trace::Buffer &out, uint32_t v) {
    if (chars_.charSet() != HOST_CHARSET_UTF16) {
        if (!DecodeCodePage(v, out)) AppendEscape(out, v);
        return;
    }
    if (high_ != 0) {
        const uint32_t high = high_;
        // Cleared before the new unit is looked at, so the held surrogate is used once, whether or
        // not it finds its partner.
        high_ = 0;
        if (IsLowSurrogate(v)) {
            // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendCodePoint(out, 0x10000 + ((high - 0xD800) << 10) + (v - 0xDC00));
            return;
        }
        AppendCodePoint(out, high); // escaped there
    }
    // Also reached after an unpaired high surrogate was escaped, so the unit that failed to
    // complete the pair is still handled, and may itself begin a new one.
    if (IsHighSurrogate(v))
        high_ = v;
    else if (v > 0xFFFF)
        AppendEscape(out, v);
    else
        AppendCodePoint(out, v); // a lone low surrogate is escaped there
}

// Escapes a high surrogate still waiting for its partner. Calling it again does nothing, as high_
// is then 0.
void TextDecoder::Finish(trace::Buffer &out) {
    if (high_ == 0) return;
    AppendCodePoint(out, high_);
    high_ = 0;
}

// Decodes the values as a complete text: the Finish at the end means that a surrogate pair cannot
// extend over two calls.
void TextDecoder::Append(std::string &out, const uint32_t *values, size_t count) {
    scratch_.Clear();
    for (size_t i = 0; i < count; ++i)
        Add(scratch_, values[i]);
    Finish(scratch_);
    out += scratch_.view();
}

// ---- runs --------------------------------------------------------------------

void TextRunTrace::AddSpecial(uint32_t kind) {
    // A special counts as one in n, like a character, though it prints as several.
    ++count_;
    decoder.Finish(text_); // a special ends a surrogate pair's chance
    if (kind == SOCHAR_TAB) {
        text_.Append("\\t");
    } else if (kind == SOCHAR_LINE_BREAK) {
        text_.Append("\\n");
    } else {
        char *w = WriteUnsigned(WriteText(text_.Room(10 + kU32Chars), "\\special{"), kind);
        *w++ = '}';
        text_.Commit(w);
    }
}

// Writes the run without a newline, which PrintTextRun adds, and leaves the object empty for the
// next one. The surrogate still held is finished first so that it lands inside the quotes.
void TextRunTrace::Print(std::string &out) {
    decoder.Finish(text_);
    char *w = Room(out, 12 + kI64Chars + 2);
    w = WriteUnsigned(WriteText(w, "SOTextRun n="), count_);
    Commit(out, WriteText(w, " \""));
    out += text_.view();
    out += '"';
    if (!advances_.empty()) {
        out += " advances=";
        // Drops the first character of the gathered advances. The emptiness test above is needed
        // because substr(1) throws on an empty view.
        out += advances_.view().substr(1);
    }
    count_ = 0;
    text_.Clear();
    advances_.Clear();
}

// ---- payloads ----------------------------------------------------------------

bool DecodeTextOrigin(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(TextOriginPayload)) return false;
    const auto o = Load<TextOriginPayload>(p);
    // The fixed 24 and 8 cover " align=0x" with up to eight digits and " count=".
    char *w = trace::WritePair(Room(out, 1 + kParensChars + 24 + 8 + kU32Chars), o.x, o.y);
    w = WriteHex(WriteText(w, " align=0x"), o.alignment, 2);
    Commit(out, WriteUnsigned(WriteText(w, " count="), o.count));
    return true;
}

// The reserved bytes come last and appear when at least one of them is not zero.
bool DecodeRotationBegin(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(RotationBeginPayload)) return false;
    const auto r = Load<RotationBeginPayload>(p);
    // 17 of them for " align=0x" and up to 8 hex digits
    char *w = Room(out, 48 + 3 * kParensChars + 3 * kI32Chars + 10 + 17 + 2 * sizeof r.reserved);
    w = WriteParens(WriteText(w, " frame="), r.frame.left, r.frame.top);
    *w++ = '-';
    w = WriteParens(w, r.frame.right, r.frame.bottom);
    w = WriteUnsigned(WriteText(w, " kind="), r.kind);
    w = WriteSigned(WriteText(w, " width="), r.width);
    w = WriteSigned(WriteText(w, " angle="), r.angle);
    w = WriteParens(WriteText(w, " origin="), r.origin.x, r.origin.y);
    w = WriteHex(WriteText(w, " align=0x"), r.alignment, 2);
    for (uint8_t b : r.reserved) {
        // The first non-zero byte prints the whole array, zeros included, so positions can be read
        // off; the break then keeps it from being printed again.
        if (b == 0) continue;
        w = WriteText(w, " reserved=");
        for (uint8_t c : r.reserved)
            w = trace::WriteHexByte(w, c);
        break;
    }
    Commit(out, w);
    return true;
}

// ---- the trace sink's text routines -------------------------------------------

void TraceSink::PrintTextRun() {
    textRun_.Print(text_);
    End();
}

void TraceSink::PutChar(uint32_t ch) {
    if (options_.compactText) {
        // Begin is not used here because it would end the run that this character is to join. A
        // held palette still has to go out first to keep the order.
        FlushPalette();
        textRun_.AddChar(ch);
        return;
    }
    Begin("SOPutChar");
    char *w = WriteHex(WriteText(Room(text_, 3 + 8 + 2), " 0x"), ch, 2);
    Commit(text_, WriteText(w, " \""));
    // Each call is decoded on its own, so in this mode the two halves of a surrogate pair print as
    // two escapes on two lines.
    textRun_.decoder.Append(text_, &ch, 1);
    text_ += '"';
    End();
}

void TraceSink::PutSpecialChar(uint32_t kind) {
    // Tabs and line breaks stay within the run as \t and \n. Other kinds go through Begin, which
    // prints the run before their own line.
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
    Commit(text_, WriteHex(WriteText(Room(text_, 3 + 8), " 0x"), id, 8));
    if (const char *name = CharSetName(id)) {
        text_ += ' ';
        text_ += name;
    }
    End();
    // Changed last: Begin has by then printed the held run, so a surrogate waiting in it was
    // finished under the old set.
    textRun_.decoder.SetCharSet(id);
}

} // namespace emfhost
