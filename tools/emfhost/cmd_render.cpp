// emfhost render: the picture as an SVG document, or with --html a page that
// shows it beside its decoded call trace.  When the module stops on a
// damaged record the document holds what was drawn until then (closed and
// well-formed); it is kept with --keep-partial, and the error is reported
// as for every command.
#include <cerrno>

#include <emfhost/svg_render.h>

#include "commands.h"

namespace emfhost::tool {

int RunRender(Context &c) {
    FileObject *file = c.OpenInput();
    if (file == nullptr) return kExitCannotOpen;
    const Module *module = c.LoadModule();
    if (module == nullptr) return kExitCannotOpen;
    FILE *out = c.Output();
    if (out == nullptr) return c.outputStatus();

    svg::RenderOptions options;
    options.run = c.Run();
    options.trace = c.options.html;
    if (!c.options.html) options.out = out;
    const svg::RenderOutput r = svg::RenderFile(*module, *file, options);
    // A failed copy of the document's temporary file leaves the stream
    // itself without an error: mark it so the output is not kept.
    if (r.writeFailed) c.WriteFailed(errno);
    if (c.options.html) {
        std::string title = c.InputName();
        const size_t slash = title.find_last_of('/');
        if (slash != std::string::npos) title.erase(0, slash + 1);
        const std::string page = svg::HtmlPage(title, r);
        std::fwrite(page.data(), 1, page.size(), out);
    }
    return c.FinishOutput(c.Report(r.run));
}

} // namespace emfhost::tool
