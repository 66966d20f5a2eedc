// Saying what is wrong with a file the module refused: what it looks like
// when it is no EMF at all, how much of it is missing when it was cut short.
#include <cstring>
#include <string_view>

#include "commands.h"

namespace emfhost::tool {

namespace {

constexpr size_t kSniff = 1024; // bytes looked at

struct Signature {
    const char *bytes;
    size_t size;
    const char *what;
};

// Formats a user may mistake for an EMF, or feed by mistake, by their
// first bytes.
const Signature kSignatures[] = {
    {"\xD7\xCD\xC6\x9A", 4, "a placeable WMF file"},
    {"\x01\x00\x09\x00\x00\x03", 6, "a WMF file"},
    {"\x02\x00\x09\x00\x00\x03", 6, "a WMF file"},
    {"\x01\x00\x09\x00\x00\x01", 6, "a WMF file"},
    {"\x89PNG\r\n\x1A\n", 8, "a PNG image"},
    {"\xFF\xD8\xFF", 3, "a JPEG image"},
    {"GIF87a", 6, "a GIF image"},
    {"GIF89a", 6, "a GIF image"},
    {"%PDF-", 5, "a PDF document"},
    {"PK\x03\x04", 4, "a ZIP archive"},
    {"PK\x05\x06", 4, "a ZIP archive"},
    {"\x1F\x8B", 2, "a gzip-compressed file (a compressed EMF is unpacked with gunzip)"},
    {"II*\0", 4, "a TIFF image"},
    {"MM\0*", 4, "a TIFF image"},
    {"\xFF\xFE", 2, "UTF-16 text"},
    {"\xFE\xFF", 2, "UTF-16 text"},
};

uint32_t U32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Printable ASCII, common control characters and bytes of UTF-8
// sequences, and no NUL.
bool LooksLikeText(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] < 0x20 && p[i] != '\t' && p[i] != '\n' && p[i] != '\r' && p[i] != '\f' &&
            p[i] != 0x1B)
            return false;
    return n != 0;
}

} // namespace

std::string Grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string NotEmfMessage(const FileObject &file, const std::string &fallback) {
    uint8_t b[kSniff];
    const int64_t got = file.ReadAt(0, b, sizeof b);
    const size_t n = got > 0 ? size_t(got) : 0;
    const char *what = nullptr;
    if (file.Size() == 0) return "not an EMF file (the file is empty)";
    for (const Signature &s : kSignatures)
        if (n >= s.size && std::memcmp(b, s.bytes, s.size) == 0) {
            what = s.what;
            break;
        }
    // "BM" alone begins too many words: a BMP's reserved fields are 0.
    if (what == nullptr && n >= 14 && b[0] == 'B' && b[1] == 'M' && U32(b + 6) == 0)
        what = "a BMP image";
    if (what == nullptr && LooksLikeText(b, n)) {
        const std::string_view text(reinterpret_cast<const char *>(b), n);
        what = text.find("<svg") != text.npos ? "an SVG image" : "text";
    }
    if (what == nullptr && n >= 44 && U32(b) == EMR_HEADER && U32(b + 40) != EMF_SIGNATURE)
        return "not an EMF file (its header lacks the \" EMF\" signature)";
    if (what == nullptr) return "not an EMF file (" + fallback + ")";
    return std::string("not an EMF file (it looks like ") + what + ")";
}

std::string TruncationMessage(const FileObject &file) {
    uint8_t b[52];
    const int64_t got = file.ReadAt(0, b, sizeof b);
    const uint64_t size = file.Size();
    if (got < 8 || U32(b) != EMR_HEADER) return "";
    if (got >= 44 && U32(b + 40) != EMF_SIGNATURE) return "";
    const uint32_t headerSize = U32(b + 4);
    if (got < 52) { // not even nBytes: the least an EMF header takes
        const uint64_t least = headerSize >= 88 ? headerSize : 88;
        return "truncated: " + Grouped(size) + " of at least " + Grouped(least) + " bytes";
    }
    const uint32_t bytes = U32(b + 48);
    if (bytes <= size) return "";
    return "truncated: " + Grouped(size) + " of " + Grouped(bytes) + " bytes";
}

} // namespace emfhost::tool
