// The command-line host's commands and what they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <emfhost/host.h>

namespace emfhost::tool {

// Exit status of every command.
enum Exit : int {
    kExitOk = 0,
    kExitUsage = 1,
    kExitCannotOpen = 2, // the input, the output or the filter module
    kExitNotEmf = 3,
    kExitAborted = 4,
    kExitNoMemory = 5,
};

// The options, parsed once for every command.
struct Options {
    uint32_t bufferKb = 0; // --buffer-kb N (option 112); 0 leaves it unset
    bool stopEveryRecord = false;
    bool html = false;   // render --html: the picture beside its call trace
    std::string outPath; // -o OUT; empty: standard output (with --jobs: a folder)
    std::string file;    // the input
    uint32_t jobs = 0;   // --jobs N: worker threads; 0 without --jobs
};

// What a command gets: its options and the streams.  The module is loaded
// on demand, so commands that fail early never pay for it.
class Context {
  public:
    explicit Context(const Options &o) : options(o) {}
    ~Context();
    const Options &options;

    // Prints "emfhost: <file>: <message>" on stderr.
    void Error(const std::string &message) const;
    const Module *LoadModule();                        // null (after an error line) on failure
    void ShareModule(const Module *m) { shared_ = m; } // LoadModule then returns m
    std::unique_ptr<FileObject> OpenInput();           // null (after an error line) on failure
    FILE *Output();                                    // null (after an error line) on failure
    bool CloseOutput(); // false (after an error line) on a write error
    RunOptions Run() const;
    // Reports a failed run on stderr and returns its exit status.
    int Report(const RunResult &r) const;

  private:
    std::unique_ptr<Module> module_;
    const Module *shared_ = nullptr;
    FILE *out_ = nullptr;
};

int RunTrace(Context &c);
int RunInfo(Context &c);
int RunRender(Context &c);

// --jobs: `run` once per file on o.jobs threads, each output named after its
// input with `ext` (".svg"), beside it or in the folder o.outPath.  Returns
// the status of the first file in `files` that failed, or 0.
int RunJobs(const Options &o, const std::vector<std::string> &files, int (*run)(Context &),
            const std::string &ext);
uint32_t AllCores(); // the cores this process may run on (--jobs 0)

} // namespace emfhost::tool
