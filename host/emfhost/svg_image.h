// Pictures for the SVG renderer: packed device-independent bitmaps decoded
// to RGBA (1, 4, 8, 16, 24 and 32 bits per pixel, RLE4 and RLE8, bit-field
// masks, top-down and bottom-up), PNG written with libdeflate, and data URIs.
// Bitmaps that carry a JPEG or PNG stream are passed through as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace emfhost::svg {

// Rows top-down, four bytes per pixel: red, green, blue, alpha.
struct RgbaImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t *Row(uint32_t y) { return pixels.data() + size_t(y) * width * 4; }
    const uint8_t *Row(uint32_t y) const { return pixels.data() + size_t(y) * width * 4; }
};

// A run-length code of two bytes fills at most 255 pixels; data that would
// cover more than this many pixels a byte is mostly skips, and refused.
inline constexpr uint64_t kRlePixelsPerByte = 256;

struct DibOptions {
    // Use the fourth byte of 32-bit pixels as (premultiplied) alpha; when
    // false, or when every pixel's alpha is 0, the bitmap is opaque.
    bool useAlpha = false;
    // Bitmaps larger than this many pixels are refused (damaged headers).
    uint64_t maxPixels = uint64_t(1) << 26;
    // The pixels the render has left to decode, when it keeps a budget: an
    // image takes what it decodes from it, and one that does not fit is
    // refused with `overBudget` set.
    uint64_t *budget = nullptr;
};

struct DecodedDib {
    bool ok = false;
    std::string error;
    // A JPEG or PNG stream carried whole: `mime` names it, `encoded` holds
    // it and `image` is empty.
    std::string mime;
    std::vector<uint8_t> encoded;
    RgbaImage image;
    bool hasAlpha = false; // some pixel is not fully opaque
    // The rows the header describes, and the first of them (top-down) that
    // `image` holds.  Bits cut short decode only the rows they hold, so
    // `image` may be shorter than the picture, or empty; the rest of the
    // picture is for the caller to fill (the renderer paints it white).
    uint32_t fullHeight = 0, firstRow = 0;
    bool overBudget = false; // refused: the render's budget is spent
};

// `info` is the BITMAPINFO part (header, then masks or colour table) and
// `bits` the pixel bits; `packed` variants split them by the header.
// What is decoded is bounded by the bits given, never by the header alone:
// uncompressed rows only as far as the bits reach, and run-length data
// only up to kRlePixelsPerByte pixels a byte.
DecodedDib DecodeDib(const uint8_t *info, size_t infoSize, const uint8_t *bits, size_t bitsSize,
                     const DibOptions &options = {});
DecodedDib DecodePackedDib(const uint8_t *data, size_t size, const DibOptions &options = {});
// The whole picture of a bitmap cut short, the rows without bits white,
// the pixels added taken from `budget` (when given); false (and nothing
// made) past `maxPixels` or the budget.
bool FillCutRows(DecodedDib &dib, uint64_t maxPixels, uint64_t *budget = nullptr);
// Where the bits of a packed DIB begin, by its header (0 when the header is
// unreadable).
size_t PackedDibInfoSize(const uint8_t *data, size_t size);

// The part of `src` from (left, top) of size (w, h), clamped to the image.
RgbaImage Crop(const RgbaImage &src, int64_t left, int64_t top, int64_t w, int64_t h);
void FlipVertical(RgbaImage &img);
void FlipHorizontal(RgbaImage &img);

// An RGBA PNG (colour type 6, or 2 when `opaque`); empty on failure.
std::vector<uint8_t> EncodePng(const RgbaImage &img, bool opaque);
// True when `uri`, a data URI of EncodePng's PNG, holds the pixels of
// `img` (with opaque alpha when `opaque`): a picture remembered by its URI
// alone is checked so, never taken on a hash.
bool PngUriHolds(std::string_view uri, const RgbaImage &img, bool opaque);
std::string Base64(const uint8_t *data, size_t size);
std::string DataUri(const std::string &mime, const std::vector<uint8_t> &bytes);

} // namespace emfhost::svg
