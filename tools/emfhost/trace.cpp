// emfhost trace: one line per host call, through the trace sink.
#include <emfhost/trace_sink.h>

#include "commands.h"

namespace emfhost::tool {

int RunTrace(Context &c) {
    auto file = c.OpenInput();
    if (file == nullptr) return kExitCannotOpen;
    const Module *module = c.LoadModule();
    if (module == nullptr) return kExitCannotOpen;
    FILE *out = c.Output();
    if (out == nullptr) return kExitCannotOpen;

    RunResult r;
    {
        TraceSink sink(out);
        r = RunFile(*module, *file, sink, c.Run());
    } // the trace up to an abort is written before the error line
    if (!c.CloseOutput()) return kExitCannotOpen;
    return c.Report(r);
}

} // namespace emfhost::tool
