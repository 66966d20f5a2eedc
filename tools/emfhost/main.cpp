// emfhost: the command-line host of the filter module.
//
//   emfhost trace [OPTIONS] FILE   one line per host call
//   emfhost info  [OPTIONS] FILE   what the header gives, records by type
//   emfhost render [OPTIONS] FILE  the picture as SVG, PNG or PDF (--html: page
//                                  with the trace)
//
//   emfhost COMMAND --jobs N [OPTIONS] FILE...   many files on N threads
//
//   emfhost [COMMAND] --help, emfhost --version
//
// Exit status: 0 ok, 1 usage, 2 cannot open (input, output or module),
// 3 not an EMF, 4 aborted, 5 out of memory.  Documented in docs/emfhost.1.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commands.h"

#ifndef EMFHOST_VERSION
#define EMFHOST_VERSION "unknown" // the build passes the project's version
#endif

namespace emfhost::tool {

namespace {

struct Command {
    const char *name;
    const char *summary;
    int (*run)(Context &); // one file: options.file to options.outPath
    const char *jobsExt;   // --jobs: extension of each output; null: no --jobs
};

// Every option with the commands that take it ("*": all), for the help of
// emfhost and of each command.
struct OptionHelp {
    const char *text;
    const char *commands;
};
const OptionHelp kOptionHelp[] = {
    {"  --buffer-kb N         input buffer size in KiB (host option 112)", "trace info render"},
    {"  --stop-every-record   stop after every record break and resume", "trace info render"},
    {"  --html                render: an HTML page with the picture and its trace", "render"},
    {"  --format FORMAT       render: svg, png or pdf (default: the extension of\n"
     "                        -o OUT, else svg)",
     "render"},
    {"  --width N, --height N render: the size in pixels (PNG; a PDF page has\n"
     "                        their size at --dpi); with one, the other follows\n"
     "                        the picture's aspect",
     "render"},
    {"  --dpi N               render: pixels per inch of the picture's physical\n"
     "                        size (default 96)",
     "render"},
    {"  --background COLOUR   render: #RRGGBB, #RRGGBBAA, white, black, none...\n"
     "                        (default: transparent PNG, white PDF)",
     "render"},
    {"  -o OUT                write to OUT instead of standard output", "*"},
    {"  --jobs N              trace, render: many files on N threads (0: all\n"
     "                        cores), each output beside its input or in the\n"
     "                        folder -o OUT, named FILE.trace / FILE.svg\n"
     "                        (FILE.png, FILE.pdf, FILE.html by format)",
     "trace render"},
    {"  -h, --help            this text", "*"},
};

// One line per command; later commands are added here.
const Command kCommands[] = {
    {"trace", "print one line per host call the module makes", RunTrace, ".trace"},
    {"info", "print the header (frame, resolution, object table) and records by type", RunInfo,
     nullptr},
    {"render", "draw the picture as SVG, PNG or PDF (--html: a page with it and its trace)",
     RunRender, ".svg"},
};

bool Takes(const OptionHelp &o, const char *command) {
    if (std::strcmp(o.commands, "*") == 0) return true;
    const size_t n = std::strlen(command);
    for (const char *p = o.commands; (p = std::strstr(p, command)) != nullptr; p += n)
        if ((p == o.commands || p[-1] == ' ') && (p[n] == '\0' || p[n] == ' ')) return true;
    return false;
}

void PrintExitStatus(FILE *to) {
    std::fprintf(to, "\nexit status: 0 ok, 1 usage, 2 cannot open, 3 not an EMF, 4 aborted,\n"
                     "5 out of memory\n");
}

void Usage(FILE *to) {
    std::fprintf(to, "usage: emfhost COMMAND [OPTIONS] FILE\n"
                     "       emfhost COMMAND --jobs N [OPTIONS] FILE...\n"
                     "       emfhost [COMMAND] --help | --version\n\ncommands:\n");
    for (const Command &c : kCommands)
        std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
    std::fprintf(to, "\noptions:\n");
    for (const OptionHelp &o : kOptionHelp)
        std::fprintf(to, "%s\n", o.text);
    std::fprintf(to, "  --version             the version of emfhost\n");
    PrintExitStatus(to);
}

// emfhost COMMAND --help: that command's usage and options.
void CommandUsage(FILE *to, const Command &c) {
    std::fprintf(to, "usage: emfhost %s [OPTIONS] FILE\n", c.name);
    if (c.jobsExt != nullptr)
        std::fprintf(to, "       emfhost %s --jobs N [OPTIONS] FILE...\n", c.name);
    std::fprintf(to, "\n%s\n\noptions:\n", c.summary);
    for (const OptionHelp &o : kOptionHelp)
        if (Takes(o, c.name)) std::fprintf(to, "%s\n", o.text);
    PrintExitStatus(to);
}

int Version() {
    std::printf("emfhost %s (emffilter)\n", EMFHOST_VERSION);
    return kExitOk;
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

bool ParseSide(const char *text, uint32_t *out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || v == 0 || v > raster::kMaxSide) return false;
    *out = uint32_t(v);
    return true;
}

bool ParseDpi(const char *text, double *out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (*end != '\0' || !(v > 0 && v <= 10000)) return false;
    *out = v;
    return true;
}

// The value of --NAME VALUE or --NAME=VALUE at argv[*i] (null when absent
// or when argv[*i] is another option); *i moves past what it takes.
bool TakeValue(const char *name, int argc, char **argv, int *i, const char **value) {
    const char *a = argv[*i];
    const size_t n = std::strlen(name);
    if (std::strncmp(a, name, n) != 0) return false;
    if (a[n] == '=') {
        *value = a + n + 1;
        return true;
    }
    if (a[n] != '\0') return false;
    *value = *i + 1 < argc ? argv[++*i] : nullptr;
    return true;
}

} // namespace

int Main(int argc, char **argv) {
    if (argc < 2) {
        Usage(stderr);
        return kExitUsage;
    }
    const char *name = argv[1];
    auto find = [](const char *n) -> const Command * {
        for (const Command &c : kCommands)
            if (std::strcmp(c.name, n) == 0) return &c;
        return nullptr;
    };
    if (std::strcmp(name, "--version") == 0) return Version();
    if (std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0 ||
        std::strcmp(name, "help") == 0) {
        // emfhost help COMMAND is emfhost COMMAND --help.
        const Command *c = argc > 2 ? find(argv[2]) : nullptr;
        if (argc > 2 && c == nullptr) return UsageError("unknown command '%s'", argv[2]);
        if (c != nullptr)
            CommandUsage(stdout, *c);
        else
            Usage(stdout);
        return kExitOk;
    }
    const Command *command = find(name);
    if (command == nullptr) return UsageError("unknown command '%s'", name);

    Options o;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const char *a = argv[i];
        const char *value = nullptr;
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            CommandUsage(stdout, *command);
            return kExitOk;
        } else if (std::strcmp(a, "--version") == 0) {
            return Version();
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
        } else if (TakeValue("--format", argc, argv, &i, &value)) {
            if (!raster::FormatFromName(value, &o.format) || std::strchr(value, '.') != nullptr)
                return UsageError("--format needs svg, png or pdf, not '%s'", value ? value : "");
            o.formatGiven = true;
        } else if (TakeValue("--width", argc, argv, &i, &value) ||
                   TakeValue("--height", argc, argv, &i, &value)) {
            const bool width = a[2] == 'w';
            if (!ParseSide(value, width ? &o.raster.width : &o.raster.height))
                return UsageError("%s needs a number of pixels from 1 to 32767",
                                  width ? "--width" : "--height");
            if (o.rasterOption == nullptr) o.rasterOption = width ? "--width" : "--height";
        } else if (TakeValue("--dpi", argc, argv, &i, &value)) {
            if (!ParseDpi(value, &o.raster.dpi))
                return UsageError("--dpi needs a resolution above 0 and up to 10000%s", "");
            if (o.rasterOption == nullptr) o.rasterOption = "--dpi";
        } else if (TakeValue("--background", argc, argv, &i, &value)) {
            if (!raster::ParseColour(value, &o.raster.background))
                return UsageError("--background needs #RRGGBB, #RRGGBBAA or a colour name, not "
                                  "'%s'",
                                  value ? value : "");
            o.raster.hasBackground = true;
            if (o.rasterOption == nullptr) o.rasterOption = "--background";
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
    if (command->run != RunRender && (o.formatGiven || o.rasterOption != nullptr))
        return UsageError("%s draws no picture: --format, --width, --height, --dpi and "
                          "--background are for render",
                          name);
    // With --jobs, -o is a folder: only --format names the format.
    const raster::Format format = o.jobs != 0 ? o.format : RenderFormat(o);
    if (format == raster::Format::Svg && o.rasterOption != nullptr)
        return UsageError("%s is for png and pdf output (see --format)", o.rasterOption);
    if (o.jobs != 0) {
        if (command->jobsExt == nullptr) return UsageError("%s does not take --jobs", name);
        const char *ext = o.html                      ? ".html"
                          : command->run == RunRender ? FormatExtension(format)
                                                      : command->jobsExt;
        return RunJobs(o, files, command->run, ext);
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
