// PNG and PDF through librsvg and cairo.  librsvg parses the renderer's
// SVG once and draws it on a cairo surface: an image surface for PNG, a
// PDF surface for PDF, where paths stay paths and text stays text.  The
// document is read from memory with no base location, so it cannot make
// librsvg load anything from outside it.
#include "emfhost/raster.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace emfhost::raster {

namespace {

constexpr const char *kLibrary = "librsvg-2.so.2";

// The libraries are loaded on first use, not linked: the tool starts once
// per file in batch jobs, and the forty-odd libraries librsvg brings would
// cost every start, SVG or trace, more than the conversion of a small file.
// librsvg's dependencies (GLib, cairo) are found through its own handle.
// Loaded once per process and never unloaded (GLib cannot be).
#define EMF_RASTER_FUNCTIONS(X)                                                                    \
    X(rsvg_handle_new_from_stream_sync)                                                            \
    X(rsvg_handle_set_dpi)                                                                         \
    X(rsvg_handle_get_intrinsic_size_in_pixels)                                                    \
    X(rsvg_handle_get_intrinsic_dimensions)                                                        \
    X(rsvg_handle_render_document)                                                                 \
    X(g_memory_input_stream_new_from_data)                                                         \
    X(g_object_unref)                                                                              \
    X(g_error_free)                                                                                \
    X(cairo_create)                                                                                \
    X(cairo_destroy)                                                                               \
    X(cairo_status)                                                                                \
    X(cairo_status_to_string)                                                                      \
    X(cairo_set_source_rgba)                                                                       \
    X(cairo_set_operator)                                                                          \
    X(cairo_scale)                                                                                 \
    X(cairo_paint)                                                                                 \
    X(cairo_image_surface_create)                                                                  \
    X(cairo_surface_status)                                                                        \
    X(cairo_surface_destroy)                                                                       \
    X(cairo_surface_finish)                                                                        \
    X(cairo_surface_write_to_png_stream)                                                           \
    X(cairo_surface_set_fallback_resolution)                                                       \
    X(cairo_pdf_surface_create_for_stream)                                                         \
    X(cairo_pdf_surface_set_metadata)

struct Api {
#define EMF_RASTER_POINTER(name) decltype(&::name) name = nullptr;
    EMF_RASTER_FUNCTIONS(EMF_RASTER_POINTER)
#undef EMF_RASTER_POINTER
    std::string error; // why they could not be loaded; empty when they were
};

Api Load() {
    Api api;
    void *h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char *why = dlerror();
        api.error = std::string("PNG and PDF need librsvg: ") + (why != nullptr ? why : kLibrary);
        return api;
    }
#define EMF_RASTER_LOOKUP(name)                                                                    \
    if (api.error.empty() &&                                                                       \
        (api.name = reinterpret_cast<decltype(&::name)>(dlsym(h, #name))) == nullptr)              \
        api.error = std::string(kLibrary) + " has no " #name;
    EMF_RASTER_FUNCTIONS(EMF_RASTER_LOOKUP)
#undef EMF_RASTER_LOOKUP
    return api;
}

const Api &Lib() {
    static const Api api = Load();
    return api;
}

// PDF readers commonly refuse pages larger than 200 in (14400 pt) a side.
constexpr double kMaxPdfPoints = 14400;
// What cairo rasterises in a PDF (where PDF has no equivalent) is drawn at
// this resolution, less where the whole page would pass the pixel limit.
constexpr double kPdfFallbackDpi = 300;

struct Sink {
    WriteFn write;
    void *ctx;
    bool failed = false;
};

cairo_status_t WriteToSink(void *closure, const unsigned char *data, unsigned int length) {
    auto *s = static_cast<Sink *>(closure);
    if (s->failed || !s->write(s->ctx, data, length)) {
        s->failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

// Owners of the GLib and cairo objects, so every return path frees them.
struct HandleRef {
    RsvgHandle *p = nullptr;
    ~HandleRef() {
        if (p != nullptr) Lib().g_object_unref(p);
    }
};
struct SurfaceRef {
    cairo_surface_t *p = nullptr;
    ~SurfaceRef() {
        if (p != nullptr) Lib().cairo_surface_destroy(p);
    }
};
struct ContextRef {
    cairo_t *p = nullptr;
    ~ContextRef() {
        if (p != nullptr) Lib().cairo_destroy(p);
    }
};

std::string TakeError(GError *e, const char *what) {
    std::string s = what;
    if (e != nullptr) {
        s += ": ";
        s += e->message;
        Lib().g_error_free(e);
    }
    return s;
}

// The picture's size in pixels at the handle's resolution: its width and
// height when they are absolute lengths (the renderer gives mm), else its
// viewBox in user units.
bool NaturalSize(RsvgHandle *h, double *w, double *hgt) {
    if (Lib().rsvg_handle_get_intrinsic_size_in_pixels(h, w, hgt)) return *w > 0 && *hgt > 0;
    gboolean hasW, hasH, hasBox;
    RsvgLength lw, lh;
    RsvgRectangle box;
    Lib().rsvg_handle_get_intrinsic_dimensions(h, &hasW, &lw, &hasH, &lh, &hasBox, &box);
    if (!hasBox) return false;
    *w = box.width;
    *hgt = box.height;
    return std::isfinite(*w) && std::isfinite(*hgt) && *w > 0 && *hgt > 0;
}

// The requested size: one given side sets the scale, none keeps the
// natural size.
void OutputSize(const Options &o, double nw, double nh, double *w, double *h) {
    if (o.width != 0 && o.height != 0) {
        *w = o.width;
        *h = o.height;
    } else if (o.width != 0) {
        *w = o.width;
        *h = o.width * nh / nw;
    } else if (o.height != 0) {
        *h = o.height;
        *w = o.height * nw / nh;
    } else {
        *w = nw;
        *h = nh;
    }
}

void SetSource(cairo_t *cr, uint32_t rgba) {
    Lib().cairo_set_source_rgba(cr, (rgba >> 24) / 255.0, (rgba >> 16 & 0xFF) / 255.0,
                                (rgba >> 8 & 0xFF) / 255.0, (rgba & 0xFF) / 255.0);
}

std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// Paints the whole surface in one colour, over what is there or under it.
bool Paint(cairo_surface_t *surface, uint32_t rgba, bool under, std::string *error) {
    ContextRef cr{Lib().cairo_create(surface)};
    if (under) Lib().cairo_set_operator(cr.p, CAIRO_OPERATOR_DEST_OVER);
    SetSource(cr.p, rgba);
    Lib().cairo_paint(cr.p);
    if (Lib().cairo_status(cr.p) == CAIRO_STATUS_SUCCESS) return true;
    *error = std::string("cannot draw: ") + Lib().cairo_status_to_string(Lib().cairo_status(cr.p));
    return false;
}

bool DrawDocument(RsvgHandle *h, cairo_surface_t *surface, double w, double hgt, bool paint,
                  uint32_t background, std::string *error) {
    if (paint && !Paint(surface, background, false, error)) return false;
    ContextRef cr{Lib().cairo_create(surface)};
    if (Lib().cairo_status(cr.p) != CAIRO_STATUS_SUCCESS) {
        *error =
            std::string("cannot draw: ") + Lib().cairo_status_to_string(Lib().cairo_status(cr.p));
        return false;
    }
    // The picture fills the box whatever its shape.  Where pixels are
    // square the document keeps its viewBox's shape, which would leave a
    // box of another shape partly empty: librsvg draws on a viewport of
    // the viewBox's own size, one unit to the unit, and cairo stretches
    // that to the box.
    RsvgRectangle viewport{0, 0, w, hgt};
    gboolean hasW, hasH, hasBox;
    RsvgLength lw, lh;
    RsvgRectangle box;
    Lib().rsvg_handle_get_intrinsic_dimensions(h, &hasW, &lw, &hasH, &lh, &hasBox, &box);
    if (hasBox && std::isfinite(box.width) && std::isfinite(box.height) && box.width > 0 &&
        box.height > 0) {
        Lib().cairo_scale(cr.p, w / box.width, hgt / box.height);
        viewport.width = box.width;
        viewport.height = box.height;
    }
    GError *e = nullptr;
    if (!Lib().rsvg_handle_render_document(h, cr.p, &viewport, &e)) {
        *error = TakeError(e, "cannot draw the picture");
        return false;
    }
    if (Lib().cairo_status(cr.p) != CAIRO_STATUS_SUCCESS) {
        *error =
            std::string("cannot draw: ") + Lib().cairo_status_to_string(Lib().cairo_status(cr.p));
        return false;
    }
    return true;
}

// The image a PNG of the picture is drawn on (transparent black).
bool MakeImage(const Options &o, double nw, double nh, SurfaceRef *surface, int *w, int *hgt,
               std::string *error) {
    double fw, fh;
    OutputSize(o, nw, nh, &fw, &fh);
    fw = std::max(1.0, std::round(fw));
    fh = std::max(1.0, std::round(fh));
    if (!(fw <= kMaxSide && fh <= kMaxSide && fw * fh <= double(o.maxPixels))) {
        *error = "a picture of " + Number(fw) + " x " + Number(fh) +
                 " pixels is larger than the limit (" + std::to_string(o.maxPixels) + " pixels, " +
                 std::to_string(kMaxSide) + " a side); ask for a smaller size";
        return false;
    }
    *w = int(fw);
    *hgt = int(fh);
    surface->p = Lib().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, *w, *hgt);
    if (Lib().cairo_surface_status(surface->p) != CAIRO_STATUS_SUCCESS) {
        *error = std::string("cannot make the image: ") +
                 Lib().cairo_status_to_string(Lib().cairo_surface_status(surface->p));
        return false;
    }
    return true;
}

bool WritePng(cairo_surface_t *surface, Sink &sink, std::string *error) {
    const cairo_status_t st = Lib().cairo_surface_write_to_png_stream(surface, WriteToSink, &sink);
    if (st != CAIRO_STATUS_SUCCESS) {
        *error = sink.failed
                     ? "write error"
                     : std::string("cannot write the PNG: ") + Lib().cairo_status_to_string(st);
        return false;
    }
    return true;
}

// A handle on one document at the options' resolution, and its size.
bool Open(const void *svg, size_t size, const Options &options, HandleRef *h, double *nw,
          double *nh, std::string *error) {
    if (const std::string &why = Lib().error; !why.empty()) {
        *error = why;
        return false;
    }
    if (!(options.dpi > 0 && options.dpi <= 1e6)) {
        *error = "the resolution must be a positive number of dots per inch";
        return false;
    }
    GInputStream *stream = Lib().g_memory_input_stream_new_from_data(svg, gssize(size), nullptr);
    GError *e = nullptr;
    // The document is this host's own, as large as its input allows: the
    // XML parser's limits for ordinary documents (10 MB text nodes, which
    // one embedded bitmap can pass) do not fit it.
    h->p = Lib().rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAG_UNLIMITED,
                                                  nullptr, &e);
    Lib().g_object_unref(stream);
    if (h->p == nullptr) {
        *error = TakeError(e, "cannot read the picture");
        return false;
    }
    Lib().rsvg_handle_set_dpi(h->p, options.dpi);
    if (!NaturalSize(h->p, nw, nh)) {
        *error = "the picture has no size";
        return false;
    }
    return true;
}

bool WritePdf(RsvgHandle *h, const Options &o, double nw, double nh, Sink &sink,
              std::string *error) {
    double w, hgt;
    OutputSize(o, nw, nh, &w, &hgt);
    w *= 72 / o.dpi; // pixels at dpi to points
    hgt *= 72 / o.dpi;
    if (!(w <= kMaxPdfPoints && hgt <= kMaxPdfPoints)) {
        *error = "a page of " + Number(w) + " x " + Number(hgt) + " pt is larger than the " +
                 Number(kMaxPdfPoints) + " pt a side PDF readers take; ask for a smaller size";
        return false;
    }
    SurfaceRef surface{Lib().cairo_pdf_surface_create_for_stream(WriteToSink, &sink, w, hgt)};
    if (Lib().cairo_surface_status(surface.p) != CAIRO_STATUS_SUCCESS) {
        *error = std::string("cannot make the PDF: ") +
                 Lib().cairo_status_to_string(Lib().cairo_surface_status(surface.p));
        return false;
    }
    const double areaIn2 = (w / 72) * (hgt / 72);
    const double fallback =
        std::clamp(std::sqrt(double(o.maxPixels) / areaIn2), 1.0, kPdfFallbackDpi);
    Lib().cairo_surface_set_fallback_resolution(surface.p, fallback, fallback);
    Lib().cairo_pdf_surface_set_metadata(surface.p, CAIRO_PDF_METADATA_CREATOR, "emffilter");
    // Default white: a PDF page is paper.
    const uint32_t background = o.hasBackground ? o.background : 0xFFFFFFFFu;
    if (!DrawDocument(h, surface.p, w, hgt, (background & 0xFF) != 0, background, error))
        return false;
    Lib().cairo_surface_finish(surface.p);
    const cairo_status_t st = Lib().cairo_surface_status(surface.p);
    if (st != CAIRO_STATUS_SUCCESS) {
        *error = sink.failed
                     ? "write error"
                     : std::string("cannot write the PDF: ") + Lib().cairo_status_to_string(st);
        return false;
    }
    return true;
}

} // namespace

bool FormatFromName(const char *nameOrPath, Format *format) {
    if (nameOrPath == nullptr) return false;
    const char *base = std::strrchr(nameOrPath, '/');
    const char *dot = std::strrchr(base != nullptr ? base : nameOrPath, '.');
    const char *name = dot != nullptr ? dot + 1 : base == nullptr ? nameOrPath : nullptr;
    if (name == nullptr) return false;
    static const struct {
        const char *name;
        Format format;
    } kNames[] = {{"svg", Format::Svg}, {"png", Format::Png}, {"pdf", Format::Pdf}};
    for (const auto &n : kNames)
        if (strcasecmp(name, n.name) == 0) {
            *format = n.format;
            return true;
        }
    return false;
}

const char *FormatName(Format format) {
    switch (format) {
    case Format::Svg: return "svg";
    case Format::Png: return "png";
    case Format::Pdf: return "pdf";
    }
    return "svg";
}

bool ParseColour(const char *text, uint32_t *rgba) {
    if (text == nullptr) return false;
    static const struct {
        const char *name;
        uint32_t rgba;
    } kNames[] = {
        {"none", 0x00000000},  {"transparent", 0x00000000}, {"white", 0xFFFFFFFF},
        {"black", 0x000000FF}, {"gray", 0x808080FF},        {"grey", 0x808080FF},
        {"red", 0xFF0000FF},   {"green", 0x008000FF},       {"blue", 0x0000FFFF},
    };
    for (const auto &n : kNames)
        if (strcasecmp(text, n.name) == 0) {
            *rgba = n.rgba;
            return true;
        }
    if (text[0] != '#') return false;
    const size_t n = std::strlen(text + 1);
    if (n != 6 && n != 8) return false;
    uint32_t v = 0;
    for (const char *p = text + 1; *p != '\0'; ++p) {
        const char c = *p;
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    *rgba = n == 6 ? v << 8 | 0xFF : v;
    return true;
}

bool Available(std::string *error) {
    const Api &api = Lib();
    if (!api.error.empty() && error != nullptr) *error = api.error;
    return api.error.empty();
}

bool Convert(const void *svg, size_t size, Format format, const Options &options, WriteFn write,
             void *ctx, std::string *error) {
    if (format == Format::Svg) {
        if (write(ctx, svg, size)) return true;
        *error = "write error";
        return false;
    }
    if (format == Format::Png) {
        PngPainter png(options, write, ctx);
        if (png.Draw({static_cast<const char *>(svg), size}, false, true) && png.Write())
            return true;
        *error = png.error();
        return false;
    }
    Sink sink{write, ctx};
    HandleRef h;
    double nw, nh;
    return Open(svg, size, options, &h, &nw, &nh, error) &&
           WritePdf(h.p, options, nw, nh, sink, error);
}

struct PngPainter::Impl {
    Options options;
    Sink sink;
    SurfaceRef surface;
    int width = 0, height = 0;
    bool first = true, alone = false, whiteUnder = false, failed = false;
    std::string error;
};

PngPainter::PngPainter(const Options &options, WriteFn write, void *ctx)
    : p_(std::make_unique<Impl>()) {
    p_->options = options;
    p_->sink = Sink{write, ctx};
}

PngPainter::~PngPainter() = default;

const std::string &PngPainter::error() const { return p_->error; }
bool PngPainter::writeFailed() const { return p_->sink.failed; }

bool PngPainter::Draw(std::string_view svg, bool whitePage, bool last) {
    Impl &p = *p_;
    if (p.failed) return false;
    p.failed = true; // until this piece is drawn
    HandleRef h;
    double nw, nh;
    if (!Open(svg.data(), svg.size(), p.options, &h, &nw, &nh, &p.error)) return false;
    if (p.first && !MakeImage(p.options, nw, nh, &p.surface, &p.width, &p.height, &p.error))
        return false;
    // A new image is transparent black.  The picture alone paints its
    // background first, as it always did; in pieces the background goes
    // under everything at the end, as the white page goes under what is
    // drawn when a piece needs it (over other pixels they compose alike).
    const Options &o = p.options;
    p.alone = p.first && last;
    p.first = false;
    if (whitePage && !p.whiteUnder) {
        if (!Paint(p.surface.p, 0xFFFFFFFFu, true, &p.error)) return false;
        p.whiteUnder = true;
    }
    const bool background = o.hasBackground && (o.background & 0xFF) != 0;
    if (!DrawDocument(h.p, p.surface.p, p.width, p.height, p.alone && background, o.background,
                      &p.error))
        return false;
    p.failed = false;
    return true;
}

bool PngPainter::Write() {
    Impl &p = *p_;
    if (p.failed) return false;
    if (p.surface.p == nullptr) {
        p.error = "nothing was drawn";
        return false;
    }
    p.failed = true;
    const Options &o = p.options;
    if (!p.alone && o.hasBackground && (o.background & 0xFF) != 0 &&
        !Paint(p.surface.p, o.background, true, &p.error))
        return false;
    if (!WritePng(p.surface.p, p.sink, &p.error)) return false;
    p.failed = false;
    return true;
}

std::string HtmlElement(Format format, const std::string &bytes, const std::string &alt) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string escaped;
    for (char c : alt) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    const bool pdf = format == Format::Pdf;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + escaped.size() + 160);
    out +=
        pdf ? "<object type=\"application/pdf\" style=\"width:100%;height:100%;min-height:480px\" "
              "data=\"data:application/pdf;base64,"
            : "<img src=\"data:image/png;base64,";
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += kDigits[v >> 18];
        out += kDigits[v >> 12 & 63];
        out += kDigits[v >> 6 & 63];
        out += kDigits[v & 63];
    }
    if (const size_t rest = bytes.size() - i; rest != 0) {
        const uint32_t v = uint32_t(p[i]) << 16 | (rest == 2 ? uint32_t(p[i + 1]) << 8 : 0);
        out += kDigits[v >> 18];
        out += kDigits[v >> 12 & 63];
        out += rest == 2 ? kDigits[v >> 6 & 63] : '=';
        out += '=';
    }
    if (pdf)
        out += "\">" + escaped + "</object>\n";
    else
        out += "\" alt=\"" + escaped + "\">\n";
    return out;
}

} // namespace emfhost::raster

#if defined(__SANITIZE_ADDRESS__)
// The font configuration fontconfig builds for the first text drawn lives
// as long as the process, held where LeakSanitizer does not look.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
