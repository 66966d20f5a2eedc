// Code-page decoding through iconv for the trace and the SVG renderer.
#include "emfhost/char_decoder.h"

#include <iconv.h>

#include <cstdio>

#include <emffilter/emffilter_payloads.h>

namespace emfhost {

void AppendUtf8(std::string &out, uint32_t cp) {
    char buf[4];
    out.append(buf, size_t(WriteUtf8(buf, cp) - buf));
}

// Null entries record code pages iconv could not open, so only real handles are closed.
CharDecoder::~CharDecoder() {
    for (auto &c : converters_)
        if (c.second != nullptr) iconv_close(static_cast<iconv_t>(c.second));
}

uint32_t CharDecoder::CodePageOf(uint32_t id) {
    const uint32_t high = id >> 16;
    // Both bounds are exclusive: a high half equal to the base would give code page 0, which
    // callers take as "none".
    if (high <= HOST_CHARSET_CODE_PAGE_BASE || high >= HOST_CHARSET_SYMBOL_HIGH) return 0;
    return high - HOST_CHARSET_CODE_PAGE_BASE;
}

bool CharDecoder::IsSingleByte(uint32_t id) { return (id & 0xFFFF) == HOST_CHARSET_SINGLE_BYTE; }

void *CharDecoder::Converter(uint32_t codePage) {
    for (auto &c : converters_)
        if (c.first == codePage) return c.second;
    char name[16];
    std::snprintf(name, sizeof name, "CP%u", codePage);
    // Naming the byte order keeps iconv from writing a byte order mark, which would count as a
    // code point.
    const iconv_t cd = iconv_open("UTF-32LE", name);
    void *handle = cd != iconv_t(-1) ? cd : nullptr;
    // A failure is stored as null too, so an unsupported code page is tried only once.
    converters_.emplace_back(codePage, handle);
    return handle;
}

size_t CharDecoder::Decode(uint32_t value, uint32_t out[4]) {
    if (charSet_ == HOST_CHARSET_UTF16) return 0;
    const uint32_t cp = CodePageOf(charSet_);
    if (cp == 0) return 0;
    char bytes[2];
    size_t inLeft;
    if (value <= 0xFF) {
        bytes[0] = char(value);
        inLeft = 1;
    } else if (!IsSingleByte(charSet_) && value <= 0xFFFF) {
        // Lead byte first: 0x82A0 becomes 0x82, 0xA0.
        bytes[0] = char(value >> 8);
        bytes[1] = char(value & 0xFF);
        inLeft = 2;
    } else {
        return 0;
    }
    void *handle = Converter(cp);
    if (handle == nullptr) return 0;
    const auto cd = static_cast<iconv_t>(handle);
    char *in = bytes;
    char *outp = reinterpret_cast<char *>(out);
    size_t outLeft = 4 * sizeof(uint32_t);
    const size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    // The converter is shared by later calls, so state left by a failed or partial sequence must
    // not reach the next value.
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    // One code point leaves 12 of 16 bytes, giving (16 - 12) / 4 = 1.
    const size_t got = (4 * sizeof(uint32_t) - outLeft) / 4;
    if (r == size_t(-1) || inLeft != 0) return 0;
    return got;
}

} // namespace emfhost
