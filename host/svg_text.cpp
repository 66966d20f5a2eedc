// Character decoding and XML escaping for the SVG renderer.
#include "emfhost/svg_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <emffilter/emffilter_payloads.h>

namespace emfhost::svg {

namespace {

// U+FFFD takes the place of input that cannot be decoded or that XML cannot hold; most control
// characters are dropped instead.
constexpr uint32_t kReplacement = 0xFFFD;

// The symbol font's letters and signs (bytes 0x20..0xFF); 0 where the byte
// keeps its ASCII meaning or has none.
uint32_t SymbolTable(uint8_t b) {
    // Indexed by the ASCII letter, which is not Greek alphabetical order: 'C' gives 0x3A7 (chi)
    // and 'G' gives 0x393 (gamma), so the entries must keep their places.
    static const char16_t kUpper[26] = {
        0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399, 0x3D1, 0x39A, 0x39B, 0x39C,
        0x39D, 0x39F, 0x3A0, 0x398, 0x3A1, 0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
    static const char16_t kLower[26] = {
        0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9, 0x3D5, 0x3BA, 0x3BB, 0x3BC,
        0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1, 0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};
    if (b >= 'A' && b <= 'Z') return kUpper[b - 'A'];
    if (b >= 'a' && b <= 'z') return kLower[b - 'a'];
    struct Entry {
        uint8_t byte;
        char16_t cp;
    };
    // Entries such as 0xB0 that map to themselves are needed: without them Symbol would treat the
    // byte as unmapped and return 0xF0B0.
    static const Entry kSigns[] = {
        {0x22, 0x2200}, {0x24, 0x2203}, {0x27, 0x220B}, {0x2A, 0x2217}, {0x2D, 0x2212},
        {0x40, 0x2245}, {0x5C, 0x2234}, {0x5E, 0x22A5}, {0x7E, 0x223C}, {0xA1, 0x3D2},
        {0xA2, 0x2032}, {0xA3, 0x2264}, {0xA4, 0x2044}, {0xA5, 0x221E}, {0xA6, 0x192},
        {0xA7, 0x2663}, {0xA8, 0x2666}, {0xA9, 0x2665}, {0xAA, 0x2660}, {0xAB, 0x2194},
        {0xAC, 0x2190}, {0xAD, 0x2191}, {0xAE, 0x2192}, {0xAF, 0x2193}, {0xB0, 0xB0},
        {0xB1, 0xB1},   {0xB2, 0x2033}, {0xB3, 0x2265}, {0xB4, 0xD7},   {0xB5, 0x221D},
        {0xB6, 0x2202}, {0xB7, 0x2022}, {0xB8, 0xF7},   {0xB9, 0x2260}, {0xBA, 0x2261},
        {0xBB, 0x2248}, {0xBC, 0x2026}, {0xC0, 0x2135}, {0xC1, 0x2111}, {0xC2, 0x211C},
        {0xC3, 0x2118}, {0xC4, 0x2297}, {0xC5, 0x2295}, {0xC6, 0x2205}, {0xC7, 0x2229},
        {0xC8, 0x222A}, {0xC9, 0x2283}, {0xCA, 0x2287}, {0xCB, 0x2284}, {0xCC, 0x2282},
        {0xCD, 0x2286}, {0xCE, 0x2208}, {0xCF, 0x2209}, {0xD0, 0x2220}, {0xD1, 0x2207},
        {0xD5, 0x220F}, {0xD6, 0x221A}, {0xD7, 0x22C5}, {0xD8, 0xAC},   {0xD9, 0x2227},
        {0xDA, 0x2228}, {0xDB, 0x21D4}, {0xDC, 0x21D0}, {0xDD, 0x21D1}, {0xDE, 0x21D2},
        {0xDF, 0x21D3}, {0xE0, 0x25CA}, {0xE1, 0x2329}, {0xE5, 0x2211}, {0xF1, 0x232A},
        {0xF2, 0x222B},
    };
    for (const Entry &e : kSigns)
        if (e.byte == b) return e.cp;
    return 0;
}

// The few bullet and tick signs of the common dingbat fonts.
uint32_t DingbatTable(uint8_t b) {
    // Some of these bytes are ASCII letters, so in a symbol font not named Symbol an 'l' (0x6C)
    // becomes a black circle, while 'a' has no case here and stays a letter.
    switch (b) {
    case 0x6C: return 0x25CF; // black circle
    case 0x6E: return 0x25A0; // black square
    case 0x6F: return 0x25A1; // white square
    case 0x71: return 0x2751;
    case 0x76: return 0x2756;
    case 0x9F: return 0x2022;
    case 0xA7: return 0x25AA;
    case 0xA8: return 0x25FB;
    case 0xD8: return 0x27A2;
    case 0xE0: return 0x2192;
    case 0xE8: return 0x2794;
    case 0xFB: return 0x2717;
    case 0xFC: return 0x2714;
    case 0xFD: return 0x2612;
    case 0xFE: return 0x2611;
    default: return 0;
    }
}

// Compares without regard to case, but only the face is lowered, so `name` must be given in lower
// case.
bool FaceIs(const std::string &face, const char *name) {
    if (face.size() != std::strlen(name)) return false;
    for (size_t i = 0; i < face.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(face[i])) != name[i]) return false;
    return true;
}

} // namespace

void TextDecoder::SetCharSet(uint32_t id) {
    // Half a surrogate pair cannot be completed by a character of another set. Announcing the same
    // set again keeps it, so a pair may span the repeated call.
    if (id != id_) pendingHigh_ = 0;
    id_ = id;
    // The symbol set is tested by itself, apart from the code page lookup. Any other id without a
    // code page is decoded as CP1252, while `id_` keeps the id as announced for the comparison
    // above.
    const bool known = id == HOST_CHARSET_SYMBOL || CharDecoder::CodePageOf(id) != 0;
    chars_.SetCharSet(known ? id : HOST_CHARSET_CP1252);
}

uint32_t TextDecoder::Symbol(uint8_t b) const {
    if (FaceIs(face_, "symbol")) {
        if (uint32_t cp = SymbolTable(b)) return cp;
        // Bytes from 0x80 up without an entry go to the private area: 0xD2 becomes 0xF0D2. Lower
        // ones, such as the digits, stay ASCII.
        return b < 0x80 ? b : 0xF000 + b;
    }
    if (uint32_t cp = DingbatTable(b)) return cp;
    // Other symbol fonts: ASCII stays, the rest lands in the private area
    // the symbol fonts use for their glyphs.
    return b < 0x80 ? b : 0xF000 + b;
}

// Takes one 16-bit unit per call and returns a code point, or 0 when there is nothing to draw yet.
// `pendingHigh_` carries a high surrogate from one call to the next.
uint32_t TextDecoder::Utf16(uint32_t unit) {
    unit &= 0xFFFF;
    if (unit >= 0xD800 && unit < 0xDC00) {
        // A second high surrogate in a row means the first never found its partner: the
        // replacement returned here is for the earlier one, and the new one waits.
        const bool lost = pendingHigh_ != 0;
        pendingHigh_ = unit;
        return lost ? kReplacement : 0;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
        if (pendingHigh_ == 0) return kReplacement;
        // Each half carries ten bits: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        const uint32_t c = 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (unit - 0xDC00);
        pendingHigh_ = 0;
        return c;
    }
    pendingHigh_ = 0;
    return unit;
}

// Turns a value from the module into one code point by the current set; 0 means that no character
// is to be drawn for this call.
uint32_t TextDecoder::Decode(uint32_t value) {
    const uint32_t set = chars_.charSet();
    if (set == HOST_CHARSET_UTF16) return Utf16(value);
    if (set == HOST_CHARSET_SYMBOL) return value <= 0xFF ? Symbol(uint8_t(value)) : kReplacement;
    // ASCII skips the code page lookup. The UTF-16 and symbol sets have to be handled before this,
    // since a value below 0x80 can clear a pending surrogate in the one and be a Greek letter in
    // the other.
    if (value < 0x80) return value;
    uint32_t cps[4];
    if (chars_.Decode(value, cps) != 0) return cps[0];
    // Bytes a code page leaves undefined keep their Latin-1 meaning.
    if (value <= 0xFF) return value >= 0xA0 ? value : kReplacement;
    // A wide value under a single-byte set is a 16-bit unit that came
    // without a switch to UTF-16 (the short text record sends those).
    if (CharDecoder::IsSingleByte(set) && value <= 0xFFFF) return Utf16(value);
    return kReplacement;
}

// Reports a high surrogate still waiting when the input ends. The state is cleared, so a second
// call returns 0.
uint32_t TextDecoder::Flush() {
    const bool lost = pendingHigh_ != 0;
    pendingHigh_ = 0;
    return lost ? kReplacement : 0;
}

void AppendXmlChar(std::string &out, uint32_t cp) {
    // Drops controls other than tab, line feeds and carriage returns included, so text keeps to
    // one line. A code point of 0 also adds nothing.
    if (cp < 0x20 && cp != 0x09) return;
    if ((cp >= 0xD800 && cp < 0xE000) || cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF)
        cp = kReplacement;
    // The double quote is escaped so that the result also fits inside a double-quoted attribute.
    // The apostrophe passes through unchanged.
    switch (cp) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"': out += "&quot;"; return;
    default: break;
    }
    AppendUtf8(out, cp);
}

void AppendEscaped(std::string &out, const std::string &text) {
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        uint32_t cp = c;
        size_t len = 1;
        if (c >= 0x80) {
            // A byte from 0x80 to 0xBF cannot start a sequence; its length of 0 makes it fall
            // through to Latin-1.
            size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
            // The length check comes before any following byte is read, so a sequence cut off by
            // the end of the text is not followed past it.
            bool valid = need != 0 && i + need <= n;
            uint32_t v = need == 4 ? c & 0x07 : need == 3 ? c & 0x0F : c & 0x1F;
            for (size_t k = 1; valid && k < need; ++k) {
                if ((s[i + k] & 0xC0) != 0x80) valid = false;
                // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
                v = v << 6 | (s[i + k] & 0x3F);
            }
            if (valid) {
                cp = v;
                len = need;
            } // otherwise the byte is Latin-1
        }
        AppendXmlChar(out, cp);
        // After a failed sequence only its first byte is consumed, and the bytes behind it are
        // examined afresh: E9 followed by 'a' gives é and then a.
        i += len;
    }
}

std::string Escaped(const std::string &text) {
    std::string out;
    AppendEscaped(out, text);
    return out;
}

} // namespace emfhost::svg
