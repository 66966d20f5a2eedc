// PNG and PDF from the SVG document the renderer writes, through librsvg
// and cairo, so that every format shows the one picture the SVG defines.
// Nothing here knows about files or exit codes: the bytes go to a write
// callback and a failure comes back as a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace emfhost::raster {

enum class Format { Svg, Png, Pdf };

// "svg", "png", "pdf" in any case, or a path whose extension is one of
// them ("out/x.PDF").  False for anything else.
bool FormatFromName(const char *nameOrPath, Format *format);
const char *FormatName(Format format); // "svg", "png", "pdf"

// A PNG of more pixels than this is refused before anything is allocated:
// 64 Mi pixels is 256 MiB of image (8192 x 8192).  No side may pass the
// 32767 pixels a cairo image can have.
constexpr uint64_t kMaxPixels = uint64_t(1) << 26;
constexpr uint32_t kMaxSide = 32767;

struct Options {
    // The size in pixels.  With neither, the picture's physical size (the
    // SVG gives it in mm) at `dpi`; with one, the other follows the
    // picture's aspect; with both, the picture is stretched to fill them.
    // A PDF page has the size these pixels have at `dpi`.
    uint32_t width = 0, height = 0;
    double dpi = 96;
    bool hasBackground = false; // without it: transparent PNG, white PDF
    uint32_t background = 0;    // 0xRRGGBBAA
    uint64_t maxPixels = kMaxPixels;
};

// "#RRGGBB", "#RRGGBBAA" or one of a few names (white, black, none,
// transparent, ...) to 0xRRGGBBAA.  False for anything else.
bool ParseColour(const char *text, uint32_t *rgba);

using WriteFn = bool (*)(void *ctx, const void *data, size_t size); // false: stop

// Whether PNG and PDF can be made here: librsvg is loaded when first asked
// for, and may be missing.  False with the reason in *error.
bool Available(std::string *error);

// Converts one complete SVG document to `format` (Svg copies it through)
// and writes the result through `write`.  On failure returns false with
// the reason in *error; part of the output may have been written.
bool Convert(const void *svg, size_t size, Format format, const Options &options, WriteFn write,
             void *ctx, std::string *error);

// A PNG drawn from a picture in pieces (SvgSink::DrawInPieces): complete
// SVG documents of one size, each drawn over those before on one image, so
// that only one piece's parse is held at a time.  A piece with `whitePage`
// has the white page put under what is drawn before it is drawn (once);
// the background goes under everything at the end.  A picture of one piece
// is drawn as Convert draws it.  Write writes the PNG after the last piece.
class PngPainter {
  public:
    PngPainter(const Options &options, WriteFn write, void *ctx);
    ~PngPainter();
    PngPainter(const PngPainter &) = delete;
    PngPainter &operator=(const PngPainter &) = delete;
    // False on an error (then and after): the reason is error().
    bool Draw(std::string_view svg, bool whitePage, bool last);
    bool Write();
    const std::string &error() const;
    bool writeFailed() const; // the error is the writer's

  private:
    struct Impl;
    std::unique_ptr<Impl> p_;
};

// An HTML element that shows a converted PNG or PDF on a page, its bytes
// inline as a data URI; `alt` is the text shown in its place.
std::string HtmlElement(Format format, const std::string &bytes, const std::string &alt);

} // namespace emfhost::raster
