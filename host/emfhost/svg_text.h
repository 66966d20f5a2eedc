// Characters of the module's text runs decoded to Unicode: the host
// character-set ids of SOSetCharSet name a Windows code page (iconv does the
// decoding), the symbol set, or UTF-16 code units.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <emffilter/emffilter_payloads.h>

namespace emfhost::svg {

class TextDecoder {
  public:
    TextDecoder() = default;
    ~TextDecoder();
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    // The character set of the characters that follow (a host id such as
    // HOST_CHARSET_CP1252); `face` picks the symbol table for the symbol set.
    void SetCharSet(uint32_t id);
    void SetFace(const std::string &face) { face_ = face; }
    uint32_t charSet() const { return id_; }

    // One character value as the module passes it (a byte, a double-byte
    // pair lead * 256 + trail, or a UTF-16 unit).  Returns the code point,
    // or 0 while a UTF-16 high surrogate waits for its partner.  Values that
    // have no meaning in the set give U+FFFD.
    uint32_t Decode(uint32_t value);
    // A high surrogate still waiting at the end of a run (U+FFFD), or 0.
    uint32_t Flush();

    // The code page of a host id: 1252, 437, 932, ..., 1200 for UTF-16, 0
    // for the symbol set.
    static uint32_t CodePage(uint32_t id);

  private:
    uint32_t FromCodePage(uint32_t cp, const uint8_t *bytes, size_t n);
    uint32_t Symbol(uint8_t b) const;

    uint32_t id_ = HOST_CHARSET_CP1252; // until told otherwise
    std::string face_;
    uint32_t pendingHigh_ = 0;
    std::map<uint32_t, void *> converters_; // code page -> iconv_t ((void *)-1: none)
};

// Appends the UTF-8 form of a code point that XML 1.0 allows (others
// become U+FFFD; control characters other than tab are dropped).
void AppendXmlChar(std::string &out, uint32_t cp);
// Escapes text for XML content or a quoted attribute value.  The input is
// taken as UTF-8 where it is valid and as Latin-1 where it is not.
void AppendEscaped(std::string &out, const std::string &text);
std::string Escaped(const std::string &text);

} // namespace emfhost::svg
