// The character-set facts of text runs: host character-set ids, family
// classes, the height scaling, lead bytes of the double-byte sets and how
// many characters a run produces.  Pure functions: no host call, no input.
#include "text/text.h"

namespace emf {

namespace {

struct ByteRange {
    uint8_t first, last; // inclusive
};

// Lead-byte ranges of the four double-byte sets.  The gaps are single-byte
// characters (half-width katakana in Shift-JIS, for instance).
constexpr ByteRange kShiftJisLeads[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
constexpr ByteRange kHangulLeads[] = {{0xA1, 0xAC}, {0xB0, 0xC8}, {0xCA, 0xFD}};
constexpr ByteRange kGb2312Leads[] = {{0xA1, 0xA9}, {0xB0, 0xF7}};
constexpr ByteRange kBig5Leads[] = {{0xA1, 0xC6}, {0xC9, 0xF9}};

template <size_t N> bool InRanges(const ByteRange (&ranges)[N], uint16_t byte) {
    for (const ByteRange &r : ranges)
        if (byte >= r.first && byte <= r.last) return true;
    return false;
}

} // namespace

uint32_t HostCharSetId(uint8_t charSet) {
    switch (charSet) {
    case SYMBOL_CHARSET: return HOST_CHARSET_SYMBOL;
    case SHIFTJIS_CHARSET: return HOST_CHARSET_CP932;
    case HANGUL_CHARSET: return HOST_CHARSET_CP949;
    case GB2312_CHARSET: return HOST_CHARSET_CP936;
    case CHINESEBIG5_CHARSET: return HOST_CHARSET_CP950;
    case OEM_CHARSET: return HOST_CHARSET_CP437;
    default: return HOST_CHARSET_CP1252; // ANSI, DEFAULT and every set not listed
    }
}

uint32_t FontFamilyClass(uint8_t pitchAndFamily) {
    switch (pitchAndFamily & 0xF0) {
    case 0x10: return FONT_CLASS_ROMAN;
    case 0x20: return FONT_CLASS_SWISS;
    case 0x30: return FONT_CLASS_MODERN;
    case 0x40: return FONT_CLASS_SCRIPT;
    case 0x50: return FONT_CLASS_DECORATIVE;
    default: return FONT_CLASS_OTHER; // the pitch nibble is not looked at
    }
}

uint32_t ScaledFontHeight(uint32_t height, uint32_t graphicsMode, PackedRatio scaleY) {
    const uint32_t num = scaleY >> 16; // unsigned: a negative numerator counts as 65536 + it
    const uint32_t den = scaleY & 0xFFFF;
    if (graphicsMode != GM_ADVANCED || num == 0 || den == 0) return height;
    return num * height / den; // the product wraps modulo 2^32
}

bool EmfIsLeadByte(uint8_t charSet, uint16_t byte) {
    switch (charSet) {
    case SHIFTJIS_CHARSET: return InRanges(kShiftJisLeads, byte);
    case HANGUL_CHARSET: return InRanges(kHangulLeads, byte);
    case GB2312_CHARSET: return InRanges(kGb2312Leads, byte);
    case CHINESEBIG5_CHARSET: return InRanges(kBig5Leads, byte);
    default: return false;
    }
}

bool PairsBytes(uint8_t charSet) {
    return charSet == SHIFTJIS_CHARSET || charSet == HANGUL_CHARSET || charSet == GB2312_CHARSET ||
           charSet == CHINESEBIG5_CHARSET;
}

uint32_t RunUnitCount(uint32_t count) {
    const auto n = int16_t(uint16_t(count));
    return n > 0 ? uint32_t(n) : 0;
}

uint32_t RunCharCount(const uint16_t *units, uint32_t count, bool wide, uint8_t charSet) {
    const uint32_t n = RunUnitCount(count);
    const bool pairing = !wide && PairsBytes(charSet);
    uint32_t chars = 0;
    for (uint32_t i = 0; i < n; ++chars)
        NextRunChar(units, n, &i, pairing, charSet);
    return chars;
}

} // namespace emf
