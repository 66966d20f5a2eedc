// Rendering a whole file to SVG: RunFile drives the session, the SVG sink
// reads bitmaps through the module's sub-stream, and the HTML page shows the
// picture beside its decoded call trace.
#pragma once

#include <cstdint>
#include <string>

#include "emfhost/host.h"
#include "emfhost/svg_sink.h"

namespace emfhost::svg {

struct RenderOptions {
    RunOptions run;
    bool trace = false; // keep the call trace as well (for the page)
    // Without trace: write the document to `out` as it is made instead of
    // returning it in RenderOutput::svg (memory for one block of it).
    FILE *out = nullptr;
    size_t blockBytes = 0; // the body's block (0: the renderer's; tests lower it)
    // Without out: the picture handed over in pieces instead
    // (SvgSink::DrawInPieces); RenderOutput::svg stays empty, writeFailed
    // says that `piece` refused one.
    PieceFn piece;
};

struct RenderOutput {
    RunResult run;
    std::string svg; // always a complete document, also after an abort (empty when written to out)
    bool writeFailed = false; // writing to RenderOptions::out failed
    int writeErrno = 0;       // and why
    std::string trace;        // when RenderOptions::trace
    SvgStats stats;
};

RenderOutput RenderFile(const Module &module, FileObject &file, const RenderOptions &options);

// A self-contained page: the picture (inline SVG) beside the trace.
// `title` is shown as the heading (the file's name).
std::string HtmlPage(const std::string &title, const RenderOutput &out);

} // namespace emfhost::svg
