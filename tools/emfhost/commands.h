// The command-line host's commands and what they share.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <emfhost/host.h>
#include <emfhost/raster.h>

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
constexpr int kExitStatuses = 6;

// The options, parsed once for every command (the table in main.cpp says
// which command takes which).
struct Options {
    uint32_t bufferKb = 0; // --buffer-kb N (option 112); 0 leaves it unset
    bool stopEveryRecord = false;
    bool html = false;         // render --html: the picture beside its call trace
    bool json = false;         // info --json
    bool keepPartial = false;  // --keep-partial: keep what an aborted conversion wrote
    std::string outPath;       // -o OUT; empty or "-": standard output (in a batch: a folder)
    std::string file;          // the input; "-": standard input
    uint32_t jobs = 0;         // --jobs N: worker threads; 0 without --jobs
    bool batch = false;        // --jobs, -r or --files-from: many files, one output each
    bool recursive = false;    // -r: folders are searched for *.emf
    std::string filesFrom;     // --files-from FILE ("-": standard input)
    bool nulSeparated = false; // -0: the list is NUL-separated
    bool help = false, version = false;
    // render: --format, else the extension of -o, else SVG.
    raster::Format format = raster::Format::Svg;
    bool formatGiven = false;           // --format
    raster::Options raster;             // --width, --height, --dpi, --background
    const char *rasterOption = nullptr; // the first of those given, for errors
};

// render: the format the options ask for.
raster::Format RenderFormat(const Options &o);
const char *FormatExtension(raster::Format f); // ".svg", ".png", ".pdf"

// Output to the standard output is streamed; output to a file goes to a
// temporary file in the same folder that becomes the output only when the
// command succeeded (output.cpp).
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile(); // discards what is not committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Opens `path` ("" or "-": standard output).  Returns null and sets
    // *error (errno text) on failure.
    FILE *Open(const std::string &path, std::string *error);
    // Flushes and closes; with `keep`, the output replaces `path`, without it
    // the temporary file is removed.  False when writing failed (*error is
    // the reason, "" when unknown), in which case nothing replaces `path`.
    bool Close(bool keep, std::string *error);
    uint64_t written() const { return written_; } // bytes, after a kept Close
    // A write that did not go through the stream failed (with errno `err`):
    // Close then fails.
    void Fail(int err) {
        failed_ = true;
        if (err_ == 0) err_ = err;
    }

  private:
    FILE *f_ = nullptr;
    int fd_ = -1;      // the temporary file, under f_
    int dirFd_ = -1;   // the folder of the output and its temporary file
    int tmpSlot_ = -1; // the temporary file's entry for the signal handlers
    std::string name_; // the output's name in that folder
    uint64_t written_ = 0;
    bool failed_ = false;
    int err_ = 0;
};

// Removes every temporary output and re-raises on SIGINT, SIGTERM, SIGHUP
// and SIGXFSZ (those not ignored at start).  Called once, before any output.
void InstallSignalCleanup();

// The input, opened once: the path or standard input.
struct Input {
    std::unique_ptr<FileObject> file;
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false; // device and inode name a regular file
};
// Opens `path` ("-": standard input, read into memory or an unnamed
// temporary file).  Returns false and sets *error on failure.
bool OpenInputFile(const std::string &path, Input *in, std::string *error);

// What a command gets: its options and the streams.  The module is loaded
// on demand, so commands that fail early never pay for it.
class Context {
  public:
    explicit Context(const Options &o) : options(o) {}
    const Options &options;

    // The input's name in messages ("standard input" for "-").
    std::string InputName() const;
    // Prints "emfhost: <file>: <message>" on stderr.
    void Error(const std::string &message) const;
    const Module *LoadModule();                        // null (after an error line) on failure
    void ShareModule(const Module *m) { shared_ = m; } // LoadModule then returns m
    // The process ends with the command: the module it loaded stays mapped
    // until the exit, which unmaps it at no cost, rather than being unloaded
    // piece by piece first.
    void LeaveModuleLoaded() {
        if (module_ != nullptr) module_->handle = nullptr;
    }
    FileObject *OpenInput(); // null (after an error line) on failure; the context owns it
    // Null (after an error line) on failure; outputStatus() then tells the
    // exit status (1 for an output that is the input, 2 when it cannot be
    // opened).
    FILE *Output();
    int outputStatus() const { return outputStatus_; }
    // Ends the output for a command that ends with `status`: a file output
    // is kept when the status is 0 (or 4 with --keep-partial) and removed
    // otherwise.  Returns `status`, or 2 after a write error.
    int FinishOutput(int status);
    uint64_t written() const { return output_.written(); }
    void WriteFailed(int err) { output_.Fail(err); }
    RunOptions Run() const;
    // Reports a failed run on stderr and returns its exit status.
    int Report(const RunResult &r) const;

  private:
    std::unique_ptr<Module> module_;
    const Module *shared_ = nullptr;
    Input input_;
    OutputFile output_;
    FILE *out_ = nullptr; // open
    int outputStatus_ = kExitCannotOpen;
};

int RunTrace(Context &c);
int RunInfo(Context &c);
int RunRender(Context &c);

// One input of a batch and where its output goes below the output folder
// (or beside the input): `subfolder` is the folder it was found in below
// a folder argument, "" for a file named as an argument.
struct BatchFile {
    std::string path;
    std::string subfolder;
};
// The inputs of a batch: the file arguments, the files listed by
// --files-from and, with -r, every *.emf below each folder argument.
// Returns an exit status (0, or the error already printed).
int GatherBatch(const Options &o, const std::vector<std::string> &args,
                std::vector<BatchFile> *files);

// A batch: `run` once per file on o.jobs threads, each output named after
// its input with `ext` (".svg"), beside it or in the folder o.outPath.
// Prints one summary line on stderr and returns the status of the first
// file in `files` that failed, or 0.
int RunJobs(const Options &o, const std::vector<BatchFile> &files, int (*run)(Context &),
            const std::string &ext);
uint32_t AllCores(); // the cores this process may run on (--jobs 0)

// What is wrong with a file that is not an EMF, or one cut short, in words
// (diagnose.cpp).
// "not an EMF file (it looks like a PNG image)"; without a known
// signature "not an EMF file (<fallback>)".
std::string NotEmfMessage(const FileObject &file, const std::string &fallback);
// "truncated: 2,000 of 46,916 bytes" when the file is shorter than its
// header says, or "".
std::string TruncationMessage(const FileObject &file);
// 46916 -> "46,916".
std::string Grouped(uint64_t n);

} // namespace emfhost::tool
