// Character values of the module's text runs decoded to Unicode by the
// character set that SOSetCharSet announced: the host ids that name a
// Windows code page go through iconv (one converter per code page, opened
// when first needed).  The trace and the SVG renderer both decode with it;
// what they do with a value it cannot decode (an escape, a replacement) and
// how they read the symbol set and UTF-16 units is theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace emfhost {

// The UTF-8 form of a code point (at most 0x10FFFF) at p, at most four
// bytes; returns its end.  AppendUtf8 appends it to a string.
inline char *WriteUtf8(char *p, uint32_t cp) {
    if (cp < 0x80) {
        *p++ = char(cp);
    } else if (cp < 0x800) {
        *p++ = char(0xC0 | (cp >> 6));
        *p++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = char(0xE0 | (cp >> 12));
        *p++ = char(0x80 | ((cp >> 6) & 0x3F));
        *p++ = char(0x80 | (cp & 0x3F));
    } else {
        *p++ = char(0xF0 | (cp >> 18));
        *p++ = char(0x80 | ((cp >> 12) & 0x3F));
        *p++ = char(0x80 | ((cp >> 6) & 0x3F));
        *p++ = char(0x80 | (cp & 0x3F));
    }
    return p;
}
void AppendUtf8(std::string &out, uint32_t cp);

class CharDecoder {
  public:
    CharDecoder() = default;
    ~CharDecoder();
    CharDecoder(const CharDecoder &) = delete;
    CharDecoder &operator=(const CharDecoder &) = delete;

    // The set the values that follow belong to (a host id such as
    // HOST_CHARSET_CP1252).
    void SetCharSet(uint32_t id) { charSet_ = id; }
    uint32_t charSet() const { return charSet_; }

    // The Windows code page a host id names (1252, 437, 932, ...; 1200 for
    // UTF-16), or 0 for the symbol set and ids that name none.
    static uint32_t CodePageOf(uint32_t id);
    // The id marks a single-byte set (no double-byte pairs).
    static bool IsSingleByte(uint32_t id);

    // One value of the current code-page set: a byte, or for a double-byte
    // set a pair lead * 256 + trail.  Writes its code points to out and
    // returns their number; 0 when the set cannot decode the value, has no
    // converter, or is the symbol set or UTF-16.
    size_t Decode(uint32_t value, uint32_t out[4]);

  private:
    void *Converter(uint32_t codePage); // iconv handle, or null

    uint32_t charSet_ = 0;                                // nothing announced yet
    std::vector<std::pair<uint32_t, void *>> converters_; // code page -> iconv_t or null
};

} // namespace emfhost
