// emfhost: the command-line host of the filter module.
//
//   emfhost trace [OPTIONS] FILE   one line per host call
//   emfhost info  [OPTIONS] FILE   what the header gives, records by type
//   emfhost render [OPTIONS] FILE  the picture as SVG (--html: page with the trace)
//
//   emfhost COMMAND --jobs N [OPTIONS] FILE...   many files on N threads
//
// Exit status: 0 ok, 1 usage, 2 cannot open (input, output or module),
// 3 not an EMF, 4 aborted, 5 out of memory.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commands.h"

namespace emfhost::tool {

namespace {

struct Command {
    const char *name;
    const char *summary;
    int (*run)(Context &); // one file: options.file to options.outPath
    const char *jobsExt;   // --jobs: extension of each output; null: no --jobs
};

// One line per command; later commands are added here.
const Command kCommands[] = {
    {"trace", "print one line per host call the module makes", RunTrace, ".trace"},
    {"info", "print the header (frame, resolution, object table) and records by type", RunInfo,
     nullptr},
    {"render", "draw the picture as SVG (--html: a page with the picture and its trace)", RunRender,
     ".svg"},
};

void Usage(FILE *to) {
    std::fprintf(to, "usage: emfhost COMMAND [OPTIONS] FILE\n"
                     "       emfhost COMMAND --jobs N [OPTIONS] FILE...\n\ncommands:\n");
    for (const Command &c : kCommands)
        std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
    std::fprintf(to, "\noptions:\n"
                     "  --buffer-kb N         input buffer size in KiB (host option 112)\n"
                     "  --stop-every-record   stop after every record break and resume\n"
                     "  --html                render: an HTML page with the picture and its trace\n"
                     "  -o OUT                write to OUT instead of standard output\n"
                     "  --jobs N              trace, render: many files on N threads (0: all\n"
                     "                        cores), each output beside its input or in the\n"
                     "                        folder -o OUT, named FILE.trace / FILE.svg\n"
                     "  -h, --help            this text\n"
                     "\nexit status: 0 ok, 1 usage, 2 cannot open, 3 not an EMF, 4 aborted,\n"
                     "5 out of memory\n");
}

int UsageError(const char *format, const char *arg) {
    std::fprintf(stderr, "emfhost: ");
    std::fprintf(stderr, format, arg);
    std::fprintf(stderr, "\nTry 'emfhost --help'.\n");
    return kExitUsage;
}

bool ParseKb(const char *text, uint32_t *out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // The module keeps the buffer's byte count in a signed 32-bit field.
    if (errno != 0 || *end != '\0' || v == 0 || v > (UINT32_MAX >> 11)) return false;
    *out = uint32_t(v);
    return true;
}

bool ParseJobs(const char *text, uint32_t *out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > 1024) return false;
    *out = v == 0 ? AllCores() : uint32_t(v);
    return true;
}

} // namespace

int Main(int argc, char **argv) {
    if (argc < 2) {
        Usage(stderr);
        return kExitUsage;
    }
    const char *name = argv[1];
    if (std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0 ||
        std::strcmp(name, "help") == 0) {
        Usage(stdout);
        return kExitOk;
    }
    const Command *command = nullptr;
    for (const Command &c : kCommands)
        if (std::strcmp(c.name, name) == 0) command = &c;
    if (command == nullptr) return UsageError("unknown command '%s'", name);

    Options o;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            Usage(stdout);
            return kExitOk;
        } else if (std::strcmp(a, "--buffer-kb") == 0) {
            if (!ParseKb(i + 1 < argc ? argv[++i] : nullptr, &o.bufferKb))
                return UsageError("--buffer-kb needs a size in KiB from 1 to 2097151%s", "");
        } else if (std::strncmp(a, "--buffer-kb=", 12) == 0) {
            if (!ParseKb(a + 12, &o.bufferKb))
                return UsageError("--buffer-kb needs a size in KiB from 1 to 2097151%s", "");
        } else if (std::strcmp(a, "--stop-every-record") == 0) {
            o.stopEveryRecord = true;
        } else if (std::strcmp(a, "--html") == 0) {
            o.html = true;
        } else if (std::strcmp(a, "--jobs") == 0 || std::strcmp(a, "-j") == 0) {
            if (!ParseJobs(i + 1 < argc ? argv[++i] : nullptr, &o.jobs))
                return UsageError("--jobs needs a number of threads from 0 to 1024%s", "");
        } else if (std::strncmp(a, "--jobs=", 7) == 0) {
            if (!ParseJobs(a + 7, &o.jobs))
                return UsageError("--jobs needs a number of threads from 0 to 1024%s", "");
        } else if (std::strcmp(a, "-o") == 0) {
            if (i + 1 >= argc) return UsageError("-o needs a file name%s", "");
            o.outPath = argv[++i];
        } else if (std::strcmp(a, "--") == 0) {
            files.insert(files.end(), argv + i + 1, argv + argc);
            break;
        } else if (a[0] == '-' && a[1] != '\0') {
            return UsageError("unknown option '%s'", a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return UsageError("%s: no input file", name);
    if (o.jobs != 0) {
        if (command->jobsExt == nullptr) return UsageError("%s does not take --jobs", name);
        return RunJobs(o, files, command->run, o.html ? ".html" : command->jobsExt);
    }
    if (files.size() > 1)
        return UsageError("one input file only ('%s' is extra; --jobs takes many)",
                          files[1].c_str());
    o.file = files[0];

    Context context(o);
    return command->run(context);
}

} // namespace emfhost::tool

int main(int argc, char **argv) { return emfhost::tool::Main(argc, argv); }
