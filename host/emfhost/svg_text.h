// Characters of the module's text runs decoded to Unicode for the picture:
// the host character-set ids of SOSetCharSet name a Windows code page (the
// host's CharDecoder), the symbol set (read through the font's own table),
// or UTF-16 code units.
#pragma once

#include <cstdint>
#include <string>

#include <emffilter/emffilter_payloads.h>

#include "emfhost/char_decoder.h"

namespace emfhost::svg {

class TextDecoder {
  public:
    TextDecoder() { chars_.SetCharSet(HOST_CHARSET_CP1252); } // until told otherwise

    // The character set of the characters that follow (a host id such as
    // HOST_CHARSET_CP1252); `face` picks the symbol table for the symbol set.
    void SetCharSet(uint32_t id);
    void SetFace(const std::string &face) { face_ = face; }
    uint32_t charSet() const { return id_; }
    // The symbol set under a face whose signs map to Unicode by a table:
    // the text no longer needs that face.
    bool FaceMapped() const;

    // One character value as the module passes it (a byte, a double-byte
    // pair lead * 256 + trail, or a UTF-16 unit).  Returns the code point,
    // or 0 while a UTF-16 high surrogate waits for its partner.  Values that
    // have no meaning in the set give U+FFFD.
    uint32_t Decode(uint32_t value) {
        // Inline the common cases, once per character: UTF-16 outside the
        // surrogates, and ASCII under a code page.
        const uint32_t set = chars_.charSet();
        if (set == HOST_CHARSET_UTF16) {
            const uint32_t unit = value & 0xFFFF;
            if (pendingHigh_ == 0 && (unit < 0xD800 || unit >= 0xE000)) return unit;
        } else if (set != HOST_CHARSET_SYMBOL && value < 0x80) {
            return value;
        }
        return DecodeOther(value);
    }
    // A high surrogate still waiting at the end of a run (U+FFFD), or 0.
    uint32_t Flush();

  private:
    uint32_t DecodeOther(uint32_t value);
    uint32_t Utf16(uint32_t unit);
    uint32_t Symbol(uint8_t b) const;

    uint32_t id_ = HOST_CHARSET_CP1252;
    std::string face_;
    uint32_t pendingHigh_ = 0;
    CharDecoder chars_; // the code pages; ids that name none read as 1252
};

// Appends the UTF-8 form of a code point that XML 1.0 allows (others
// become U+FFFD; control characters other than tab are dropped), escaped
// for content or a quoted attribute.  WriteXmlChar writes it at p (at most
// kXmlCharMax bytes) and returns its end.
inline constexpr size_t kXmlCharMax = 6;
char *WriteXmlChar(char *p, uint32_t cp);
void AppendXmlChar(std::string &out, uint32_t cp);
// Whether a code point shows as a colour emoji unless text presentation is
// asked for (Unicode's Emoji_Presentation).  GDI draws every character as
// text, in the text colour, so such a sign is written with U+FE0E after it.
inline constexpr uint32_t kFirstEmojiPresentation = 0x231A;
inline constexpr uint32_t kTextPresentation = 0xFE0E;
bool EmojiByDefault(uint32_t cp);
// Escapes text for XML content or a quoted attribute value.  The input is
// taken as UTF-8 where it is valid and as Latin-1 where it is not.
void AppendEscaped(std::string &out, const std::string &text);
std::string Escaped(const std::string &text);

} // namespace emfhost::svg
