// emfhost render: the picture as an SVG document, or with --html a page that
// shows it beside its decoded call trace.  The document is written also
// when the module stops on a damaged record: it holds what was drawn until
// then, and the error is reported as for every command.
#include <emfhost/svg_render.h>

#include "commands.h"

namespace emfhost::tool {

int RunRender(Context &c) {
    auto file = c.OpenInput();
    if (file == nullptr) return kExitCannotOpen;
    const Module *module = c.LoadModule();
    if (module == nullptr) return kExitCannotOpen;
    FILE *out = c.Output();
    if (out == nullptr) return kExitCannotOpen;

    svg::RenderOptions options;
    options.run = c.Run();
    options.trace = c.options.html;
    if (!c.options.html) options.out = out;
    const svg::RenderOutput r = svg::RenderFile(*module, *file, options);
    if (c.options.html) {
        std::string title = c.options.file;
        const size_t slash = title.find_last_of('/');
        if (slash != std::string::npos) title.erase(0, slash + 1);
        const std::string page = svg::HtmlPage(title, r);
        std::fwrite(page.data(), 1, page.size(), out);
    }
    if (!c.CloseOutput()) return kExitCannotOpen;
    return c.Report(r.run);
}

} // namespace emfhost::tool
