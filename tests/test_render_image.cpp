// The SVG renderer, pictures: packed DIBs of every depth and coding decoded
// to RGBA, PNG written and read back, and bitmap records placed with their
// destination, flips and crop; bitmap-pattern brushes from the embedded
// source.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "emfhost/svg_image.h"
#include "emfhost/svg_sink.h"
#include "recording.h"
#include "svg_dom.h"
#include "test_images_common.h"

namespace {

using emfhost::svg::DecodedDib;
using emfhost::svg::DecodeDib;
using emfhost::svg::DibOptions;
using emfhost::svg::RgbaImage;
using emftest::EmfBuilder;
using emftest::RenderBytes;
using emftest::Rendered;
using emftest::XmlNode;

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiPng = 5;

void Put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// A BITMAPINFOHEADER, then `extra` (colour table or masks).
std::vector<uint8_t> Info(int32_t w, int32_t h, uint16_t bpp, uint32_t compression,
                          const std::vector<uint32_t> &extra = {}) {
    std::vector<uint8_t> v;
    Put32(v, 40);
    Put32(v, uint32_t(w));
    Put32(v, uint32_t(h));
    v.push_back(1), v.push_back(0);
    v.push_back(uint8_t(bpp)), v.push_back(uint8_t(bpp >> 8));
    Put32(v, compression);
    for (int i = 0; i < 3; ++i)
        Put32(v, 0);
    Put32(v, compression == kBiBitfields ? 0 : uint32_t(extra.size()));
    Put32(v, 0);
    for (uint32_t e : extra)
        Put32(v, e);
    return v;
}

uint32_t Pixel(const RgbaImage &img, uint32_t x, uint32_t y) {
    const uint8_t *p = img.Row(y) + 4 * x;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(RenderDib, EveryDepthAndCodingDecodesToTopDownRgba) {
    // Colour tables as RGBQUAD values (0x00RRGGBB).
    const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
    struct Case {
        const char *name;
        std::vector<uint8_t> info, bits;
        uint32_t topLeft, bottomRight; // RGBA
        bool useAlpha = false;
    };
    const Case cases[] = {
        // 2 x 2, bottom-up unless the height is negative: the first row of
        // the bits is the bottom row.
        {"1 bit",
         Info(2, 2, 1, kBiRgb, {red, blue}),
         {0x00, 0, 0, 0, 0x80, 0, 0, 0},
         0x0000FFFF,
         0xFF0000FF},
        {"4 bits",
         Info(2, 2, 4, kBiRgb, {red, green, blue}),
         {0x01, 0, 0, 0, 0x21, 0, 0, 0},
         0x0000FFFF,
         0x00FF00FF},
        {"8 bits",
         Info(2, 2, 8, kBiRgb, {red, green, blue}),
         {0, 2, 0, 0, 1, 0, 0, 0},
         0x00FF00FF,
         0x0000FFFF},
        {"16 bits 5-5-5", Info(2, 1, 16, kBiRgb), {0x00, 0x7C, 0x1F, 0x00}, 0xFF0000FF, 0x0000FFFF},
        {"16 bits 5-6-5 fields",
         Info(2, 1, 16, kBiBitfields, {0xF800, 0x07E0, 0x001F}),
         {0xE0, 0x07, 0x1F, 0x00},
         0x00FF00FF,
         0x0000FFFF},
        {"24 bits top-down",
         Info(2, -2, 24, kBiRgb),
         {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0},
         0xFF0000FF,
         0xFFFFFFFF},
        {"32 bits, fourth byte unused",
         Info(1, 1, 32, kBiRgb),
         {0x10, 0x20, 0x30, 0x00},
         0x302010FF,
         0x302010FF},
        // Premultiplied: half-transparent red is stored as 0x80 red.
        {"32 bits with alpha",
         Info(2, 1, 32, kBiRgb),
         {0, 0, 0x80, 0x80, 0, 0, 0, 0xFF},
         0xFF000080,
         0x000000FF,
         true},
        // RLE8: a run of two index-1 pixels, end of line, runs of one
        // index-2 and one index-0 pixel, end of bitmap.
        {"run-length 8",
         Info(2, 2, 8, kBiRle8, {red, green, blue}),
         {2, 1, 0, 0, 1, 2, 1, 0, 0, 1},
         0x0000FFFF,
         0x00FF00FF},
        // RLE4 runs alternate the two nibbles of their byte.
        {"run-length 4",
         Info(2, 2, 4, kBiRle4, {red, green, blue}),
         {2, 0x21, 0, 0, 2, 0x20, 0, 1},
         0x0000FFFF,
         0x00FF00FF},
        // A delta skips pixels, which stay transparent.
        {"run-length 8 with a delta",
         Info(2, 2, 8, kBiRle8, {red, green, blue}),
         {0, 2, 1, 1, 0, 1},
         0x00000000,
         0x00000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DibOptions o;
        o.useAlpha = c.useAlpha;
        const DecodedDib d =
            DecodeDib(c.info.data(), c.info.size(), c.bits.data(), c.bits.size(), o);
        ASSERT_TRUE(d.ok) << d.error;
        const RgbaImage &img = d.image;
        EXPECT_EQ(Pixel(img, 0, 0), c.topLeft) << std::hex << Pixel(img, 0, 0);
        EXPECT_EQ(Pixel(img, img.width - 1, img.height - 1), c.bottomRight)
            << std::hex << Pixel(img, img.width - 1, img.height - 1);
    }
}

// Every pixel of rows wider than a byte's worth of pixels, against a
// decoding written out pixel by pixel: each depth has a loop of its own.
TEST(RenderDib, EveryPixelOfWideRows) {
    constexpr int32_t kW = 21, kH = 3;
    std::vector<uint32_t> palette; // 0x00RRGGBB
    for (uint32_t k = 0; k < 256; ++k)
        palette.push_back((k * 0x010203u + 0x405060u) & 0xFFFFFF);
    struct Case {
        const char *name;
        uint16_t bpp;
        uint32_t compression;
        std::vector<uint32_t> extra; // colour table or masks
        bool useAlpha;
    };
    const Case cases[] = {
        {"1 bit", 1, kBiRgb, {palette[0], palette[1]}, false},
        {"4 bits, short table", 4, kBiRgb, {palette.begin(), palette.begin() + 11}, false},
        {"8 bits", 8, kBiRgb, palette, false},
        {"16 bits 5-5-5", 16, kBiRgb, {}, false},
        {"16 bits 5-6-5 fields", 16, kBiBitfields, {0xF800, 0x07E0, 0x001F}, false},
        {"24 bits", 24, kBiRgb, {}, false},
        {"32 bits", 32, kBiRgb, {}, false},
        {"32 bits, fields of other order", 32, kBiBitfields, {0xFF, 0xFF00, 0xFF0000}, false},
        {"32 bits with alpha", 32, kBiRgb, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t stride = (size_t(kW) * c.bpp + 31) / 32 * 4;
        std::vector<uint8_t> bits(stride * kH);
        uint32_t seed = 99;
        for (uint8_t &b : bits) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 24);
        }
        if (c.useAlpha) // every fourth byte is the alpha: all 255, one 0
            for (size_t k = 3; k < bits.size(); k += 4)
                bits[k] = k == 7 ? 0 : 255;
        const std::vector<uint8_t> info = Info(kW, kH, c.bpp, c.compression, c.extra);
        DibOptions o;
        o.useAlpha = c.useAlpha;
        const DecodedDib d = DecodeDib(info.data(), info.size(), bits.data(), bits.size(), o);
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_EQ(d.image.width, uint32_t(kW));
        ASSERT_EQ(d.image.height, uint32_t(kH));
        auto scale = [](uint32_t v, uint32_t max) { return (v * 255 + max / 2) / max; };
        size_t wrong = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint8_t *src = bits.data() + stride * (kH - 1 - y); // bottom-up
                uint32_t r = 0, g = 0, b = 0, a = 255;
                if (c.bpp <= 8) {
                    const size_t bit = size_t(x) * c.bpp;
                    const uint32_t index =
                        (src[bit / 8] >> (8 - c.bpp - bit % 8)) & ((1u << c.bpp) - 1);
                    const uint32_t rgb = index < c.extra.size() ? c.extra[index] : 0;
                    r = rgb >> 16, g = (rgb >> 8) & 255, b = rgb & 255;
                } else if (c.bpp == 16) {
                    const uint32_t v = src[2 * x] | src[2 * x + 1] << 8;
                    if (c.compression == kBiBitfields)
                        r = scale(v >> 11, 31), g = scale((v >> 5) & 63, 63), b = scale(v & 31, 31);
                    else
                        r = scale(v >> 10 & 31, 31), g = scale((v >> 5) & 31, 31),
                        b = scale(v & 31, 31);
                } else {
                    const uint32_t step = c.bpp / 8;
                    r = src[step * x + 2], g = src[step * x + 1], b = src[step * x];
                    if (c.compression == kBiBitfields) std::swap(r, b);
                    if (c.useAlpha) a = src[4 * x + 3];
                }
                wrong += Pixel(d.image, x, y) != (r << 24 | g << 16 | b << 8 | a);
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(d.hasAlpha, c.useAlpha);
    }
}

TEST(RenderDib, DamagedHeadersAreRefused) {
    const std::vector<uint8_t> tooBig = Info(1 << 20, 1 << 20, 24, kBiRgb);
    EXPECT_FALSE(DecodeDib(tooBig.data(), tooBig.size(), nullptr, 0).ok);
    const std::vector<uint8_t> odd = Info(2, 2, 7, kBiRgb);
    EXPECT_FALSE(DecodeDib(odd.data(), odd.size(), nullptr, 0).ok);
    const std::vector<uint8_t> shortHeader(20, 0);
    EXPECT_FALSE(DecodeDib(shortHeader.data(), shortHeader.size(), nullptr, 0).ok);
}

// What is decoded is bounded by the bits, whatever the header claims: rows
// only as far as the bits reach (bottom-up bits hold the bottom rows),
// run-length data within its ratio, and nothing past the render's budget.
TEST(RenderDib, DecodingIsBoundedByTheBits) {
    struct Case {
        const char *name;
        int32_t w, h;
        uint16_t bpp;
        size_t bits;
        uint32_t rows, firstRow;
    };
    const Case cases[] = {
        {"one row of two, bottom-up", 1, 2, 24, 4, 1, 1},
        {"one row of two, top-down", 1, -2, 24, 4, 1, 0},
        {"the last row without its padding", 3, 2, 8, 7, 2, 0},
        {"8192 x 8192 at 16 bits from 200 bytes", 8192, 8192, 16, 200, 0, 8192},
        {"8192 x 8192 at 16 bits, three rows", 8192, 8192, 16, 3 * 16384, 3, 8189},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> info = Info(c.w, c.h, c.bpp, kBiRgb);
        const std::vector<uint8_t> bits(c.bits, 0);
        const DecodedDib d = DecodeDib(info.data(), info.size(), bits.data(), bits.size());
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.image.width, uint32_t(c.w));
        EXPECT_EQ(d.image.height, c.rows);
        EXPECT_EQ(d.image.pixels.size(), size_t(c.w) * c.rows * 4);
        EXPECT_EQ(d.fullHeight, uint32_t(c.h < 0 ? -c.h : c.h));
        EXPECT_EQ(d.firstRow, c.firstRow);
    }
    // Made whole (pattern tiles): the rows without bits white, within bounds.
    {
        const std::vector<uint8_t> info = Info(1, 2, 24, kBiRgb);
        const std::vector<uint8_t> bits = {0, 0, 0, 0};
        DecodedDib d = DecodeDib(info.data(), info.size(), bits.data(), bits.size());
        DecodedDib big = d;
        EXPECT_FALSE(emfhost::svg::FillCutRows(big, 1));
        ASSERT_TRUE(emfhost::svg::FillCutRows(d, 16));
        ASSERT_EQ(d.image.height, 2u);
        EXPECT_EQ(Pixel(d.image, 0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(Pixel(d.image, 0, 1), 0x000000FFu);
    }
    // Run-length data: 4096 x 4096 pixels from 64 bytes of end-of-line codes.
    const std::vector<uint8_t> rleInfo = Info(4096, 4096, 8, kBiRle8, {0});
    std::vector<uint8_t> eol(64, 0);
    const DecodedDib rle = DecodeDib(rleInfo.data(), rleInfo.size(), eol.data(), eol.size());
    EXPECT_FALSE(rle.ok);
    EXPECT_TRUE(rle.image.pixels.empty());

    // The budget: taken image by image, and an image that does not fit is
    // refused and takes nothing.
    const std::vector<uint8_t> info = Info(4, 4, 24, kBiRgb);
    const std::vector<uint8_t> bits(4 * 12, 0);
    uint64_t budget = 20;
    DibOptions o;
    o.budget = &budget;
    const DecodedDib first = DecodeDib(info.data(), info.size(), bits.data(), bits.size(), o);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(budget, 4u);
    const DecodedDib second = DecodeDib(info.data(), info.size(), bits.data(), bits.size(), o);
    EXPECT_FALSE(second.ok);
    EXPECT_TRUE(second.overBudget);
    EXPECT_EQ(budget, 4u);
}

TEST(RenderDib, EmbeddedPngPassesThrough) {
    const std::vector<uint8_t> info = Info(3, 3, 0, kBiPng);
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 1, 2, 3};
    const DecodedDib d = DecodeDib(info.data(), info.size(), png.data(), png.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.mime, "image/png");
    EXPECT_EQ(d.encoded, png);
}

// Reads back a PNG as the renderer writes it (8-bit RGB or RGBA, filter 0).
RgbaImage ReadPng(const std::vector<uint8_t> &png) {
    RgbaImage img;
    auto be32 = [&](size_t at) {
        return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 |
               png[at + 3];
    };
    uint32_t colorType = 0;
    std::vector<uint8_t> idat;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t len = be32(at);
        const std::string type(png.begin() + ptrdiff_t(at + 4), png.begin() + ptrdiff_t(at + 8));
        const uint32_t crc = uint32_t(crc32(0, png.data() + at + 4, len + 4));
        EXPECT_EQ(crc, be32(at + 8 + len)) << type;
        if (type == "IHDR") {
            img.width = be32(at + 8);
            img.height = be32(at + 12);
            colorType = png[at + 17];
        } else if (type == "IDAT") {
            idat.insert(idat.end(), png.begin() + ptrdiff_t(at + 8),
                        png.begin() + ptrdiff_t(at + 8 + len));
        }
        at += 12 + len;
    }
    const size_t channels = colorType == 6 ? 4 : 3;
    std::vector<uint8_t> raw((img.width * channels + 1) * img.height);
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &rawSize, idat.data(), uLong(idat.size())), Z_OK);
    img.pixels.assign(size_t(img.width) * img.height * 4, 255);
    for (uint32_t y = 0; y < img.height; ++y) {
        const uint8_t *row = raw.data() + y * (img.width * channels + 1);
        EXPECT_EQ(row[0], 0);
        for (uint32_t x = 0; x < img.width; ++x)
            std::memcpy(img.Row(y) + 4 * x, row + 1 + x * channels, channels);
    }
    return img;
}

std::vector<uint8_t> FromBase64(const std::string &s) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char *p = std::strchr(digits, c);
        if (c == '=' || p == nullptr) break;
        acc = acc << 6 | uint32_t(p - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

// Every pixel comes back, whatever the size: one pixel, odd widths, and a
// picture large enough for the compressor to match far back and split its
// output into blocks.
TEST(RenderDib, PngRoundTrip) {
    struct Case {
        uint32_t w, h;
    } cases[] = {{1, 1}, {3, 2}, {7, 5}, {1, 9}, {613, 411}};
    for (const Case c : cases) {
        RgbaImage img;
        img.width = c.w;
        img.height = c.h;
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) {
                // Flat bands with some noise: runs and literals both.
                seed = seed * 1103515245u + 12345u;
                const uint8_t noise = uint8_t(seed >> 24) & 7;
                for (uint8_t v : {uint8_t(x / 16 * 40 + noise), uint8_t(255 - y / 8),
                                  uint8_t(x * y), uint8_t(100 + x % 5)})
                    img.pixels.push_back(v);
            }
        for (bool opaque : {false, true}) {
            const RgbaImage back = ReadPng(emfhost::svg::EncodePng(img, opaque));
            ASSERT_EQ(back.width, c.w);
            ASSERT_EQ(back.height, c.h);
            size_t wrong = 0;
            for (size_t k = 0; k < img.pixels.size(); ++k)
                wrong += back.pixels[k] != (opaque && k % 4 == 3 ? 255 : img.pixels[k]);
            EXPECT_EQ(wrong, 0u) << c.w << "x" << c.h << (opaque ? " opaque" : " alpha");
        }
    }
}

// A picture remembered by its URI alone is taken again only when the URI
// decodes to exactly its pixels.
TEST(RenderDib, PngUriHoldsOnlyItsPixels) {
    RgbaImage img;
    img.width = 67;
    img.height = 3;
    for (uint32_t k = 0; k < img.width * img.height; ++k)
        for (uint8_t v : {uint8_t(k), uint8_t(k / 7), uint8_t(200), uint8_t(k % 3 ? 255 : 128)})
            img.pixels.push_back(v);
    using emfhost::svg::DataUri, emfhost::svg::EncodePng, emfhost::svg::PngUriHolds;
    const std::string alpha = DataUri("image/png", EncodePng(img, false));
    const std::string opaque = DataUri("image/png", EncodePng(img, true));
    EXPECT_TRUE(PngUriHolds(alpha, img, false));
    EXPECT_TRUE(PngUriHolds(opaque, img, true));
    EXPECT_FALSE(PngUriHolds(alpha, img, true));
    EXPECT_FALSE(PngUriHolds(opaque, img, false));
    RgbaImage other = img;
    other.pixels[other.pixels.size() - 2] ^= 1; // the last pixel's blue
    EXPECT_FALSE(PngUriHolds(alpha, other, false));
    EXPECT_FALSE(PngUriHolds(opaque, other, true));
    other = img;
    other.pixels[3] = 0; // alpha alone: an opaque picture does not keep it
    EXPECT_FALSE(PngUriHolds(alpha, other, false));
    EXPECT_TRUE(PngUriHolds(opaque, other, true));
    RgbaImage taller = img;
    taller.height = 1;
    taller.pixels.resize(size_t(img.width) * 4);
    EXPECT_FALSE(PngUriHolds(alpha, taller, false));
    for (const std::string &bad :
         {alpha.substr(0, alpha.size() - 4), alpha.substr(0, 60) + "!" + alpha.substr(61),
          std::string("data:image/png;base64,"),
          std::string("data:image/jpeg;base64,") + alpha.substr(22)})
        EXPECT_FALSE(PngUriHolds(bad, img, false)) << bad.substr(0, 40);
}

// ---- bitmap records ----------------------------------------------------------------

// EMR_STRETCHDIBITS with the given DIB, the whole bitmap as source.
void StretchDib(EmfBuilder &b, int32_t x, int32_t y, int32_t cx, int32_t cy,
                const std::vector<uint8_t> &info, const std::vector<uint8_t> &bits, int32_t w,
                int32_t h, uint32_t rop = ROP_SRCCOPY) {
    auto r = b.Begin(EMR_STRETCHDIBITS);
    r.Rect(0, 0, 0, 0).I32(x).I32(y).I32(0).I32(0).I32(w).I32(h);
    r.U32(80).U32(uint32_t(info.size())).U32(80 + uint32_t(info.size())).U32(uint32_t(bits.size()));
    r.U32(0).U32(rop).I32(cx).I32(cy);
    r.Bytes(info).Bytes(bits);
}

// A 2 x 2 picture: red, green on top; blue, white below.
const std::vector<uint8_t> kInfo2x2 = Info(2, 2, 24, kBiRgb);
const std::vector<uint8_t> kBits2x2 = {255, 0, 0,   255, 255, 255, 0, 0,  // bottom: blue, white
                                       0,   0, 255, 0,   255, 0,   0, 0}; // top: red, green

struct Placed {
    const XmlNode *use = nullptr;
    RgbaImage image;
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

Placed OnlyImage(const Rendered &r) {
    Placed p;
    const auto uses = r.Drawn("use");
    EXPECT_EQ(uses.size(), 1u);
    if (uses.size() != 1) return p;
    p.use = uses[0];
    const std::string ref = *p.use->Attr("xlink:href");
    const XmlNode *image = r.svg().ById(ref.substr(1));
    EXPECT_NE(image, nullptr);
    if (image == nullptr) return p;
    const std::string href = *image->Attr("xlink:href");
    const std::string prefix = "data:image/png;base64,";
    EXPECT_EQ(href.compare(0, prefix.size(), prefix), 0);
    p.image = ReadPng(FromBase64(href.substr(prefix.size())));
    EXPECT_EQ(image->Number("width"), p.image.width);
    const std::string &t = *p.use->Attr("transform");
    EXPECT_EQ(std::sscanf(t.c_str(), "matrix(%lf %lf %lf %lf %lf %lf)", &p.a, &p.b, &p.c, &p.d,
                          &p.e, &p.f),
              6)
        << t;
    return p;
}

TEST(RenderImages, BitmapFillsItsDestinationUprightOrFlipped) {
    struct Case {
        int32_t cy;
        double d, f;
    };
    // A negative destination height against a positive window extent
    // shows the picture upside down (the image description's flip).
    for (const Case &c : {Case{30, 15, 20}, Case{-30, -15, 20}}) {
        SCOPED_TRACE(c.cy);
        EmfBuilder b;
        StretchDib(b, 10, 20, 40, c.cy, kInfo2x2, kBits2x2, 2, 2);
        const Rendered r = RenderBytes(b.Finish());
        const Placed p = OnlyImage(r);
        ASSERT_EQ(p.image.width, 2u);
        EXPECT_EQ(Pixel(p.image, 0, 0), 0xFF0000FFu); // the top row is the top
        EXPECT_EQ(Pixel(p.image, 1, 1), 0xFFFFFFFFu);
        EXPECT_DOUBLE_EQ(p.a, 20);
        EXPECT_DOUBLE_EQ(p.d, c.d);
        EXPECT_DOUBLE_EQ(p.e, 10);
        EXPECT_DOUBLE_EQ(p.f, c.f);
    }
}

// EMR_STRETCHBLT of the whole of a bitmap (ROP `rop`, logical destination).
void StretchBlt(EmfBuilder &b, int32_t x, int32_t y, int32_t cx, int32_t cy,
                const std::vector<uint8_t> &info, const std::vector<uint8_t> &bits, int32_t w,
                int32_t h, uint32_t rop = ROP_SRCCOPY) {
    auto r = b.Begin(EMR_STRETCHBLT);
    r.Rect(0, 0, 0, 0).I32(x).I32(y).I32(cx).I32(cy).U32(rop).I32(0).I32(0);
    r.F32(1.0f).F32(0.0f).F32(0.0f).F32(1.0f).F32(0.0f).F32(0.0f).U32(0).U32(0);
    const uint32_t offBmi = 108;
    r.U32(offBmi).U32(uint32_t(info.size())).U32(offBmi + uint32_t(info.size()));
    r.U32(uint32_t(bits.size())).I32(w).I32(h).Bytes(info).Bytes(bits);
}

TEST(RenderImages, StretchAgainstItsDestinationIsMirroredAcrossIt) {
    // Drawn upwards from y = 50: the picture covers 20..50 upside down, its
    // top row at the bottom, as the drawing model mirrors a stretch whose
    // destination runs against its source.
    EmfBuilder b;
    StretchBlt(b, 10, 50, 40, -30, kInfo2x2, kBits2x2, 2, 2);
    const Rendered r = RenderBytes(b.Finish());
    const Placed p = OnlyImage(r);
    ASSERT_EQ(p.image.width, 2u);
    EXPECT_EQ(Pixel(p.image, 0, 0), 0xFF0000FFu); // the top row, red
    EXPECT_DOUBLE_EQ(p.a, 20);
    EXPECT_DOUBLE_EQ(p.d, -15);
    EXPECT_DOUBLE_EQ(p.e, 10);
    EXPECT_DOUBLE_EQ(p.f, 50);
}

TEST(RenderImages, StencilBlitsPaintTheBrushThroughTheBitmap) {
    // D ^ (S & (P ^ D)) puts the brush where the bitmap is white and keeps
    // the page where it is black; P ^ (S & (D ^ P)) the other way round.
    // 1 bit: the top row black then white, the bottom row white then black.
    const std::vector<uint8_t> info = Info(2, 2, 1, kBiRgb, {0x000000, 0xFFFFFF});
    const std::vector<uint8_t> bits = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    struct Case {
        uint32_t rop;
        bool whereWhite;
    };
    for (const Case &c : {Case{0x00E20746, true}, Case{0x00B8074A, false}}) {
        SCOPED_TRACE(c.rop);
        EmfBuilder b;
        b.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0}); // solid red
        b.Record(EMR_SELECTOBJECT, {1});
        StretchBlt(b, 10, 20, 40, 30, info, bits, 2, 2, c.rop);
        const Rendered r = RenderBytes(b.Finish());
        const Placed p = OnlyImage(r);
        ASSERT_EQ(p.image.width, 2u);
        const uint32_t red = 0xFF0000FFu;
        EXPECT_EQ(Pixel(p.image, 1, 0), c.whereWhite ? red : 0xFF000000u & red) << "white";
        EXPECT_EQ(Pixel(p.image, 0, 1), c.whereWhite ? red : 0xFF000000u & red) << "white";
        EXPECT_EQ(Pixel(p.image, 0, 0), c.whereWhite ? 0xFF000000u & red : red) << "black";
        EXPECT_EQ(p.use->Attr("style"), nullptr); // no blend: the page shows through
    }
}

// Bits that end before the last row: the rows they hold in their share of
// the destination, the rest of it white, as a picture that was cut off.
TEST(RenderImages, BitsCutShortDrawTheirRowsAndWhiteForTheRest) {
    EmfBuilder b;
    const std::vector<uint8_t> bottomRow(kBits2x2.begin(), kBits2x2.begin() + 8);
    StretchDib(b, 10, 20, 40, 30, kInfo2x2, bottomRow, 2, 2);
    const Rendered r = RenderBytes(b.Finish());
    const Placed p = OnlyImage(r);
    ASSERT_EQ(p.image.height, 1u);
    EXPECT_EQ(Pixel(p.image, 0, 0), 0x0000FFFFu); // blue, white: the bottom row
    EXPECT_DOUBLE_EQ(p.d, 15);                    // half of the 30 units, one row
    EXPECT_DOUBLE_EQ(p.f, 35);                    // in the lower half
    const auto paths = r.Drawn("path");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(*paths[0]->Attr("d"), "M10 20L50 20L50 35L10 35Z");
    EXPECT_EQ(r.out.stats.imagesFailed, 0u);
}

// EMR_BITBLT of 340 bytes whose header claims 8192 x 8192 at 16 bits: no
// row is held, so nothing is decoded and the destination is white.
TEST(RenderImages, AHeaderThatClaimsMoreThanItsBitsCostsNothing) {
    EmfBuilder b;
    {
        auto w = b.Begin(EMR_BITBLT);
        w.Rect(0, 0, 99, 99).I32(0).I32(0).I32(100).I32(100).U32(ROP_SRCCOPY).I32(0).I32(0);
        w.F32(1.0f).F32(0.0f).F32(0.0f).F32(1.0f).F32(0.0f).F32(0.0f).U32(0).U32(0);
        w.U32(100).U32(40).U32(140).U32(200);
        w.Bytes(Info(8192, 8192, 16, kBiRgb)).Bytes(std::vector<uint8_t>(200, 0x55));
        ASSERT_EQ(w.Size(), 340u);
    }
    const std::vector<uint8_t> bytes = b.Finish();
    const Rendered r = RenderBytes(bytes);
    EXPECT_TRUE(r.Drawn("use").empty());
    const auto paths = r.Drawn("path");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(*paths[0]->Attr("d"), "M0 0L100 0L100 100L0 100Z");
    EXPECT_EQ(r.out.stats.images, 1u);
    EXPECT_EQ(r.out.stats.imagesOverBudget, 0u);
    EXPECT_LT(r.out.svg.size(), 4096u);
}

// Past the render's pixel budget images are drawn as empty frames, with
// one warning in the document however many there are.
TEST(RenderImages, ImagesPastThePixelBudgetAreEmptyFrames) {
    EmfBuilder b;
    for (int32_t k = 0; k < 3; ++k)
        StretchDib(b, 10 + 50 * k, 20, 40, 30, kInfo2x2, kBits2x2, 2, 2);
    const std::vector<uint8_t> bytes = b.Finish();
    auto file = emfhost::MemoryFile(bytes);
    emfhost::svg::SvgSink svg;
    svg.SetPixelBudget(5); // one 2 x 2 picture
    ASSERT_EQ(emfhost::RunFile(*emftest::TheModule(), *file, svg, {}).status,
              emfhost::RunResult::Status::Ok);
    const std::string doc = svg.Finish();
    auto count = [&](const std::string &what) {
        size_t n = 0;
        for (size_t at = doc.find(what); at != std::string::npos; at = doc.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<use "), 1u);
    EXPECT_EQ(count("<path d=\"M60 20L100 20L100 50L60 50Z\""), 1u) << doc;
    EXPECT_EQ(count("stroke=\"#808080\""), 1u); // one group of two frames
    EXPECT_EQ(count("<!--"), 1u);
    EXPECT_EQ(svg.stats().imagesOverBudget, 2u);
    EXPECT_EQ(svg.stats().imagesFailed, 2u);
}

TEST(RenderImages, XorMaskXorIsThePictureWithTheMaskAsTransparency) {
    // The transparent blit of clip art: picture xor, mask and, picture xor
    // at one place.  Drawn as blends it leaves the picture's inverse in the
    // mask's white; it is one picture whose mask white is transparent.
    constexpr uint32_t kSrcInvert = 0x00660046, kSrcAnd = 0x008800C6;
    // 1 bit, black and white: the top row is black then white, the bottom
    // row white then black (rows padded to 4 bytes, bottom-up).
    const std::vector<uint8_t> maskInfo = Info(2, 2, 1, kBiRgb, {0x000000, 0xFFFFFF});
    const std::vector<uint8_t> maskBits = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    EmfBuilder b;
    StretchDib(b, 10, 20, 40, 30, kInfo2x2, kBits2x2, 2, 2, kSrcInvert);
    StretchDib(b, 10, 20, 40, 30, maskInfo, maskBits, 2, 2, kSrcAnd);
    StretchDib(b, 10, 20, 40, 30, kInfo2x2, kBits2x2, 2, 2, kSrcInvert);
    const Rendered r = RenderBytes(b.Finish());
    const Placed p = OnlyImage(r);
    ASSERT_EQ(p.image.width, 2u);
    EXPECT_EQ(p.use->Attr("style"), nullptr);     // no blend
    EXPECT_EQ(Pixel(p.image, 0, 0), 0xFF0000FFu); // under black: the picture
    EXPECT_EQ(Pixel(p.image, 1, 0) & 0xFF, 0u);   // under white: the page
    EXPECT_EQ(Pixel(p.image, 0, 1) & 0xFF, 0u);
    EXPECT_EQ(Pixel(p.image, 1, 1), 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(p.a, 20);
}

TEST(RenderImages, AnXorThatNoMaskFollowsKeepsItsBlend) {
    EmfBuilder b;
    StretchDib(b, 10, 20, 40, 30, kInfo2x2, kBits2x2, 2, 2, 0x00660046);
    b.Record(EMR_SETBKMODE, {1});
    const Rendered r = RenderBytes(b.Finish());
    const Placed p = OnlyImage(r);
    ASSERT_NE(p.use, nullptr);
    ASSERT_NE(p.use->Attr("style"), nullptr);
    EXPECT_NE(p.use->Attr("style")->find("difference"), std::string::npos);
}

TEST(RenderImages, SourceRectangleCropsThePicture) {
    // STRETCHBLT counts its source from the top-left corner: (1, 0) of
    // size 1 x 1 is the green pixel.
    imgtest::Blt blt;
    blt.type = EMR_STRETCHBLT;
    blt.xDest = 0, blt.yDest = 0, blt.cxDest = 10, blt.cyDest = 10;
    blt.xSrc = 1, blt.ySrc = 0, blt.cxSrc = 1, blt.cySrc = 1;
    blt.dib = imgtest::Dib{2, 2, 24, 0, 0, 40, 16};
    EmfBuilder b;
    const uint32_t at = imgtest::AddBlt(b, blt);
    std::vector<uint8_t> file = b.Finish();
    std::memcpy(&file[at + 108 + 40], kBits2x2.data(), kBits2x2.size());
    const Rendered r = RenderBytes(file);
    const Placed p = OnlyImage(r);
    ASSERT_EQ(p.image.width, 1u);
    ASSERT_EQ(p.image.height, 1u);
    EXPECT_EQ(Pixel(p.image, 0, 0), 0x00FF00FFu);
    EXPECT_DOUBLE_EQ(p.a, 10);
}

TEST(RenderImages, RepeatedPicturesAreDefinedOnceAndOnlyWhenAlike) {
    // The same eight pixels as 4 x 2 and as 2 x 4 (top-down, 32 bits: no
    // row padding) are two pictures; the 4 x 2 drawn again is the first.
    std::vector<uint8_t> bits;
    for (uint8_t i = 0; i < 8; ++i)
        bits.insert(bits.end(), {uint8_t(i * 30), uint8_t(255 - i), uint8_t(i * 7), 0});
    const std::vector<uint8_t> wide = Info(4, -2, 32, kBiRgb), tall = Info(2, -4, 32, kBiRgb);
    EmfBuilder b;
    StretchDib(b, 0, 0, 40, 20, wide, bits, 4, 2);
    StretchDib(b, 50, 0, 20, 40, tall, bits, 2, 4);
    StretchDib(b, 0, 50, 40, 20, wide, bits, 4, 2);
    const Rendered r = RenderBytes(b.Finish());
    const auto uses = r.Drawn("use");
    ASSERT_EQ(uses.size(), 3u);
    ASSERT_EQ(r.svg().All("image").size(), 2u);
    EXPECT_EQ(*uses[0]->Attr("xlink:href"), *uses[2]->Attr("xlink:href"));
    EXPECT_NE(*uses[0]->Attr("xlink:href"), *uses[1]->Attr("xlink:href"));
    const std::string prefix = "data:image/png;base64,";
    for (const XmlNode *use : {uses[0], uses[1]}) {
        const XmlNode *image = r.svg().ById(use->Attr("xlink:href")->substr(1));
        ASSERT_NE(image, nullptr);
        const RgbaImage img = ReadPng(FromBase64(image->Attr("xlink:href")->substr(prefix.size())));
        EXPECT_EQ(img.width, use == uses[0] ? 4u : 2u);
        ASSERT_EQ(img.pixels.size(), 32u);
        for (uint32_t k = 0; k < 8; ++k)
            EXPECT_EQ(Pixel(img, k % img.width, k / img.width),
                      uint32_t(k * 7) << 24 | uint32_t(255 - k) << 16 | uint32_t(k * 30) << 8 | 255)
                << k;
    }
}

// The picture a pattern tiles: its <image>, or the one its <use> names.
const XmlNode *PatternPicture(const Rendered &r, const XmlNode &pattern) {
    if (!pattern.All("image").empty()) return pattern.All("image")[0];
    if (pattern.All("use").empty()) return nullptr;
    const std::string *href = pattern.All("use")[0]->Attr("xlink:href");
    if (href == nullptr || href->empty() || (*href)[0] != '#') return nullptr;
    const XmlNode *target = r.svg().ById(href->substr(1));
    return target != nullptr && target->name == "image" ? target : nullptr;
}

// The null pen, and a pattern brush of the 2 x 2 bitmap under handle 1.
void NullPenAndPatternBrush(EmfBuilder &b) {
    b.Record(EMR_SELECTOBJECT, {0x80000008}); // NULL_PEN
    auto w = b.Begin(EMR_CREATEDIBPATTERNBRUSHPT);
    w.U32(1).U32(0).U32(32).U32(uint32_t(kInfo2x2.size())).U32(32 + uint32_t(kInfo2x2.size()));
    w.U32(uint32_t(kBits2x2.size())).Bytes(kInfo2x2).Bytes(kBits2x2);
}

TEST(RenderImages, BitmapPatternBrushTilesTheEmbeddedBitmap) {
    EmfBuilder b;
    NullPenAndPatternBrush(b);
    b.Record(EMR_SELECTOBJECT, {1});
    b.Begin(EMR_RECTANGLE).Rect(0, 0, 20, 20);
    const Rendered r = RenderBytes(b.Finish());
    const auto paths = r.Drawn("path");
    ASSERT_EQ(paths.size(), 1u);
    const XmlNode *pattern = r.Ref(paths[0]->Inherited("fill"));
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->Number("width"), 2);
    const XmlNode *image = PatternPicture(r, *pattern);
    ASSERT_NE(image, nullptr);
    const std::string href = *image->Attr("xlink:href");
    const RgbaImage img = ReadPng(FromBase64(href.substr(href.find(',') + 1)));
    ASSERT_EQ(img.width, 2u);
    EXPECT_EQ(Pixel(img, 0, 0), 0xFF0000FFu);
}

// Every selection of a pattern brush hands its picture over again; the
// document holds it once, and one pattern per brush origin: a file that
// selects a large brush over and over costs neither memory nor output per
// selection.
TEST(RenderImages, ReselectedPatternBrushKeepsOnePicture) {
    EmfBuilder b;
    NullPenAndPatternBrush(b);
    for (int i = 0; i < 50; ++i) {
        b.Record(EMR_SELECTOBJECT, {1});
        if (i == 25) b.Record(EMR_SETBRUSHORGEX, {1, 1});
        b.Begin(EMR_RECTANGLE).Rect(0, 0, 20 + i, 20);
    }
    const Rendered r = RenderBytes(b.Finish());
    ASSERT_EQ(r.Drawn("path").size(), 50u);
    std::set<std::string> fills;
    for (const XmlNode *path : r.Drawn("path"))
        fills.insert(path->Inherited("fill"));
    EXPECT_EQ(fills.size(), 2u) << "one pattern per brush origin";
    EXPECT_EQ(r.svg().All("image").size(), 1u) << "one picture";
    for (const std::string &fill : fills) {
        const XmlNode *pattern = r.Ref(fill);
        ASSERT_NE(pattern, nullptr);
        EXPECT_NE(PatternPicture(r, *pattern), nullptr);
    }
}

} // namespace
