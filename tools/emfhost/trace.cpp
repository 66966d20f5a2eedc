// emfhost trace: one line per host call, through the trace sink.
#include <emfhost/trace_sink.h>

#include "commands.h"

namespace emfhost::tool {

int RunTrace(Context &c) {
    FileObject *file = c.OpenInput();
    if (file == nullptr) return kExitCannotOpen;
    const Module *module = c.LoadModule();
    if (module == nullptr) return kExitCannotOpen;
    FILE *out = c.Output();
    if (out == nullptr) return c.outputStatus();

    RunResult r;
    {
        TraceSink sink(out);
        r = RunFile(*module, *file, sink, c.Run());
    } // the trace up to an abort is written before the error line
    return c.FinishOutput(c.Report(r));
}

} // namespace emfhost::tool
