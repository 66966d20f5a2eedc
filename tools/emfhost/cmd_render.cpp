// emfhost render: the picture as an SVG document, a PNG or a PDF, or with
// --html a page that shows it beside its decoded call trace.  PNG and PDF
// are drawn from the same SVG (host/raster.cpp), PNG in pieces as it is
// made.  When the module stops on a
// damaged record the document holds what was drawn until then (closed and
// well-formed); it is kept with --keep-partial, and the error is reported
// as for every command.
#include <cerrno>

#include <emfhost/svg_render.h>

#include "commands.h"

namespace emfhost::tool {

namespace {

bool WriteFile(void *ctx, const void *data, size_t size) {
    return std::fwrite(data, 1, size, static_cast<FILE *>(ctx)) == size;
}

bool AppendString(void *ctx, const void *data, size_t size) {
    static_cast<std::string *>(ctx)->append(static_cast<const char *>(data), size);
    return true;
}

} // namespace

raster::Format RenderFormat(const Options &o) {
    if (o.formatGiven) return o.format;
    // Only an extension names the format: "-o png" is a file called png.
    const size_t slash = o.outPath.find_last_of('/');
    const size_t dot = o.outPath.find_last_of('.');
    raster::Format f;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
        raster::FormatFromName(o.outPath.c_str(), &f))
        return f;
    return raster::Format::Svg;
}

const char *FormatExtension(raster::Format f) {
    switch (f) {
    case raster::Format::Svg: return ".svg";
    case raster::Format::Png: return ".png";
    case raster::Format::Pdf: return ".pdf";
    }
    return ".svg";
}

int RunRender(Context &c) {
    FileObject *file = c.OpenInput();
    if (file == nullptr) return kExitCannotOpen;
    const Module *module = c.LoadModule();
    if (module == nullptr) return kExitCannotOpen;
    FILE *out = c.Output();
    if (out == nullptr) return c.outputStatus();

    const raster::Format format = RenderFormat(c.options);
    svg::RenderOptions options;
    options.run = c.Run();
    options.trace = c.options.html;
    if (format == raster::Format::Svg && !c.options.html) options.out = out;
    // A PNG is drawn piece by piece as the picture is made: its memory is
    // the image's and one piece's, whatever the size of the picture.
    std::string bytes;
    raster::PngPainter png(c.options.raster, c.options.html ? AppendString : WriteFile,
                           c.options.html ? static_cast<void *>(&bytes) : out);
    if (format == raster::Format::Png)
        options.piece = [&png](std::string_view doc, bool whitePage, bool last) {
            return png.Draw(doc, whitePage, last);
        };
    svg::RenderOutput r = svg::RenderFile(*module, *file, options);
    // A failed write of the document: the output is not kept.
    if (r.writeFailed && format == raster::Format::Svg) c.WriteFailed(r.writeErrno);
    if (r.stats.imagesOverBudget != 0)
        c.Error("warning: " + std::to_string(r.stats.imagesOverBudget) +
                " image(s) drawn as empty frames: their pixels pass what a file of this size may "
                "decode");

    std::string title = c.InputName();
    const size_t slash = title.find_last_of('/');
    if (slash != std::string::npos) title.erase(0, slash + 1);
    int status = kExitOk;
    if (format != raster::Format::Svg) {
        std::string error;
        bool ok;
        if (format == raster::Format::Png) {
            ok = png.Write();
            error = png.error();
        } else {
            ok = c.options.html ? raster::Convert(r.svg.data(), r.svg.size(), format,
                                                  c.options.raster, AppendString, &bytes, &error)
                                : raster::Convert(r.svg.data(), r.svg.size(), format,
                                                  c.options.raster, WriteFile, out, &error);
        }
        if (!ok) {
            c.Error(std::string("cannot make the ") + raster::FormatName(format) + ": " + error);
            if (std::ferror(out)) c.WriteFailed(EIO);
            status = std::ferror(out) ? kExitCannotOpen : kExitNoMemory;
        } else if (c.options.html) {
            r.svg = raster::HtmlElement(format, bytes, title);
        }
    }
    if (c.options.html && status == kExitOk) {
        const std::string page = svg::HtmlPage(title, r);
        std::fwrite(page.data(), 1, page.size(), out);
    }
    const int run = c.Report(r.run);
    return c.FinishOutput(run != kExitOk ? run : status);
}

} // namespace emfhost::tool
