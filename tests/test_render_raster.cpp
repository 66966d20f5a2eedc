// PNG and PDF output: the converter on the renderer's own SVG (sizes,
// pixels, backgrounds, vectors and text kept in PDF, refusals), and
// `emfhost render` choosing the format from --format or the extension of
// -o, with --jobs and --html.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "emf_builder.h"
#include "emfhost/raster.h"
#include "emfhost/svg_render.h"
#include "recording.h"
#include "sample.h"
#include "svg_dom.h"
#include "test_text_common.h"

namespace {

namespace fs = std::filesystem;
using emfhost::raster::Format;

// 100 x 50 mm, which the frame's inclusive bounds make 100.01 x 50.01 mm.
// A red square fills the left of the picture (device units are 3.78 to
// the mm: 0..180 is 0..47.6 mm), text in black on the right, nothing
// drawn in the top right corner.
std::vector<uint8_t> Fixture() {
    emftest::HeaderOptions h;
    h.rclFrame = {0, 0, 10000, 5000};
    emftest::EmfBuilder b(h);
    // The record holds the object index, style 0 (solid), the colour and a hatch. A COLORREF keeps
    // red in its low byte, so 0x0000FF is red here, while the decoded pixels carry red in their
    // top byte (kRed).
    b.Record(EMR_CREATEBRUSHINDIRECT, {2, 0, 0x0000FF, 0});
    b.Record(EMR_SELECTOBJECT, {2});
    // Without an outline the square is a plain fill, which the PDF test finds as a rectangle
    // followed by the fill operator.
    b.Record(EMR_SELECTOBJECT, {0x80000008}); // NULL_PEN
    b.Begin(EMR_RECTANGLE).Rect(0, 0, 180, 189);
    texttest::Font f;
    // A negative height asks for the size of the characters themselves rather than of the line
    // cell around them.
    f.height = -40;
    texttest::UseFont(b, f);
    // Mode 1 is TRANSPARENT: no box is filled behind the letters.
    b.Record(EMR_SETBKMODE, {1});
    texttest::ExtText t;
    // 220 of 378 units is 0.58 across and 120 of 189 is 0.63 down, so the text falls in the region
    // that the PNG test scans for dark pixels, well clear of the square that ends at 180.
    t.ref = {220, 120};
    t.bounds = {220, 90, 370, 130};
    t.units = {'H', 'i', 'x'};
    texttest::ExtTextOut(b, t);
    return b.Finish();
}

// Uses EXPECT and not ASSERT because gtest's fatal assertions can only be used in functions that
// return void. A failed render is recorded, and the caller goes on with whatever SVG there is.
std::string FixtureSvg() {
    const emftest::Rendered r = emftest::RenderBytes(Fixture());
    EXPECT_TRUE(r.wellFormed) << r.parseError;
    return r.out.svg;
}

// Output sink for the converter and the painter: `ctx` must point to a std::string, which grows
// with each call. Returning true tells the writer to go on; a sink that returns false ends the
// conversion with "write error", as the refusal test checks.
bool Append(void *ctx, const void *data, size_t size) {
    static_cast<std::string *>(ctx)->append(static_cast<const char *>(data), size);
    return true;
}

// Outcome of one conversion. `error` is meant for the message of a failed check, so tests look at
// `ok` before they use `bytes`.
struct Converted {
    bool ok = false;
    std::string bytes, error;
};

Converted Convert(const std::string &svg, Format f, const emfhost::raster::Options &o) {
    Converted c;
    c.ok = emfhost::raster::Convert(svg.data(), svg.size(), f, o, Append, &c.bytes, &c.error);
    return c;
}

// PNG stores its integers with the high byte first: 00 00 01 7A is 378. The bytes are read as
// unsigned so that values above 0x7F don't smear their sign over the higher ones. Four bytes must
// exist at `at`, so callers check the signature first.
uint32_t Be32(const std::string &s, size_t at) {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// compare() clamps the count to the string's length, so output that is empty or too short is
// simply unequal and does not throw.
bool IsPng(const std::string &s) { return s.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }
bool IsPdf(const std::string &s) { return s.compare(0, 5, "%PDF-") == 0; }

// A decoded PNG, read back through cairo: pixels as unpremultiplied
// 0xRRGGBBAA.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    // Takes a position as fractions of the picture, 0 for the first pixel and 1 for the last, so
    // one set of positions serves every output size. In a 378 x 189 image (0.2, 0.5) is column 75
    // of row 94, index 94 * 378 + 75 = 35607. The image must not be empty; tests assert its size
    // before they sample.
    uint32_t At(double fx, double fy) const {
        return px[size_t(int(fy * (height - 1)) * width + int(fx * (width - 1)))];
    }
};

// Reads the PNG from memory through a callback and converts cairo's premultiplied pixels. Bytes
// that cairo can't decode give an image of 0 x 0 with no pixels, which then fails the caller's
// check of the size.
Image Decode(const std::string &png) {
    // The callback has to be a plain function pointer and so can't capture; the read position
    // travels in this struct instead.
    struct Reader {
        const std::string *s;
        size_t at = 0;
    } r{&png};
    cairo_surface_t *s = cairo_image_surface_create_from_png_stream(
        [](void *c, unsigned char *data, unsigned int n) {
            auto *rd = static_cast<Reader *>(c);
            // cairo expects exactly `n` bytes or an error, so a truncated PNG must fail here and
            // not hand over a partial read.
            if (rd->s->size() - rd->at < n) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, rd->s->data() + rd->at, n);
            rd->at += n;
            return CAIRO_STATUS_SUCCESS;
        },
        &r);
    Image img;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        // cairo requires a flush before the pixel memory is read directly.
        cairo_surface_flush(s);
        img.width = cairo_image_surface_get_width(s);
        img.height = cairo_image_surface_get_height(s);
        // Rows may be padded, so the address of a row comes from the stride and not from width *
        // 4.
        const int stride = cairo_image_surface_get_stride(s);
        // A PNG without alpha decodes to a format whose top byte is undefined; such pixels count
        // as opaque below.
        const bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
        const unsigned char *data = cairo_image_surface_get_data(s);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                uint32_t v;
                // cairo keeps a pixel as one 32-bit word in the machine's byte order, so copying
                // the whole word makes the shifts below right on any machine.
                std::memcpy(&v, data + y * stride + x * 4, 4);
                const uint32_t a = alpha ? v >> 24 : 255;
                // Undoes the premultiplication, rounding to nearest. Half-transparent pure green
                // is stored as 128 at alpha 128: (128 * 255 + 64) / 128 = 255. Alpha 0 has no
                // colour to recover and gives 0, which also avoids the division by zero.
                auto un = [&](int shift) {
                    return a == 0 ? 0 : ((v >> shift & 255) * 255 + a / 2) / a;
                };
                img.px.push_back(un(16) << 24 | un(8) << 16 | un(0) << 8 | a);
            }
    }
    cairo_surface_destroy(s);
    return img;
}

// The largest difference of one channel between two pictures of one size.
int WorstChannelDifference(const Image &a, const Image &b) {
    // Alpha counts as a channel too, being the lowest byte. Only the pixels both images have are
    // compared, so callers must assert equal sizes first or a missing part would go unnoticed.
    int worst = 0;
    for (size_t i = 0; i < a.px.size() && i < b.px.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst,
                             std::abs(int(a.px[i] >> shift & 255) - int(b.px[i] >> shift & 255)));
    return worst;
}

// Every stream of a PDF, inflated where it is compressed.
std::string PdfStreams(const std::string &pdf) {
    // A plain text scan for the stream keywords, not a PDF parser: enough to search the page's
    // drawing operators, which are compressed in the file. Streams come out in file order, each
    // ended by a newline so that the text of two streams can't join into a false match.
    std::string all;
    for (size_t at = 0; (at = pdf.find("stream", at)) != std::string::npos;) {
        // "endstream" contains "stream" as well; such a hit is stepped over by the keyword's six
        // letters.
        if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) {
            at += 6;
            continue;
        }
        size_t begin = at + 6;
        // The keyword is followed by CR LF or by LF alone, which is not part of the data. Left in
        // place, it would spoil the zlib header.
        if (pdf.compare(begin, 2, "\r\n") == 0)
            begin += 2;
        else if (pdf[begin] == '\n')
            begin += 1;
        // The piece may still hold the line break before "endstream". inflate() stops at the end
        // of the zlib data and ignores what follows.
        const size_t end = pdf.find("endstream", begin);
        if (end == std::string::npos) break;
        const std::string raw = pdf.substr(begin, end - begin);
        z_stream z{};
        inflateInit(&z);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data()));
        z.avail_in = uInt(raw.size());
        std::string out;
        char buf[65536];
        int st = Z_OK;
        // Fills the buffer again and again while zlib reports progress. The loop ends at the end
        // of the data, at the first error, or with Z_BUF_ERROR when truncated input runs out, so
        // it can't spin.
        while (st == Z_OK) {
            z.next_out = reinterpret_cast<Bytef *>(buf);
            z.avail_out = sizeof buf;
            st = inflate(&z, Z_NO_FLUSH);
            out.append(buf, sizeof buf - z.avail_out);
        }
        inflateEnd(&z);
        // Data that does not inflate to a proper end is taken to be uncompressed and kept as it
        // stands.
        all += (st == Z_STREAM_END ? out : raw) + "\n";
        at = end + 9;
    }
    return all;
}

// ---- a document past one block ---------------------------------------------------

// A document larger than a block goes out as it is made: its definitions
// come after the body, and the white page behind raster operations that
// first turn up after the start is out is a <use> of an element defined at
// the end.  Drawn, it must be the picture of the document written whole.
// A hatched brush (a pattern in <defs>), a clip group open across every
// block, a second clip, and a raster operation (multiply) at `blendAt`
// (-1: none).
std::vector<uint8_t> BlockFixture(int blendAt) {
    emftest::HeaderOptions h;
    h.rclFrame = {0, 0, 10000, 5000};
    emftest::EmfBuilder b(h);
    // The pattern gives the document a definition that the paths refer to, so the place of <defs>
    // matters to the result.
    b.Record(EMR_CREATEBRUSHINDIRECT, {2, 2, 0x00C000, 4}); // BS_HATCHED, HS_CROSS
    b.Record(EMR_SELECTOBJECT, {2});
    // Pen 3 is solid, 4 wide and blue, as COLORREF holds blue in the third byte.
    b.Begin(EMR_CREATEPEN).U32(3).U32(0).I32(4).I32(0).U32(0xFF0000);
    b.Record(EMR_SELECTOBJECT, {3});
    // Brush and pen are selected before the state is saved, so the restore at i == 4 drops the
    // first clip but keeps both of them.
    b.Record(EMR_SAVEDC);
    b.Begin(EMR_INTERSECTCLIPRECT).Rect(10, 10, 300, 170);
    // Each rectangle overlaps the one before: the first spans 0..130 by 0..90, the second 45..175
    // by 22..112. A multiply at i == 3 therefore meets earlier drawing as well as the bare page,
    // and one at i == 0 meets the page alone.
    for (int i = 0; i < 6; ++i) {
        if (i == 4) {
            b.Record(EMR_RESTOREDC, {uint32_t(-1)});
            b.Begin(EMR_INTERSECTCLIPRECT).Rect(100, 0, 370, 190);
        }
        // The mode is set for every rectangle, so just the one at `blendAt` blends and the next is
        // back to plain copying. With -1 no index matches.
        b.Record(EMR_SETROP2, {i == blendAt ? 9u : 13u}); // R2_MASKPEN, R2_COPYPEN
        b.Begin(EMR_RECTANGLE).Rect(i * 45, i * 22, i * 45 + 130, i * 22 + 90);
    }
    return b.Finish();
}

// In these tests a `blockBytes` of 0 gives the document written whole and 1 gives one sent out as
// soon as there is any body. `file` is held here so that it outlives the render.
std::string RenderedSvg(const std::vector<uint8_t> &bytes, size_t blockBytes) {
    emfhost::svg::RenderOptions o;
    o.blockBytes = blockBytes;
    auto file = emfhost::MemoryFile(bytes);
    return emfhost::svg::RenderFile(*emftest::TheModule(), *file, o).svg;
}

TEST(RasterConvert, ADocumentPastOneBlockDrawsAsTheDocumentWrittenWhole) {
    ASSERT_NE(emftest::TheModule(), nullptr);
    std::string why;
    // The converter may be unable to run on this machine; it then gives the reason, and the test
    // is skipped rather than failed.
    if (!emfhost::raster::Available(&why)) GTEST_SKIP() << why;
    const struct {
        int blendAt;
        const char *page; // how the streamed document draws the white page
    } cases[] = {
        {-1, "<g id=\"page\"/>"}, // none: an empty group
        {0, nullptr},             // known before the first block: at the start
        {3, "<rect id=\"page\""}, // known later: defined at the end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.blendAt);
        const std::vector<uint8_t> emf = BlockFixture(c.blendAt);
        // The same bytes are rendered both ways, so a difference in pixels can only come from how
        // the document was divided.
        const std::string whole = RenderedSvg(emf, 0), blocks = RenderedSvg(emf, 1);
        emftest::XmlNode root;
        std::string error;
        ASSERT_TRUE(emftest::ParseXml(blocks, &root, &error)) << error;
        // The knob took: the definitions follow the body.
        ASSERT_LT(whole.find("<defs>"), whole.find("<path"));
        ASSERT_GT(blocks.find("<defs>"), blocks.find("<path"));
        // With -1 the reference to the page goes out before it is known that no blending will
        // follow. Its target must still be defined, hence the empty group. With 0 the page stands
        // at the start and needs no reference.
        EXPECT_EQ(blocks.find("#page") != std::string::npos, c.page != nullptr);
        if (c.page != nullptr) {
            EXPECT_NE(blocks.find(c.page), std::string::npos);
        }
        const Converted a = Convert(whole, Format::Png, {}), b = Convert(blocks, Format::Png, {});
        ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
        const Image ia = Decode(a.bytes), ib = Decode(b.bytes);
        ASSERT_EQ(ia.width, ib.width);
        ASSERT_EQ(ia.height, ib.height);
        // The pixels must be identical here, with no tolerance. Comparing inside EXPECT_TRUE keeps
        // a failure from printing both pixel arrays.
        EXPECT_TRUE(ia.px == ib.px);
        // The page is white where blending happened, transparent without.
        EXPECT_EQ(ib.At(0.99, 0.01), c.blendAt < 0 ? 0u : 0xFFFFFFFFu);
    }
}

// The same pictures drawn in pieces (one element each, and a few elements
// each), over the page's background or none: the pixels of the document
// drawn whole, but for rounding where the white page or the background
// went under anti-aliased edges.
TEST(RasterConvert, APictureDrawnInPiecesIsThePictureDrawnWhole) {
    ASSERT_NE(emftest::TheModule(), nullptr);
    std::string why;
    if (!emfhost::raster::Available(&why)) GTEST_SKIP() << why;
    for (int blendAt : {-1, 0, 3}) {
        for (size_t pieceBytes : {size_t(1), size_t(150)}) {
            for (const char *background : {"none", "#3060c0"}) {
                SCOPED_TRACE(std::to_string(blendAt) + " " + std::to_string(pieceBytes) + " " +
                             background);
                emfhost::raster::Options o;
                ASSERT_TRUE(emfhost::raster::ParseColour(background, &o.background));
                // "none" parses to 0, a fully transparent colour, and is passed as a given
                // background like the blue one.
                o.hasBackground = true;
                const std::vector<uint8_t> emf = BlockFixture(blendAt);
                const Converted whole = Convert(RenderedSvg(emf, 0), Format::Png, o);
                ASSERT_TRUE(whole.ok) << whole.error;
                std::string png;
                // The painter gets the same options as the whole conversion. Draw() takes the
                // pieces in order, and Write() afterwards completes the PNG that is collected in
                // `png`.
                emfhost::raster::PngPainter painter(o, Append, &png);
                int pieces = 0;
                emfhost::svg::RenderOptions ro;
                ro.blockBytes = pieceBytes;
                // The result of Draw() goes back to the renderer, so a piece that could not be
                // drawn shows up as `writeFailed` below, explained by the painter's own error.
                ro.piece = [&](std::string_view svg, bool white, bool last) {
                    ++pieces;
                    return painter.Draw(svg, white, last);
                };
                auto file = emfhost::MemoryFile(emf);
                const auto r = emfhost::svg::RenderFile(*emftest::TheModule(), *file, ro);
                EXPECT_FALSE(r.writeFailed) << painter.error();
                // With a piece callback the SVG goes to the callback and is not gathered in the
                // result as well.
                EXPECT_TRUE(r.svg.empty());
                ASSERT_TRUE(painter.Write()) << painter.error();
                // Guards against a test that passes because nothing was split: six rectangles at
                // one element each make at least 6 pieces, and a limit of 150 bytes still has to
                // make more than one.
                EXPECT_GE(pieces, pieceBytes == 1 ? 6 : 2);
                const Image a = Decode(whole.bytes), b = Decode(png);
                ASSERT_EQ(a.width, b.width);
                ASSERT_EQ(a.height, b.height);
                // Two steps out of 255 allow for rounding at the edges; a missing clip, pattern or
                // blend would differ by far more.
                EXPECT_LE(WorstChannelDifference(a, b), 2);
            }
        }
    }
}

// ---- the converter -------------------------------------------------------------

constexpr uint32_t kRed = 0xFF0000FF;

TEST(RasterConvert, PngHasTheAskedSizeAndThePixelsTheFixtureDraws) {
    const std::string svg = FixtureSvg();
    // Width or height 0 means not given. One given side scales the other by the picture's shape:
    // 200 wide makes 200 * 50.01 / 100.01 = 100 high. The resolution then no longer matters, so a
    // height of 50 at 300 dpi is still 100 x 50.
    struct Case {
        const char *what;
        uint32_t width, height;
        double dpi;
        const char *background; // null: none given
        int wantW, wantH;
        uint32_t undrawn; // the top right corner
    } cases[] = {
        // 100.01 x 50.01 mm at 96 dpi is 377.99 x 189.02 pixels.
        {"natural size, transparent", 0, 0, 96, nullptr, 378, 189, 0x00000000},
        {"dpi doubles it", 0, 0, 192, "white", 756, 378, 0xFFFFFFFF},
        {"width sets the scale", 200, 0, 96, "#00ff0080", 200, 100, 0x00FF0080},
        {"height sets the scale", 0, 50, 300, "black", 100, 50, 0x000000FF},
        {"both stretch", 64, 64, 96, "none", 64, 64, 0x00000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        emfhost::raster::Options o;
        o.width = c.width;
        o.height = c.height;
        o.dpi = c.dpi;
        if (c.background != nullptr) {
            ASSERT_TRUE(emfhost::raster::ParseColour(c.background, &o.background));
            o.hasBackground = true;
        }
        const Converted png = Convert(svg, Format::Png, o);
        ASSERT_TRUE(png.ok) << png.error;
        ASSERT_TRUE(IsPng(png.bytes));
        // A PNG starts with 8 bytes of signature and 4 of chunk length, so the name IHDR is at 12,
        // the width at 16 and the height at 20.
        EXPECT_EQ(png.bytes.compare(12, 4, "IHDR"), 0);
        EXPECT_EQ(Be32(png.bytes, 16), uint32_t(c.wantW));
        EXPECT_EQ(Be32(png.bytes, 20), uint32_t(c.wantH));
        const Image img = Decode(png.bytes);
        ASSERT_EQ(img.width, c.wantW);
        ASSERT_EQ(img.height, c.wantH);
        EXPECT_EQ(img.At(0.2, 0.5), kRed) << "inside the square";
        // This catches a picture fitted into the image with its shape kept: in the 64 x 64 case it
        // would be only 32 high, and a point this low would miss the square.
        EXPECT_EQ(img.At(0.2, 0.97), kRed) << "the square's foot: the picture fills the image";
        EXPECT_EQ(img.At(0.98, 0.05), c.undrawn) << "where nothing is drawn";
        // The text: some dark pixels where it stands.
        int dark = 0;
        // Dark means little red and nearly full alpha. Without the alpha condition, undrawn
        // transparent pixels, which read as 0, would count as text.
        for (double x = 0.6; x < 0.9; x += 0.005)
            for (double y = 0.6; y < 0.85; y += 0.01)
                dark += (img.At(x, y) >> 24) < 0x40 && (img.At(x, y) & 0xFF) > 0xC0;
        EXPECT_GT(dark, 3) << "the text is drawn";
    }
}

TEST(RasterConvert, PdfKeepsPathsAndTextOnAPageOfThePicturesSize) {
    const std::string svg = FixtureSvg();
    // Sizes are asked in pixels at the default 96 dpi, while a page is measured in points, 72 to
    // the inch: 960 / 96 * 72 = 720, and in proportion 720 * 50.01 / 100.01 = 360.04.
    struct Case {
        const char *what;
        const char *background;
        uint32_t width, height;
        double pageW, pageH; // pt
        bool whitePage;
    } cases[] = {
        // 100.01 x 50.01 mm is 283.49 x 141.76 pt.
        {"natural size, white paper", nullptr, 0, 0, 283.49, 141.76, true},
        {"a given background", "#336699", 0, 0, 283.49, 141.76, false},
        {"no background", "none", 0, 0, 283.49, 141.76, false},
        {"960 pixels at 96 dpi are 10 in", nullptr, 960, 0, 720, 360.04, true},
        {"both stretch", nullptr, 960, 960, 720, 720, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        emfhost::raster::Options o;
        o.width = c.width;
        o.height = c.height;
        if (c.background != nullptr) {
            ASSERT_TRUE(emfhost::raster::ParseColour(c.background, &o.background));
            o.hasBackground = true;
        }
        const Converted pdf = Convert(svg, Format::Pdf, o);
        ASSERT_TRUE(pdf.ok) << pdf.error;
        ASSERT_TRUE(IsPdf(pdf.bytes));
        const size_t box = pdf.bytes.find("/MediaBox [");
        ASSERT_NE(box, std::string::npos);
        // The lower corner starts at -1 and the upper one at 0, so a box that sscanf can't read
        // fails the checks below. The offset 11 is the length of the text searched for.
        double x0 = -1, y0 = -1, x1 = 0, y1 = 0;
        std::sscanf(pdf.bytes.c_str() + box + 11, "%lf %lf %lf %lf", &x0, &y0, &x1, &y1);
        EXPECT_EQ(x0, 0);
        EXPECT_EQ(y0, 0);
        EXPECT_NEAR(x1, c.pageW, 0.01);
        EXPECT_NEAR(y1, c.pageH, 0.01);
        EXPECT_EQ(pdf.bytes.find("/Subtype /Image"), std::string::npos) << "no raster image";
        EXPECT_NE(pdf.bytes.find("/FontFile"), std::string::npos) << "an embedded font";
        // The drawing operators are compressed and can't be found in the file's raw bytes.
        const std::string content = PdfStreams(pdf.bytes);
        EXPECT_NE(content.find(" re f"), std::string::npos) << "the square as a filled path";
        // "rg" sets the fill colour from three numbers between 0 and 1, so this is pure red.
        const size_t red = content.find("1 0 0 rg");
        ASSERT_NE(red, std::string::npos) << "in red";
        // The square spans the picture's height and 180 of its 378 units
        // across: the page's shape, also when both sides stretch it.
        const size_t fill = content.find(" re f", red);
        ASSERT_NE(fill, std::string::npos);
        // Gathers the numbers between the colour and the fill operator, leaving out operators and
        // names. The last four before " re f" are x, y, width and height, whatever else was set in
        // between.
        std::vector<double> rect;
        std::istringstream words(content.substr(red + 8, fill - red - 8));
        for (std::string word; words >> word;)
            if (std::isdigit(static_cast<unsigned char>(word[0])) != 0)
                rect.push_back(std::stod(word));
        // Has to be fatal, as the next lines index from the end of the list.
        ASSERT_GE(rect.size(), size_t(4));
        // At natural size the square is about 135 of 283.49 pt wide. Comparing ratios instead of
        // points lets the same check hold for the scaled and the stretched pages.
        EXPECT_NEAR(rect[rect.size() - 2] / c.pageW, 180 / 378.0, 0.005);
        EXPECT_NEAR(rect[rect.size() - 1] / c.pageH, 1, 0.005);
        // BT opens a text object and Tj or TJ shows glyphs, so finding them proves that the
        // letters were not turned into outlines.
        EXPECT_NE(content.find("BT"), std::string::npos) << "text";
        EXPECT_TRUE(content.find("Tj") != std::string::npos ||
                    content.find("TJ") != std::string::npos);
        // A white fill may appear only when no background was given. PDF differs from PNG here:
        // without the option a PNG stays transparent.
        EXPECT_EQ(content.find("1 1 1 rg") != std::string::npos, c.whitePage);
        if (c.background != nullptr && std::strcmp(c.background, "#336699") == 0) {
            // 0x33, 0x66 and 0x99 are 51, 102 and 153 of 255, that is 0.2, 0.4 and 0.6.
            EXPECT_NE(content.find("0.2 0.4 0.6 rg"), std::string::npos);
        }
    }
}

TEST(RasterConvert, RefusesWhatItCannotMakeWithAReason) {
    const std::string svg = FixtureSvg();
    emfhost::raster::Options small;
    // The natural size of 378 x 189 is 71442 pixels, well above this limit, and the message has to
    // name that size.
    small.maxPixels = 10000;
    const Converted big = Convert(svg, Format::Png, small);
    EXPECT_FALSE(big.ok);
    EXPECT_NE(big.error.find("378 x 189 pixels"), std::string::npos) << big.error;
    small.width = 100; // 100 x 51 fits
    EXPECT_TRUE(Convert(svg, Format::Png, small).ok);

    emfhost::raster::Options wide;
    wide.width = 30000; // 30000 x 15158: above the default limit
    EXPECT_FALSE(Convert(svg, Format::Png, wide).ok);
    // 20000 / 96 * 72 = 15000 pt on a side. The limit for PDF is on the page and not on the
    // pixels, so the reason is given in points.
    wide.width = 20000; // a PDF page of 208 in
    const Converted page = Convert(svg, Format::Pdf, wide);
    EXPECT_FALSE(page.ok);
    EXPECT_NE(page.error.find("pt"), std::string::npos) << page.error;

    for (Format f : {Format::Png, Format::Pdf}) {
        EXPECT_FALSE(Convert("<svg", f, {}).ok);
        EXPECT_FALSE(Convert("not a picture", f, {}).ok);
        std::string error;
        // A sink that fails at its first call. It ignores its context, which can therefore be
        // null.
        auto refuse = [](void *, const void *, size_t) { return false; };
        EXPECT_FALSE(
            emfhost::raster::Convert(svg.data(), svg.size(), f, {}, refuse, nullptr, &error));
        EXPECT_EQ(error, "write error");
    }
}

TEST(RasterConvert, NamesAndColours) {
    // A name is either a bare format, in any case, or a path judged by its extension. Only the
    // last component counts, so the dot in "a.pdf/c" belongs to a directory and gives no format.
    struct Name {
        const char *text;
        bool ok;
        Format format;
    } names[] = {
        {"png", true, Format::Png},       {"PDF", true, Format::Pdf},
        {"svg", true, Format::Svg},       {"out/x.PNG", true, Format::Png},
        {"a.b/c.pdf", true, Format::Pdf}, {"a.pdf/c", false, Format::Svg},
        {"x.jpg", false, Format::Svg},    {"pngx", false, Format::Svg},
        {"", false, Format::Svg},
    };
    for (const Name &n : names) {
        Format f = Format::Svg;
        EXPECT_EQ(emfhost::raster::FormatFromName(n.text, &f), n.ok) << n.text;
        if (n.ok) {
            EXPECT_EQ(f, n.format) << n.text;
        }
    }
    // Six digits after # get the alpha FF, eight bring their own. Any other count of digits, a
    // missing # or an unknown name is refused. Names are matched in any case.
    struct Colour {
        const char *text;
        bool ok;
        uint32_t rgba;
    } colours[] = {
        {"#FF8000", true, 0xFF8000FF}, {"#ff800080", true, 0xFF800080},
        {"White", true, 0xFFFFFFFF},   {"none", true, 0},
        {"#FF80", false, 0},           {"#GG8000", false, 0},
        {"FF8000", false, 0},          {"#FF8000FF00", false, 0},
        {"purpleish", false, 0},
    };
    for (const Colour &c : colours) {
        uint32_t v = 0;
        EXPECT_EQ(emfhost::raster::ParseColour(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.rgba) << c.text;
        }
    }
}

// ---- the tool ------------------------------------------------------------------

fs::path Tool() { return fs::read_symlink("/proc/self/exe").parent_path() / "emfhost"; }

// A file that does not exist reads as an empty string, so a missing output fails the signature
// checks instead of throwing.
std::string Slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the real emfhost binary that stands beside the test executable, in a scratch directory
// holding two input pictures. Each test gets a fresh directory, so outputs can be named freely and
// none is left from another test.
class RenderTool : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(Tool())) GTEST_SKIP() << "no emfhost at " << Tool();
        // The process id keeps test processes that run at the same time apart; the directory is
        // cleared first in case an earlier run left one of the same name.
        dir = fs::temp_directory_path() / ("emfhost-raster-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::vector<uint8_t> bytes = Fixture();
        // The stream is a temporary and is closed at the end of the statement, so the file is
        // complete on disk before the tool is started.
        std::ofstream(dir / "fix.emf", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        const std::vector<uint8_t> sample = emftest::SampleEmf();
        std::ofstream(dir / "sample.emf", std::ios::binary)
            .write(reinterpret_cast<const char *>(sample.data()), std::streamsize(sample.size()));
    }
    void TearDown() override {
        // `dir` is still empty when SetUp skipped the test, and then there is nothing to remove.
        if (!dir.empty()) fs::remove_all(dir);
    }
    // The arguments pass through the shell, so a test can redirect standard output or quote a
    // value. Returns the exit status, or -1 when the command did not exit normally.
    int Run(const std::string &args) const {
        const std::string command =
            "cd " + dir.string() + " && " + Tool().string() + " " + args + " 2>stderr.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Err() const { return Slurp(dir / "stderr.txt"); }
    fs::path dir;
};

TEST_F(RenderTool, FormatComesFromTheOptionElseTheExtension) {
    // --format wins over the extension, and an extension that names no format falls back to SVG.
    // "-o png" is a file called png without an extension, so it stays SVG although the bare word
    // is a valid value for --format.
    struct Case {
        const char *args;
        const char *out;
        char kind; // 's'vg, 'p'ng, 'd' pdf
    } cases[] = {
        {"-o a.png", "a.png", 'p'},
        {"-o a.PDF", "a.PDF", 'd'},
        {"-o a.svg", "a.svg", 's'},
        {"-o a.out", "a.out", 's'},
        {"-o png", "png", 's'},
        {"--format svg -o b.png", "b.png", 's'},
        {"--format=pdf -o c.out", "c.out", 'd'},
        {"--format PNG --width 100 -o d.svg", "d.svg", 'p'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(Run(std::string("render fix.emf ") + c.args), 0) << Err();
        const std::string out = Slurp(dir / c.out);
        EXPECT_EQ(IsPng(out), c.kind == 'p');
        EXPECT_EQ(IsPdf(out), c.kind == 'd');
        EXPECT_EQ(out.compare(0, 5, "<?xml") == 0, c.kind == 's');
    }
    // Standard output takes PNG as well.
    ASSERT_EQ(Run("render fix.emf --format png --height 20 > e.png"), 0) << Err();
    const std::string e = Slurp(dir / "e.png");
    ASSERT_TRUE(IsPng(e));
    // Only the height is given: 20 * 100.01 / 50.01 rounds to a width of 40.
    EXPECT_EQ(Be32(e, 16), 40u);
    EXPECT_EQ(Be32(e, 20), 20u);
}

TEST_F(RenderTool, BadValuesAreUsageErrorsAndTooLargeIsRefused) {
    for (const char *args : {
             "render fix.emf --format jpg -o x", "render fix.emf --format x.png -o x",
             "render fix.emf --format", "render fix.emf -o x.png --width 0",
             "render fix.emf -o x.png --width 40000", "render fix.emf -o x.png --height 12px",
             "render fix.emf -o x.png --dpi 0", "render fix.emf -o x.png --dpi abc",
             "render fix.emf -o x.png --background #12345", "render fix.emf -o x.png --background",
             "render fix.emf -o x.svg --width 100",   // SVG has no pixel size
             "render fix.emf --background white",     // nor to standard output as SVG
             "trace fix.emf --format png -o x.trace", // trace draws nothing
         }) {
        SCOPED_TRACE(args);
        // Status 1 with the hint to --help marks a command line that was wrong in itself.
        EXPECT_EQ(Run(args), 1);
        EXPECT_NE(Err().find("Try 'emfhost --help'"), std::string::npos) << Err();
    }
    // Each side is accepted as a value here, unlike the 40000 above, but the product of 900
    // million pixels is beyond the converter's limit. That is a refusal with status 5 and not a
    // usage error.
    EXPECT_EQ(Run("render fix.emf -o big.png --width 30000 --height 30000"), 5);
    EXPECT_NE(Err().find("30000 x 30000 pixels is larger than the limit"), std::string::npos)
        << Err();
}

// Base64 as the page holds it.
std::string Unbase64(const std::string &s) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // strchr() would find a NUL at the end of the digit string and return a valid pointer, so
        // it is ruled out first.
        const char *p = c != '\0' ? std::strchr(digits, c) : nullptr;
        if (p == nullptr) break;
        acc = acc << 6 | uint32_t(p - digits);
        // Each character adds 6 bits, and a byte is taken from the top once 8 are there. "iV" is
        // 34 and 21: 34 * 64 + 21 = 2197, and shifted right by the 4 bits left over it gives 0x89,
        // the first byte of a PNG. Older bits fall off the top of `acc` harmlessly.
        if ((bits += 6) >= 8) {
            bits -= 8;
            out += char(acc >> bits & 0xFF);
        }
    }
    return out;
}

TEST_F(RenderTool, JobsAndPagesTakeEveryFormat) {
    // The one-file command sets the reference bytes that the --jobs run and the page below must
    // reproduce with the same options.
    ASSERT_EQ(Run("render fix.emf --width 300 --background white -o one.png"), 0) << Err();
    const std::string one = Slurp(dir / "one.png");
    ASSERT_TRUE(IsPng(one));

    // --jobs: FILE.png, the same bytes as the one-file command.
    ASSERT_EQ(Run("render --jobs 2 --format png --width 300 --background white fix.emf "
                  "sample.emf -o out"),
              0)
        << Err();
    // With several inputs -o names a directory, and each output takes its input's name with the
    // format's extension.
    EXPECT_EQ(Slurp(dir / "out/fix.png"), one);
    EXPECT_TRUE(IsPng(Slurp(dir / "out/sample.png")));
    ASSERT_EQ(Run("render --jobs 2 --format pdf fix.emf sample.emf -o out"), 0) << Err();
    EXPECT_TRUE(IsPdf(Slurp(dir / "out/fix.pdf")));
    EXPECT_TRUE(IsPdf(Slurp(dir / "out/sample.pdf")));

    // --html: the page shows the PNG itself, inline.
    ASSERT_EQ(Run("render --html --format png --width 300 --background white fix.emf -o p.html"), 0)
        << Err();
    const std::string page = Slurp(dir / "p.html");
    const std::string img = "<img src=\"data:image/png;base64,";
    const size_t at = page.find(img);
    ASSERT_NE(at, std::string::npos);
    // Compared byte for byte: the page has to embed the very file the plain command writes, not
    // just a picture that looks the same.
    EXPECT_EQ(Unbase64(page.substr(at + img.size())), one);
    EXPECT_EQ(page.find("<svg"), std::string::npos) << "the PNG instead of the SVG";
    EXPECT_NE(page.find("GOP_RECTANGLE"), std::string::npos) << "the trace beside it";

    ASSERT_EQ(Run("render --html --format pdf fix.emf -o q.html"), 0) << Err();
    const std::string pdfPage = Slurp(dir / "q.html");
    // A PDF can't go into an <img>, so the page carries it in a data attribute instead.
    const std::string obj = "data=\"data:application/pdf;base64,";
    const size_t pdfAt = pdfPage.find(obj);
    ASSERT_NE(pdfAt, std::string::npos);
    EXPECT_TRUE(IsPdf(Unbase64(pdfPage.substr(pdfAt + obj.size()))));
}

// A picture of many pieces from the tool itself: the PNG (through the
// page as well) is the picture of the SVG it writes, drawn whole, also
// with raster operations first met in a later piece and a background.
TEST_F(RenderTool, APictureOfManyPiecesIsItsSvgDrawnWhole) {
    emftest::HeaderOptions h;
    h.rclFrame = {0, 0, 10000, 5000};
    emftest::EmfBuilder b(h);
    b.Record(EMR_CREATEBRUSHINDIRECT, {2, 0, 0x40A040, 0});
    b.Record(EMR_SELECTOBJECT, {2});
    // Positions, sizes and colours are computed from the index, so every run makes the same
    // picture. 52000 rectangles bring the SVG past the 2 MiB asserted below.
    for (uint32_t i = 0; i < 52000; ++i) {
        // Changes the clip every 10000 rectangles, so that clip groups stay open over long
        // stretches and have to be carried from one piece to the next. The first round has no
        // saved state to restore.
        if (i % 10000 == 0) {
            if (i != 0) b.Record(EMR_RESTOREDC, {uint32_t(-1)});
            b.Record(EMR_SAVEDC);
            b.Begin(EMR_INTERSECTCLIPRECT).Rect(int32_t(i % 70), 5, 360, 185);
        }
        if (i % 3000 == 0) {
            b.Begin(EMR_CREATEPEN)
                .U32(3)
                .U32(0)
                .I32(1 + int32_t(i % 3))
                .I32(0)
                .U32(i * 2654435761u & 0xFFFFFF);
            b.Record(EMR_SELECTOBJECT, {3});
        }
        // Only rectangles 30000 to 30039 blend, long after the first piece has gone out. At 30000
        // the clip changes too, and this has to come after it: a restore brings back the old
        // drawing mode, so a mode set before it would be lost.
        if (i == 30000 || i == 30040) b.Record(EMR_SETROP2, {i == 30000 ? 9u : 13u}); // mask, copy
        const int32_t x = int32_t(i * 37 % 330), y = int32_t(i * 17 % 160);
        b.Begin(EMR_RECTANGLE).Rect(x, y, x + 12 + int32_t(i % 40), y + 8 + int32_t(i % 25));
    }
    const std::vector<uint8_t> bytes = b.Finish();
    std::ofstream(dir / "big.emf", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_EQ(Run("render big.emf -o big.svg"), 0) << Err();
    const std::string svg = Slurp(dir / "big.svg");
    ASSERT_GT(svg.size(), size_t(2) << 20); // pieces of 1 MiB of body
    // Confirms the fixture does its job: a page defined as a rectangle with this id means the
    // blending was met too late to be known at the start.
    ASSERT_NE(svg.find("<rect id=\"page\""), std::string::npos)
        << "raster operations after the start";
    // The quotes keep the shell from taking # as the start of a comment.
    ASSERT_EQ(Run("render big.emf --background '#3060c0' -o big.png"), 0) << Err();
    ASSERT_EQ(Run("render --html --format png --background '#3060c0' big.emf -o big.html"), 0)
        << Err();
    emfhost::raster::Options o;
    o.hasBackground = true;
    o.background = 0x3060C0FF;
    // The reference is the tool's own SVG converted in one go, with the background that the
    // command line gave as text, here with its alpha of FF.
    const Converted whole = Convert(svg, Format::Png, o);
    ASSERT_TRUE(whole.ok) << whole.error;
    const std::string png = Slurp(dir / "big.png");
    const Image a = Decode(whole.bytes), c = Decode(png);
    ASSERT_EQ(a.width, c.width);
    ASSERT_EQ(a.height, c.height);
    EXPECT_LE(WorstChannelDifference(a, c), 2);
    const std::string page = Slurp(dir / "big.html");
    const std::string img = "<img src=\"data:image/png;base64,";
    const size_t at = page.find(img);
    ASSERT_NE(at, std::string::npos);
    // The page is made by a separate run, so this also requires drawing in pieces to give the same
    // bytes each time. EXPECT_TRUE keeps a failure from printing the whole PNG.
    EXPECT_TRUE(Unbase64(page.substr(at + img.size())) == png);
}

} // namespace
