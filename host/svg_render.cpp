// The render driver and the picture-and-trace page.
#include "emfhost/svg_render.h"

#include "emfhost/trace_sink.h"

namespace emfhost::svg {

// Runs one file through the SVG renderer and, on request, records its calls, then builds an HTML
// page that shows both side by side. RenderFile chooses the sinks and the way the SVG leaves: a
// trace rules out streaming, even when options.out is set, and a piece callback counts only when
// nothing is streamed. Finish must follow the run and precede the reading of the write state and
// counts, so that they cover the end of the document too. HtmlPage works from the resulting
// RenderOutput alone.
RenderOutput RenderFile(const Module &module, FileObject &file, const RenderOptions &options) {
    RenderOutput out;
    SvgSink svg;
    TraceSink trace(nullptr);
    const bool stream = options.out != nullptr && !options.trace;
    if (stream)
        svg.StreamTo(options.out);
    else if (options.piece)
        svg.DrawInPieces(options.piece);
    if (options.blockBytes != 0) svg.SetBlockBytes(options.blockBytes);
    TeeSink tee{&svg};
    if (options.trace) tee.Add(&trace);
    // Without a trace the renderer takes the calls itself, with no tee in between.
    Sink &sink = options.trace ? static_cast<Sink &>(tee) : static_cast<Sink &>(svg);
    out.run = RunFile(module, file, sink, options.run);
    out.svg = svg.Finish();
    out.writeFailed = svg.WriteFailed();
    out.writeErrno = svg.WriteErrno();
    out.stats = svg.stats();
    if (options.trace) out.trace = trace.text();
    return out;
}

namespace {

// Escapes what would otherwise be read as markup: a<b becomes a&lt;b. Other bytes pass unchanged,
// so the text has to be in UTF-8, which the page declares.
void AppendHtml(std::string &out, const std::string &text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

} // namespace

std::string HtmlPage(const std::string &title, const RenderOutput &out) {
    std::string svg = out.svg;
    // Inline SVG inside HTML takes no XML declaration.
    if (svg.compare(0, 5, "<?xml") == 0) {
        // The declaration goes with its closing mark; if that mark is not found, the text stays
        // whole.
        const size_t end = svg.find("?>");
        if (end != std::string::npos) svg.erase(0, end + 2);
    }
    std::string page;
    // An estimate only: a tenth more for the trace's escapes and 2048 for the page's own text. The
    // string still grows if this is too little.
    page.reserve(svg.size() + out.trace.size() * 11 / 10 + 2048);
    page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>";
    AppendHtml(page, title);
    page += "</title>\n<style>\n"
            "body{margin:0;font:14px sans-serif;display:flex;flex-direction:column;height:100vh}\n"
            "header{padding:6px 12px;background:#eee;border-bottom:1px solid #ccc}\n"
            "main{flex:1;display:flex;min-height:0}\n"
            "#picture{flex:1;overflow:auto;padding:12px;background:"
            "repeating-conic-gradient(#f4f4f4 0 25%,#fff 0 50%) 0 0/16px 16px}\n"
            "#picture svg{max-width:100%;height:auto;background:#fff;"
            "box-shadow:0 0 4px #999}\n"
            "#trace{flex:1;overflow:auto;margin:0;padding:12px;border-left:1px solid #ccc;"
            "font:12px monospace;white-space:pre}\n"
            "</style></head>\n<body>\n<header><b>";
    AppendHtml(page, title);
    page += "</b> &mdash; ";
    AppendHtml(page, out.run.Describe());
    page += "</header>\n<main>\n<div id=\"picture\">\n";
    // Goes in unescaped, since the browser has to read it as markup; title, run description and
    // trace are text and are escaped.
    page += svg;
    page += "</div>\n<pre id=\"trace\">";
    AppendHtml(page, out.trace);
    // The query matches elements inside defs as well, such as a hatch tile's rect, and blank trace
    // lines are not counted.
    page += "</pre>\n</main>\n"
            // What the page shows, for checks in a browser: the number of
            // drawn elements and trace lines, and the picture's size.
            "<script>\n"
            "window.addEventListener('load',function(){\n"
            " var s=document.querySelector('#picture svg');\n"
            " var n=s?s.querySelectorAll('path,rect,text,use,image').length:0;\n"
            " var b=s?s.getBoundingClientRect():{width:0,height:0};\n"
            " var t=document.getElementById('trace').textContent.split('\\n').filter(Boolean);\n"
            " document.body.setAttribute('data-rendered','elements='+n+' lines='+t.length+"
            "' width='+Math.round(b.width)+' height='+Math.round(b.height));\n"
            "});\n"
            "</script>\n</body></html>\n";
    return page;
}

} // namespace emfhost::svg
