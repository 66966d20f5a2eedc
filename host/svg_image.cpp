// DIB decoding and PNG writing for the SVG renderer.
#include "emfhost/svg_image.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <libdeflate.h>

namespace emfhost::svg {

namespace {

// Turns device-independent bitmaps into RGBA pixels and writes those pixels out again as PNG and
// base64 data URIs. DecodePackedDib splits one block into header part and bits for DecodeDib,
// which validates the header, works out how many rows the bits really carry, then decodes
// run-length data through ExpandRle or plain rows through a table or channel masks. A picture cut
// short keeps only its held rows until FillCutRows pads it; Crop and the flips then work on plain
// RGBA images. EncodePng and DataUri produce the output, and PngUriHolds reads it back, relying on
// the exact chunk layout EncodePng writes.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5,
                   kBiAlphaBitfields = 6;
// The header's own first field tells the kinds apart: exactly 12 is the core header, 40 or more an
// info header or one of its longer successors.
constexpr uint32_t kCoreHeaderSize = 12, kInfoHeaderSize = 40;

// Bytes are put together one at a time, so the source needs no alignment and the result doesn't
// depend on the host's byte order. The top byte is widened first because shifting a value of 128
// or more left by 24 would reach the sign bit of an int.
uint32_t U32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// For a core header, compression and clrUsed keep their 0, so the later code sees an uncompressed
// bitmap with a full-size colour table. Width and height are 64-bit so they can be negated and
// multiplied without overflow.
struct Header {
    uint32_t size = 0;
    int64_t width = 0, height = 0; // height signed: negative is top-down
    uint32_t bitCount = 0, compression = 0, clrUsed = 0;
    bool core = false; // BITMAPCOREHEADER: RGBTRIPLE colours
};

// Reads only the fixed fields and checks only that those lie within n. A header may claim a size
// larger than n, so code that goes past the first 40 bytes must compare with the buffer size
// itself.
bool ParseHeader(const uint8_t *p, size_t n, Header *h) {
    if (n < 4) return false;
    h->size = U32(p);
    if (h->size == kCoreHeaderSize && n >= kCoreHeaderSize) {
        h->core = true;
        h->width = U16(p + 4);
        h->height = U16(p + 6);
        h->bitCount = U16(p + 10);
        return true;
    }
    if (h->size < kInfoHeaderSize || n < kInfoHeaderSize) return false;
    // Info headers store signed 32-bit sizes; the cast keeps a negative height negative, which
    // DecodeDib reads as top-down.
    h->width = int32_t(U32(p + 4));
    h->height = int32_t(U32(p + 8));
    h->bitCount = U16(p + 14);
    h->compression = U32(p + 16);
    h->clrUsed = U32(p + 32);
    return true;
}

// Number of colours stored after the header. Up to 8 bits a pixel, 0 or an excessive count means
// the full table, so 4 bits with clrUsed 0 gives 16. Deeper bitmaps need no table but may still
// carry one, and its count is returned so that PackedDibInfoSize can step over it to the pixels.
uint32_t PaletteEntries(const Header &h) {
    if (h.bitCount > 8) return h.clrUsed;
    const uint32_t max = 1u << h.bitCount;
    return (h.clrUsed == 0 || h.clrUsed > max) ? max : h.clrUsed;
}

// Offset of the colour table (after the header and, for a plain header with
// bit fields, the three or four masks).
size_t TableOffset(const Header &h) {
    // Only the 40-byte header has its masks behind it; longer headers hold them inside their own
    // size, so nothing is added for those.
    size_t off = h.size;
    if (h.size == kInfoHeaderSize && h.compression == kBiBitfields) off += 12;
    if (h.size == kInfoHeaderSize && h.compression == kBiAlphaBitfields) off += 16;
    return off;
}

// One channel of a bit-field mask, scaled to 0..255.
struct Field {
    // For the mask 0x7C00, Of gives shift 10 and max 31. A mask of 0 means the channel is absent,
    // and Get then returns 0.
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    uint8_t Get(uint32_t v) const {
        if (mask == 0) return 0;
        const uint32_t x = (v & mask) >> shift;
        // Adding half of max rounds to the nearest value. With max 31, a stored 16 becomes (16 *
        // 255 + 15) / 31 = 132, and 31 becomes 255.
        return uint8_t(max == 0 ? 0 : (x * 255 + max / 2) / max);
    }
    static Field Of(uint32_t mask) {
        Field f;
        f.mask = mask;
        if (mask == 0) return f;
        // Ends only because a mask of 0 has returned above: some bit is set, so the shift stays
        // below 32.
        while (((mask >> f.shift) & 1) == 0)
            ++f.shift;
        f.max = mask >> f.shift;
        return f;
    }
};

// A channel of up to eight bits (or none) with its values scaled ahead:
// the usual 16-bit pixels without a division a channel.
struct SmallField {
    // Get indexes the table without a check, so the Field's max must not exceed 255; DecodeDib
    // tests that before it builds one. An absent channel has mask 0, always reads entry 0 and so
    // gives 0.
    uint32_t mask;
    int shift;
    uint8_t value[256] = {};
    explicit SmallField(const Field &f) : mask(f.mask), shift(f.shift) {
        for (uint32_t x = 1; x <= f.max && x < 256; ++x)
            value[x] = uint8_t((x * 255 + f.max / 2) / f.max);
    }
    uint8_t Get(uint32_t v) const { return value[(v & mask) >> shift]; }
};

// Drops any pixels along with setting the error, so a failed result never carries a half-decoded
// image.
void Fail(DecodedDib &r, const char *why) {
    r.ok = false;
    r.error = why;
    r.image = RgbaImage{};
}

// Expands RLE8 or RLE4 data into one byte per pixel (palette indices), rows
// in stored order.  Pixels that the codes skip are left out of `written`:
// they are transparent in the picture.
void ExpandRle(const uint8_t *src, size_t n, uint32_t w, uint32_t h, bool four,
               std::vector<uint8_t> &out, std::vector<uint8_t> &written) {
    // Both arrays take w * h bytes whatever the length of the data, so the caller must have
    // bounded that product first.
    out.assign(size_t(w) * h, 0);
    written.assign(size_t(w) * h, 0);
    uint32_t x = 0, y = 0;
    size_t i = 0;
    auto put = [&](uint8_t v) {
        // A run may go past the right edge: x still advances but nothing is stored, and the run
        // doesn't wrap to the next row. Only an end-of-line code sets x back to 0.
        if (x < w && y < h) {
            out[size_t(y) * w + x] = v;
            written[size_t(y) * w + x] = 1;
        }
        ++x;
    };
    // Codes come in byte pairs, so a single byte left at the end is ignored. Data that stops early
    // leaves the remaining pixels unwritten.
    while (i + 1 < n && y < h) {
        const uint8_t count = src[i], value = src[i + 1];
        i += 2;
        if (count != 0) {
            // In four-bit data the two halves of the value alternate, high half first: count 5
            // with value 0x12 gives 1, 2, 1, 2, 1.
            for (uint32_t k = 0; k < count; ++k)
                put(four ? uint8_t((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            // The move is relative, right and then on by rows in stored order. The pixels jumped
            // over keep written at 0.
            if (i + 1 >= n) break;
            x += src[i];
            y += src[i + 1];
            i += 2;
        } else { // absolute run of `value` pixels, padded to 16 bits
            const uint32_t pixels = value;
            // Five four-bit pixels take 3 bytes, and the rounding below then moves i on by 4.
            const size_t bytes = four ? (pixels + 1) / 2 : pixels;
            // A run that is cut off is dropped whole rather than read past the end of the data.
            if (i + bytes > n) break;
            for (uint32_t k = 0; k < pixels; ++k) {
                const uint8_t b = src[i + (four ? k / 2 : k)];
                put(four ? uint8_t((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            i += (bytes + 1) & ~size_t(1);
        }
    }
}

} // namespace

// Bytes before the pixels in a packed bitmap: header, masks and colour table. An 8-bit bitmap with
// a 40-byte header and clrUsed 0 gives 40 + 4 * 256 = 1064. The result is clamped to size so that
// DecodePackedDib can subtract it without wrapping; 0 means there was no usable header.
size_t PackedDibInfoSize(const uint8_t *data, size_t size) {
    Header h;
    if (!ParseHeader(data, size, &h)) return 0;
    const size_t entry = h.core ? 3 : 4;
    size_t n = TableOffset(h) + entry * PaletteEntries(h);
    return n > size ? size : n;
}

DecodedDib DecodeDib(const uint8_t *info, size_t infoSize, const uint8_t *bits, size_t bitsSize,
                     const DibOptions &opt) {
    DecodedDib r;
    Header h;
    if (!ParseHeader(info, infoSize, &h)) {
        Fail(r, "no bitmap header");
        return r;
    }
    // Embedded JPEG or PNG data is handed on undecoded in encoded, with its mime type. This comes
    // before the size and bit count checks, so those header fields don't matter here, and image
    // stays empty.
    if (h.compression == kBiJpeg || h.compression == kBiPng) {
        r.mime = h.compression == kBiJpeg ? "image/jpeg" : "image/png";
        r.encoded.assign(bits, bits + bitsSize);
        r.ok = bitsSize != 0;
        if (!r.ok) r.error = "empty embedded picture";
        return r;
    }
    const bool topDown = h.height < 0;
    // The negation is done in 64 bits because a height of -2147483648 has no positive counterpart
    // in 32.
    const int64_t w64 = h.width, h64 = topDown ? -h.height : h.height;
    if (w64 <= 0 || h64 <= 0) {
        Fail(r, "empty bitmap");
        return r;
    }
    // Must come before the narrowing to 32 bits and before anything sized by the picture is
    // allocated. Each factor is at most 2^31, so the 64-bit product can't wrap.
    if (uint64_t(w64) * uint64_t(h64) > opt.maxPixels) {
        Fail(r, "bitmap too large");
        return r;
    }
    const uint32_t w = uint32_t(w64), hgt = uint32_t(h64);
    const uint32_t bpp = h.bitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        Fail(r, "unsupported bit count");
        return r;
    }
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    if ((h.compression == kBiRle8 && bpp != 8) || (h.compression == kBiRle4 && bpp != 4)) {
        Fail(r, "run-length coding does not match the bit count");
        return r;
    }

    // The rows to decode.  Uncompressed bits hold a row when its bytes lie
    // inside them; the rows after the last one held are the caller's to
    // fill, so a header that claims far more than the bits carry costs
    // nothing.  Run-length data is decoded whole, within its ratio.
    const uint64_t stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
    // The bytes a row really uses, without its padding to 4 bytes. A 24-bit row 5 pixels wide uses
    // 15 bytes and has a stride of 16.
    const uint64_t rowBytes = (uint64_t(w) * bpp + 7) / 8;
    uint32_t rows = hgt;
    if (rle) {
        // Keeps a tiny stream from claiming a huge bitmap, as ExpandRle allocates by the header's
        // size. The 16 added bytes leave room for small pictures with almost no data.
        if (uint64_t(w) * hgt > kRlePixelsPerByte * (uint64_t(bitsSize) + 16)) {
            Fail(r, "run-length data too short for the bitmap");
            return r;
        }
    } else if (bitsSize < rowBytes) {
        rows = 0;
    } else if ((bitsSize - rowBytes) / stride + 1 < hgt) {
        // The last row counts even without its padding. With rowBytes 15 and stride 16, 47 bytes
        // give (47 - 15) / 16 + 1 = 3 rows, and 46 bytes only 2.
        rows = uint32_t((bitsSize - rowBytes) / stride + 1);
    }
    r.fullHeight = hgt;
    // The place of the first decoded row in the full picture, which FillCutRows needs. With 60 of
    // 100 bottom-up rows held, it is 40.
    r.firstRow = topDown ? 0 : hgt - rows; // bottom-up bits hold the bottom rows

    // Colour table.
    std::vector<uint32_t> palette; // 0x00RRGGBB
    const size_t entry = h.core ? 3 : 4;
    const size_t tableAt = TableOffset(h);
    const uint32_t entries = PaletteEntries(h);
    for (uint32_t k = 0; k < entries && bpp <= 8; ++k) {
        const size_t at = tableAt + size_t(k) * entry;
        // Tests for three bytes, not a whole entry, because the fourth byte of an entry is never
        // read. A table cut short keeps the colours that fit.
        if (at + 3 > infoSize) break;
        // Entries are stored blue, green, red.
        palette.push_back(uint32_t(info[at + 2]) << 16 | uint32_t(info[at + 1]) << 8 | info[at]);
    }
    if (bpp <= 8 && palette.empty()) {
        // A table that is missing: a grey ramp keeps the picture readable.
        const uint32_t n = 1u << bpp;
        for (uint32_t k = 0; k < n; ++k) {
            // Spreads the indices evenly from black to white: with 4 bits the step is 255 / 15 =
            // 17, so index 3 becomes 51.
            const uint32_t g = n == 1 ? 0 : k * 255 / (n - 1);
            palette.push_back(g << 16 | g << 8 | g);
        }
    }
    // Pixels may use indices past a short table; these come out black instead of reading beyond
    // it.
    auto lookup = [&](uint32_t index) { return index < palette.size() ? palette[index] : 0u; };

    // Bit-field masks.
    Field fr, fg, fb, fa;
    bool masks = false;
    if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
        if (bpp != 16 && bpp != 32) {
            Fail(r, "bit fields need 16 or 32 bits");
            return r;
        }
        if (infoSize < kInfoHeaderSize + 12) {
            Fail(r, "bit-field masks missing");
            return r;
        }
        // Offset 40 serves every header kind: the masks follow a 40-byte header directly, and
        // longer headers have them at the same place inside.
        fr = Field::Of(U32(info + 40));
        fg = Field::Of(U32(info + 44));
        fb = Field::Of(U32(info + 48));
        // With a 40-byte header and plain bit fields, the bytes at 52 already belong to whatever
        // follows the three masks, so they may be taken as an alpha mask only for the alpha
        // variant or a header of at least 56 bytes.
        if (opt.useAlpha && infoSize >= kInfoHeaderSize + 16 &&
            (h.compression == kBiAlphaBitfields || h.size >= 56))
            fa = Field::Of(U32(info + 52));
        masks = true;
    } else if (h.compression != kBiRgb && h.compression != kBiRle8 && h.compression != kBiRle4) {
        Fail(r, "unsupported compression");
        return r;
    }
    if (!masks && bpp == 16) {
        // Without masks of its own, a 16-bit pixel is five bits a channel, with the top bit
        // unused.
        fr = Field::Of(0x7C00);
        fg = Field::Of(0x03E0);
        fb = Field::Of(0x001F);
        masks = true;
    } else if (!masks && bpp == 32) {
        fr = Field::Of(0x00FF0000);
        fg = Field::Of(0x0000FF00);
        fb = Field::Of(0x000000FF);
        if (opt.useAlpha) fa = Field::Of(0xFF000000);
        masks = true;
    }

    // The budget is taken from only by images that get decoded.
    if (opt.budget != nullptr) {
        // Charges only the rows the bits hold, not the height in the header; FillCutRows charges
        // the others if it adds them.
        const uint64_t pixels = uint64_t(w) * rows;
        if (pixels > *opt.budget) {
            Fail(r, "past the pixel budget");
            r.overBudget = true;
            return r;
        }
        *opt.budget -= pixels;
    }

    RgbaImage &img = r.image;
    img.width = w;
    // The image is only as high as the decoded rows, so it can be lower than fullHeight, or even 0
    // rows high when the bits hold none.
    img.height = rows;
    img.pixels.assign(size_t(w) * rows * 4, 0);

    if (rle) {
        std::vector<uint8_t> idx, written;
        ExpandRle(bits, bitsSize, w, hgt, h.compression == kBiRle4, idx, written);
        bool gaps = false;
        for (uint32_t y = 0; y < hgt; ++y) {
            // ExpandRle leaves rows in stored order; bottom-up pictures are turned over here. Rows
            // always equals hgt for run-length data, so the index stays inside the image.
            uint8_t *row = img.Row(topDown ? y : hgt - 1 - y);
            for (uint32_t x = 0; x < w; ++x) {
                const size_t k = size_t(y) * w + x;
                const uint32_t c = written[k] ? lookup(idx[k]) : 0;
                row[4 * x] = uint8_t(c >> 16);
                row[4 * x + 1] = uint8_t(c >> 8);
                row[4 * x + 2] = uint8_t(c);
                row[4 * x + 3] = written[k] ? 255 : 0;
                if (!written[k]) gaps = true;
            }
        }
        r.hasAlpha = gaps;
        r.ok = true;
        return r;
    }

    // A row at a time, each depth in its own loop: palette indices through
    // a table of finished pixels, the usual masks of 32 bits byte by byte.
    uint8_t table[256][4] = {};
    // Fills an entry for each index a pixel of this depth can form, which is why the row loops
    // look up without a bounds check.
    if (bpp <= 8)
        for (uint32_t k = 0; k < (1u << bpp); ++k) {
            const uint32_t c = lookup(k);
            table[k][0] = uint8_t(c >> 16);
            table[k][1] = uint8_t(c >> 8);
            table[k][2] = uint8_t(c);
            table[k][3] = 255;
        }
    const bool bytes32 = bpp == 32 && fr.mask == 0x00FF0000 && fg.mask == 0x0000FF00 &&
                         fb.mask == 0x000000FF && (fa.mask == 0 || fa.mask == 0xFF000000);
    // The limit of 255 is what SmallField's table needs. Wider channels and 16-bit pixels with
    // alpha take the general loop at the end.
    const bool small16 =
        bpp == 16 && fa.mask == 0 && fr.max <= 255 && fg.max <= 255 && fb.max <= 255;
    std::optional<SmallField> sr, sg, sb;
    if (small16) sr.emplace(fr), sg.emplace(fg), sb.emplace(fb);
    // Despite its name, anyOpaqueOrPartial turns true for an alpha other than 255, including 0.
    // The two flags together tell all-zero, all-255 and mixed alpha apart after the loop.
    bool anyAlpha = false, anyOpaqueOrPartial = false;
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t *px = img.Row(topDown ? y : rows - 1 - y);
        // Source rows are walked in stored order. The row count worked out above ensures that
        // rowBytes bytes are there even for the last one.
        const uint8_t *src = bits + stride * y;
        if (bpp == 1) {
            uint32_t x = 0;
            // Whole bytes first, leftmost pixel in the highest bit; the loop after it takes the
            // remainder. For w = 10, pixels 8 and 9 come from bits 7 and 6 of the second byte.
            for (; x + 8 <= w; x += 8) {
                const uint8_t b = src[x >> 3];
                for (int k = 7; k >= 0; --k, px += 4)
                    std::memcpy(px, table[(b >> k) & 1], 4);
            }
            for (; x < w; ++x, px += 4)
                std::memcpy(px, table[(src[x >> 3] >> (7 - (x & 7))) & 1], 4);
        } else if (bpp == 4) {
            for (uint32_t x = 0; x < w; ++x, px += 4)
                std::memcpy(px, table[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F], 4);
        } else if (bpp == 8) {
            for (uint32_t x = 0; x < w; ++x, px += 4)
                std::memcpy(px, table[src[x]], 4);
        } else if (bpp == 24) {
            for (uint32_t x = 0; x < w; ++x, px += 4, src += 3) {
                px[0] = src[2];
                px[1] = src[1];
                px[2] = src[0];
                px[3] = 255;
            }
        } else if (bytes32 && fa.mask == 0) {
            for (uint32_t x = 0; x < w; ++x, px += 4, src += 4) {
                px[0] = src[2];
                px[1] = src[1];
                px[2] = src[0];
                px[3] = 255;
            }
        } else if (bytes32) {
            // The OR of a row's alphas is nonzero if one of them is, and their AND is 255 only if
            // each is 255, so the flags need no branch per pixel.
            uint8_t some = 0, all = 255;
            for (uint32_t x = 0; x < w; ++x, px += 4, src += 4) {
                px[0] = src[2];
                px[1] = src[1];
                px[2] = src[0];
                px[3] = src[3];
                some |= src[3];
                all &= src[3];
            }
            if (some != 0) anyAlpha = true;
            if (all != 255) anyOpaqueOrPartial = true;
        } else if (small16) {
            for (uint32_t x = 0; x < w; ++x, px += 4, src += 2) {
                const uint32_t v = U16(src);
                px[0] = sr->Get(v);
                px[1] = sg->Get(v);
                px[2] = sb->Get(v);
                px[3] = 255;
            }
        } else {
            for (uint32_t x = 0; x < w; ++x, px += 4) {
                const uint32_t v = bpp == 16 ? U16(src + 2 * x) : U32(src + 4 * x);
                px[0] = fr.Get(v);
                px[1] = fg.Get(v);
                px[2] = fb.Get(v);
                if (fa.mask != 0) {
                    px[3] = fa.Get(v);
                    if (px[3] != 0) anyAlpha = true;
                    if (px[3] != 255) anyOpaqueOrPartial = true;
                } else {
                    px[3] = 255;
                }
            }
        }
    }
    // If each alpha is 255, neither branch runs and hasAlpha is left unset, the colours unchanged.
    if (fa.mask != 0) {
        if (!anyAlpha) {
            // An alpha channel that is 0 everywhere is an unused byte.
            for (size_t k = 3; k < img.pixels.size(); k += 4)
                img.pixels[k] = 255;
        } else if (anyOpaqueOrPartial) {
            r.hasAlpha = true;
            // Undo the premultiplication of the blending records.
            for (size_t k = 0; k < img.pixels.size(); k += 4) {
                const uint32_t a = img.pixels[k + 3];
                if (a == 0 || a == 255) continue;
                for (int ch = 0; ch < 3; ++ch) {
                    // Rounded division by alpha: a stored 64 with alpha 128 gives (16320 + 64) /
                    // 128 = 128. A colour larger than its alpha would exceed 255, hence the clamp.
                    const uint32_t v = (img.pixels[k + ch] * 255u + a / 2) / a;
                    img.pixels[k + ch] = uint8_t(v > 255 ? 255 : v);
                }
            }
        }
    }
    r.ok = true;
    return r;
}

DecodedDib DecodePackedDib(const uint8_t *data, size_t size, const DibOptions &options) {
    const size_t info = PackedDibInfoSize(data, size);
    if (info == 0) {
        DecodedDib r;
        r.error = "no bitmap header";
        return r;
    }
    return DecodeDib(data, info, data + info, size - info, options);
}

// Grows a cut picture to its full height, with the added rows opaque white. Returns false with the
// pixels untouched if the limit or budget doesn't allow it, and only the budget case sets
// overBudget. A complete picture returns true at once, so a second call costs nothing.
bool FillCutRows(DecodedDib &dib, uint64_t maxPixels, uint64_t *budget) {
    RgbaImage &img = dib.image;
    if (img.height == dib.fullHeight) return true;
    if (uint64_t(img.width) * dib.fullHeight > maxPixels) return false;
    // Only the added rows are charged, since DecodeDib has already taken the held ones from its
    // own budget.
    const uint64_t added = uint64_t(img.width) * (dib.fullHeight - img.height);
    if (budget != nullptr) {
        if (added > *budget) {
            dib.overBudget = true;
            return false;
        }
        *budget -= added;
    }
    // A new buffer is needed because the held rows may belong at the bottom; they are copied to
    // firstRow, which then becomes 0.
    std::vector<uint8_t> whole(size_t(img.width) * dib.fullHeight * 4, 255);
    if (!img.pixels.empty())
        std::memcpy(whole.data() + size_t(dib.firstRow) * img.width * 4, img.pixels.data(),
                    img.pixels.size());
    img.pixels = std::move(whole);
    img.height = dib.fullHeight;
    dib.firstRow = 0;
    return true;
}

// The part of the rectangle that lies inside src; an empty image if they don't overlap.
RgbaImage Crop(const RgbaImage &src, int64_t left, int64_t top, int64_t w, int64_t h) {
    RgbaImage out;
    // The size must shrink before the edge is reset: left -10 with width 50 becomes left 0 with
    // width 40.
    if (left < 0) w += left, left = 0;
    if (top < 0) h += top, top = 0;
    if (left >= int64_t(src.width) || top >= int64_t(src.height) || w <= 0 || h <= 0) return out;
    if (left + w > int64_t(src.width)) w = int64_t(src.width) - left;
    if (top + h > int64_t(src.height)) h = int64_t(src.height) - top;
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.pixels.resize(size_t(w) * size_t(h) * 4);
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(out.Row(uint32_t(y)), src.Row(uint32_t(top + y)) + left * 4, size_t(w) * 4);
    return out;
}

void FlipVertical(RgbaImage &img) {
    const size_t stride = size_t(img.width) * 4;
    std::vector<uint8_t> tmp(stride);
    // Swaps rows from both ends inwards; the middle row of an odd height stays where it is.
    for (uint32_t y = 0; y < img.height / 2; ++y) {
        uint8_t *a = img.Row(y), *b = img.Row(img.height - 1 - y);
        std::memcpy(tmp.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, tmp.data(), stride);
    }
}

void FlipHorizontal(RgbaImage &img) {
    for (uint32_t y = 0; y < img.height; ++y) {
        uint8_t *row = img.Row(y);
        for (uint32_t x = 0; x < img.width / 2; ++x) {
            uint8_t *a = row + 4 * x, *b = row + 4 * (img.width - 1 - x);
            for (int k = 0; k < 4; ++k)
                std::swap(a[k], b[k]);
        }
    }
}

namespace {

// PNG stores its integers with the highest byte first.
void Put32(uint8_t *p, uint32_t x) {
    p[0] = uint8_t(x >> 24);
    p[1] = uint8_t(x >> 16);
    p[2] = uint8_t(x >> 8);
    p[3] = uint8_t(x);
}

// A chunk's type and data lie at p (its length field just before); writes
// the length and the CRC that follows, and returns the chunk's end.
uint8_t *CloseChunk(uint8_t *p, uint32_t size) {
    Put32(p - 4, size);
    // The checksum takes in the four type bytes, hence size + 4, but not the length field.
    const uint32_t crc = libdeflate_crc32(0, p, size_t(size) + 4);
    Put32(p + 4 + size, crc);
    return p + 8 + size;
}

// Level 7: on the pictures of real files (screen shots, charts, flat
// colour) it writes some 7% less than zlib's level 6 in less time; level 6
// here is faster still but writes more.
constexpr int kLevel = 7;

// A libdeflate object freed with its own call.
template <typename T, void (*Free)(T *)> struct Freer {
    // The freeing function is part of the type, so the deleter holds no pointer of its own.
    void operator()(T *t) const { Free(t); }
};
template <typename T, void (*Free)(T *)> using Owned = std::unique_ptr<T, Freer<T, Free>>;

} // namespace

// Returns an empty vector for an empty image or when compression can't be done, so callers must
// check for that. With opaque set, the alpha bytes are dropped and three channels are written.
std::vector<uint8_t> EncodePng(const RgbaImage &img, bool opaque) {
    if (img.width == 0 || img.height == 0) return {};
    // One compressor per thread: setting one up costs some hundreds of KiB
    // of fresh memory, far more than a small picture's compression.
    thread_local const Owned<libdeflate_compressor, libdeflate_free_compressor> compressor(
        libdeflate_alloc_compressor(kLevel));
    libdeflate_compressor *c = compressor.get();
    if (c == nullptr) return {};
    const size_t channels = opaque ? 3 : 4;
    // The rows, each after its filter byte (none), written in place.
    const size_t stride = size_t(img.width) * channels + 1;
    std::vector<uint8_t> raw(stride * img.height);
    for (uint32_t y = 0; y < img.height; ++y) {
        uint8_t *out = raw.data() + stride * y;
        *out++ = 0;
        const uint8_t *row = img.Row(y);
        if (!opaque) {
            std::memcpy(out, row, size_t(img.width) * 4);
            continue;
        }
        for (uint32_t x = 0; x < img.width; ++x, out += 3)
            std::memcpy(out, row + 4 * x, 3);
    }
    const size_t bound = libdeflate_zlib_compress_bound(c, raw.size());
    // A chunk's length field has 32 bits, so the worst case must fit before the cast of packed
    // below.
    if (bound > UINT32_MAX) return {};

    // Signature, IHDR (13 bytes), IDAT, IEND: each chunk is its length, its
    // type, its data and a CRC of type and data.
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Room for the worst case: signature 8, IHDR 4 + 4 + 13 + 4 = 25, then 12 bytes of framing
    // each for IDAT and IEND.
    std::vector<uint8_t> png(8 + 25 + 12 + bound + 12);
    uint8_t *p = png.data();
    std::memcpy(p, kSignature, 8);
    // Skips the signature and the length field, leaving p on the chunk type as CloseChunk expects.
    // The + 4 after each later CloseChunk does the same for the next chunk.
    p += 12;
    std::memcpy(p, "IHDR", 4);
    Put32(p + 4, img.width);
    Put32(p + 8, img.height);
    p[12] = 8;                 // bits per channel
    p[13] = opaque ? 2 : 6;    // truecolour, with alpha unless opaque
    p[14] = p[15] = p[16] = 0; // deflate, adaptive filters, no interlace
    p = CloseChunk(p, 13) + 4;
    std::memcpy(p, "IDAT", 4);
    const size_t packed = libdeflate_zlib_compress(c, raw.data(), raw.size(), p + 4, bound);
    if (packed == 0) return {};
    p = CloseChunk(p, uint32_t(packed)) + 4;
    std::memcpy(p, "IEND", 4);
    p = CloseChunk(p, 0);
    // Cuts off what the compressed data didn't use of its bound.
    png.resize(size_t(p - png.data()));
    return png;
}

namespace {

// The base64 of the bytes written at p (room for (size + 2) / 3 * 4);
// returns its end.
char *WriteBase64(char *p, const uint8_t *data, size_t size) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 2 < size; i += 3, p += 4) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        p[0] = kDigits[v >> 18];
        p[1] = kDigits[(v >> 12) & 63];
        p[2] = kDigits[(v >> 6) & 63];
        p[3] = kDigits[v & 63];
    }
    if (i < size) {
        // One or two bytes left over are padded with zero bits. The single byte 0x4D gives digits
        // 19 and 16, written as TQ==.
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < size) v |= uint32_t(data[i + 1]) << 8;
        p[0] = kDigits[v >> 18];
        p[1] = kDigits[(v >> 12) & 63];
        p[2] = i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
        p[3] = '=';
        p += 4;
    }
    return p;
}

} // namespace

namespace {

// The bytes of base64 text without padding inside or white space, as
// WriteBase64 writes it; false on anything else.
bool ReadBase64(std::string_view text, std::vector<uint8_t> &out) {
    if (text.size() % 4 != 0) return false;
    static const std::array<int8_t, 256> kValue = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int k = 0; k < 64; ++k)
            t[uint8_t(digits[k])] = int8_t(k);
        return t;
    }();
    // Counts the padding signs, 0 to 2. The size is a multiple of 4 here, so text that isn't empty
    // has at least four characters to look at.
    const size_t pad = text.empty() ? 0 : (text.back() == '=') + (text[text.size() - 2] == '=');
    out.resize(text.size() / 4 * 3 - pad);
    uint8_t *p = out.data();
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int32_t v = 0, bad = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int32_t d = last && k >= 4 - pad ? 0 : kValue[uint8_t(text[i + k])];
            // Characters outside the alphabet map to -1, whose sign bit survives the OR, so one
            // test covers all four. A padding sign elsewhere than at the end is caught the same
            // way.
            bad |= d;
            v = v << 6 | (d & 63);
        }
        if (bad < 0) return false;
        *p++ = uint8_t(v >> 16);
        // The last group writes only the bytes that out was sized for: one with two padding signs,
        // two with one.
        if (last && pad == 2) break;
        *p++ = uint8_t(v >> 8);
        if (last && pad == 1) break;
        *p++ = uint8_t(v);
    }
    return true;
}

uint32_t Get32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

// Tells whether a data URI already holds exactly these pixels, by decoding it and comparing them
// instead of encoding img again. Only PNGs laid out as EncodePng writes them are recognised;
// another valid PNG of the same picture gives false.
bool PngUriHolds(std::string_view uri, const RgbaImage &img, bool opaque) {
    static constexpr std::string_view kPrefix = "data:image/png;base64,";
    if (uri.substr(0, kPrefix.size()) != kPrefix || img.width == 0 || img.height == 0) return false;
    std::vector<uint8_t> png;
    if (!ReadBase64(uri.substr(kPrefix.size()), png)) return false;
    // EncodePng's layout: the signature, IHDR, one IDAT, IEND.
    if (png.size() < 8 + 25 + 12 + 12 || Get32(png.data() + 8) != 13 ||
        std::memcmp(png.data() + 12, "IHDR", 4) != 0 || Get32(png.data() + 16) != img.width ||
        Get32(png.data() + 20) != img.height || png[24] != 8 || png[25] != (opaque ? 2 : 6) ||
        std::memcmp(png.data() + 37, "IDAT", 4) != 0)
        return false;
    const size_t packed = Get32(png.data() + 33);
    // The size check above guarantees at least 57 bytes, so the subtraction can't wrap, and packed
    // then stays inside the buffer.
    if (packed > png.size() - 8 - 25 - 12 - 12) return false;
    const size_t channels = opaque ? 3 : 4, stride = size_t(img.width) * channels + 1;
    thread_local const Owned<libdeflate_decompressor, libdeflate_free_decompressor> decompressor(
        libdeflate_alloc_decompressor());
    if (decompressor.get() == nullptr) return false;
    std::vector<uint8_t> raw(stride * img.height);
    size_t got = 0;
    // The data starts at 41: signature 8, IHDR 25, then the length and type of IDAT. Output of
    // another size than the image needs is refused.
    if (libdeflate_zlib_decompress(decompressor.get(), png.data() + 41, packed, raw.data(),
                                   raw.size(), &got) != LIBDEFLATE_SUCCESS ||
        got != raw.size())
        return false;
    for (uint32_t y = 0; y < img.height; ++y) {
        const uint8_t *in = raw.data() + stride * y, *row = img.Row(y);
        // Rows must have filter type 0, as EncodePng writes them; otherwise the bytes would not be
        // plain pixels to compare.
        if (*in++ != 0) return false;
        if (!opaque) {
            if (std::memcmp(in, row, size_t(img.width) * 4) != 0) return false;
            continue;
        }
        // Differences are gathered over the row and tested once. Alpha in img is not looked at,
        // since an opaque PNG doesn't store it.
        uint32_t differ = 0;
        for (uint32_t x = 0; x < img.width; ++x, in += 3, row += 4)
            differ |=
                uint32_t(in[0] ^ row[0]) | uint32_t(in[1] ^ row[1]) | uint32_t(in[2] ^ row[2]);
        if (differ != 0) return false;
    }
    return true;
}

std::string Base64(const uint8_t *data, size_t size) {
    std::string out((size + 2) / 3 * 4, '\0');
    WriteBase64(out.data(), data, size);
    return out;
}

// Written in place once (a picture's URI was built by appending each
// digit, then copied whole twice more).
std::string DataUri(const std::string &mime, const std::vector<uint8_t> &bytes) {
    static constexpr std::string_view kData = "data:", kBase64 = ";base64,";
    // The length is exact, as WriteBase64 writes straight into the string without a check. For
    // image/png and 3 bytes it is 5 + 9 + 8 + 4 = 26.
    std::string uri(kData.size() + mime.size() + kBase64.size() + (bytes.size() + 2) / 3 * 4, '\0');
    char *p = uri.data();
    std::memcpy(p, kData.data(), kData.size());
    p += kData.size();
    std::memcpy(p, mime.data(), mime.size());
    p += mime.size();
    std::memcpy(p, kBase64.data(), kBase64.size());
    WriteBase64(p + kBase64.size(), bytes.data(), bytes.size());
    return uri;
}

} // namespace emfhost::svg
