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
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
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
    const char *jobsExt;   // batches: extension of each output; null: no batches
};

// One line per command; later commands are added here.
const Command kCommands[] = {
    {"trace", "print one line per host call the module makes", RunTrace, ".trace"},
    {"info", "print the header, the records by type and what the module will not draw", RunInfo,
     nullptr},
    {"render", "draw the picture as SVG, PNG or PDF (--html: a page with it and its trace)",
     RunRender, ".svg"},
};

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

// The first of --width, --height, --dpi and --background given, for the
// message when the output is SVG.
bool RasterOption(Options &o, const char *name) {
    if (o.rasterOption == nullptr) o.rasterOption = name;
    return true;
}

// Every option once: its spellings, its value, the commands that take it,
// its help and how it is stored.  The parser, the help of emfhost and of
// each command, and the refusal of an option a command does not take all
// come from this table.
struct OptionSpec {
    const char *name;     // --name
    char letter;          // -x, or 0
    const char *value;    // the value's name in the help ("N"); null: a flag
    const char *commands; // the commands that take it ("trace render"), "*": all
    const char *help;     // lines separated by '\n'
    // Stores the option; false for a value it does not take, which is then
    // a usage error saying `bad`.
    bool (*set)(Options &o, const char *value);
    const char *bad;
};

const OptionSpec kOptions[] = {
    {"output", 'o', "OUT", "*",
     "write to OUT, not standard output (\"-\"); in a batch\n"
     "the folder of the outputs (made when missing)",
     [](Options &o, const char *v) {
         o.outPath = v;
         return true;
     },
     nullptr},
    {"buffer-kb", 0, "N", "*", "input buffer size in KiB (host option 112)",
     [](Options &o, const char *v) { return ParseKb(v, &o.bufferKb); },
     "--buffer-kb needs a size in KiB from 1 to 2097151"},
    {"stop-every-record", 0, nullptr, "*", "stop after every record break and resume",
     [](Options &o, const char *) { return o.stopEveryRecord = true; }, nullptr},
    {"html", 0, nullptr, "render", "an HTML page with the picture and its trace",
     [](Options &o, const char *) { return o.html = true; }, nullptr},
    {"format", 0, "FORMAT", "render",
     "svg, png or pdf (default: the extension of -o OUT,\n"
     "else svg)",
     [](Options &o, const char *v) {
         return o.formatGiven =
                    raster::FormatFromName(v, &o.format) && std::strchr(v, '.') == nullptr;
     },
     "--format needs svg, png or pdf"},
    {"width", 0, "N", "render",
     "the width in pixels (PNG; a PDF page has the size\n"
     "of its pixels at --dpi); alone, the height follows\n"
     "the picture's aspect",
     [](Options &o, const char *v) {
         return ParseSide(v, &o.raster.width) && RasterOption(o, "--width");
     },
     "--width needs a number of pixels from 1 to 32767"},
    {"height", 0, "N", "render", "the height in pixels, as --width",
     [](Options &o, const char *v) {
         return ParseSide(v, &o.raster.height) && RasterOption(o, "--height");
     },
     "--height needs a number of pixels from 1 to 32767"},
    {"dpi", 0, "N", "render", "pixels per inch of the picture's physical size\n(default 96)",
     [](Options &o, const char *v) {
         return ParseDpi(v, &o.raster.dpi) && RasterOption(o, "--dpi");
     },
     "--dpi needs a resolution above 0 and up to 10000"},
    {"background", 0, "COLOUR", "render",
     "#RRGGBB, #RRGGBBAA, white, black, none...\n"
     "(default: transparent PNG, white PDF)",
     [](Options &o, const char *v) {
         return (o.raster.hasBackground = raster::ParseColour(v, &o.raster.background)) &&
                RasterOption(o, "--background");
     },
     "--background needs #RRGGBB, #RRGGBBAA or a colour name"},
    {"json", 0, nullptr, "info", "the whole report as one JSON object",
     [](Options &o, const char *) { return o.json = true; }, nullptr},
    {"keep-partial", 0, nullptr, "trace render",
     "keep the output of a conversion that stopped at a\n"
     "damaged record (without it, it is removed)",
     [](Options &o, const char *) { return o.keepPartial = true; }, nullptr},
    {"jobs", 'j', "N", "trace render",
     "a batch of many files on N threads (0: all cores),\n"
     "each output beside its input or in the folder -o OUT,\n"
     "named FILE.trace / FILE.svg / FILE.png / FILE.pdf\n"
     "/ FILE.html",
     [](Options &o, const char *v) { return o.batch = ParseJobs(v, &o.jobs); },
     "--jobs needs a number of threads from 0 to 1024"},
    {"recursive", 'r', nullptr, "trace render",
     "a batch: folder arguments are searched for *.emf\n"
     "(any case); outputs keep the folders below them",
     [](Options &o, const char *) { return o.batch = o.recursive = true; }, nullptr},
    {"files-from", 0, "FILE", "trace render",
     "a batch: also the files named in FILE, one a line\n"
     "(\"-\": standard input)",
     [](Options &o, const char *v) {
         o.filesFrom = v;
         return o.batch = *v != '\0';
     },
     "--files-from needs a file name"},
    {"null", '0', nullptr, "trace render", "--files-from: names end with NUL, not newline",
     [](Options &o, const char *) { return o.nulSeparated = true; }, nullptr},
    {"help", 'h', nullptr, "*", "this text", [](Options &o, const char *) { return o.help = true; },
     nullptr},
    {"version", 0, nullptr, "*", "the version of emfhost",
     [](Options &o, const char *) { return o.version = true; }, nullptr},
};

bool Takes(const OptionSpec &o, const char *command) {
    if (std::strcmp(o.commands, "*") == 0) return true;
    const size_t n = std::strlen(command);
    for (const char *p = o.commands; (p = std::strstr(p, command)) != nullptr; p += n)
        if ((p == o.commands || p[-1] == ' ') && (p[n] == '\0' || p[n] == ' ')) return true;
    return false;
}

// "  -j, --jobs N            text", continuation lines under the text.
void PrintOption(FILE *to, const OptionSpec &o) {
    std::string left = "  ";
    left += o.letter != 0 ? std::string("-") + o.letter + ", " : "    ";
    left += "--";
    left += o.name;
    if (o.value != nullptr) left += std::string(" ") + o.value;
    constexpr size_t kColumn = 26;
    const std::string indent(kColumn, ' ');
    std::fprintf(to, "%s", left.c_str());
    if (left.size() + 1 > kColumn)
        std::fprintf(to, "\n%s", indent.c_str());
    else
        std::fprintf(to, "%s", std::string(kColumn - left.size(), ' ').c_str());
    for (const char *c = o.help; *c != '\0'; ++c) {
        std::fputc(*c, to);
        if (*c == '\n') std::fputs(indent.c_str(), to);
    }
    std::fputc('\n', to);
}

void PrintExitStatus(FILE *to) {
    std::fprintf(to, "\nexit status: 0 ok, 1 usage, 2 cannot open, 3 not an EMF, 4 aborted,\n"
                     "5 out of memory\n");
}

void Usage(FILE *to) {
    std::fprintf(to, "usage: emfhost COMMAND [OPTIONS] FILE       (FILE \"-\": standard input)\n"
                     "       emfhost COMMAND --jobs N [OPTIONS] FILE...\n"
                     "       emfhost COMMAND -r [OPTIONS] FOLDER...\n"
                     "       emfhost [COMMAND] --help | --version\n\ncommands:\n");
    for (const Command &c : kCommands)
        std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
    // The options of every command first, then those of some, by the
    // commands that take them.
    std::vector<std::string> groups{"*"};
    for (const OptionSpec &o : kOptions)
        if (std::find(groups.begin(), groups.end(), o.commands) == groups.end())
            groups.push_back(o.commands);
    for (const std::string &g : groups) {
        // "trace info render" -> "options of trace, info and render"
        std::string title = g == "*" ? "options" : "options of ";
        for (size_t at = 0, n = 0; g != "*" && at < g.size(); ++n) {
            const size_t end = std::min(g.find(' ', at), g.size());
            if (n != 0) title += end == g.size() ? " and " : ", ";
            title += g.substr(at, end - at);
            at = end + 1;
        }
        std::fprintf(to, "\n%s:\n", title.c_str());
        for (const OptionSpec &o : kOptions)
            if (o.commands == g) PrintOption(to, o);
    }
    PrintExitStatus(to);
}

// emfhost COMMAND --help: that command's usage and options.
void CommandUsage(FILE *to, const Command &c) {
    std::fprintf(to, "usage: emfhost %s [OPTIONS] FILE\n", c.name);
    if (c.jobsExt != nullptr)
        std::fprintf(to,
                     "       emfhost %s --jobs N [OPTIONS] FILE...\n"
                     "       emfhost %s -r [OPTIONS] FOLDER...\n",
                     c.name, c.name);
    std::fprintf(to, "\n%s\n\noptions:\n", c.summary);
    for (const OptionSpec &o : kOptions)
        if (Takes(o, c.name)) PrintOption(to, o);
    PrintExitStatus(to);
}

int Version() {
    std::printf("emfhost %s (emffilter)\n", EMFHOST_VERSION);
    return kExitOk;
}

int UsageError(const std::string &message) {
    std::fprintf(stderr, "emfhost: %s\nTry 'emfhost --help'.\n", message.c_str());
    return kExitUsage;
}

std::string Spelling(const OptionSpec &o, bool letter) {
    return letter ? std::string("-") + o.letter : std::string("--") + o.name;
}

// Parses argv[first..] with getopt_long into *o and *files; an exit status
// other than -1 ends the run.
int ParseOptions(int argc, char **argv, const Command &command, Options *o,
                 std::vector<std::string> *files) {
    constexpr int kLongBase = 256;
    std::vector<option> longs;
    std::string shorts = ":"; // ':' for a missing value, so the message is ours
    for (size_t i = 0; i < std::size(kOptions); ++i) {
        const OptionSpec &s = kOptions[i];
        longs.push_back({s.name, s.value != nullptr ? required_argument : no_argument, nullptr,
                         kLongBase + int(i)});
        if (s.letter != 0)
            shorts += s.value != nullptr ? std::string{s.letter, ':'} : std::string{s.letter};
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    auto byCode = [&](int code, bool *letter) -> const OptionSpec * {
        *letter = code < kLongBase;
        if (!*letter) return &kOptions[code - kLongBase];
        for (const OptionSpec &s : kOptions)
            if (s.letter != 0 && s.letter == code) return &s;
        return nullptr;
    };

    opterr = 0;
    optind = 1;
    for (int code; (code = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1;) {
        bool letter = false;
        if (code == '?' || code == ':') {
            const OptionSpec *s = optopt != 0 ? byCode(optopt, &letter) : nullptr;
            if (s == nullptr)
                return UsageError("unknown option '" +
                                  (optopt != 0 && optopt < kLongBase
                                       ? std::string("-") + char(optopt)
                                       : std::string(argv[optind - 1])) +
                                  "'");
            if (code == ':') return UsageError(Spelling(*s, letter) + " needs a value");
            return UsageError(Spelling(*s, letter) + " takes no value");
        }
        const OptionSpec *s = byCode(code, &letter);
        if (!Takes(*s, command.name))
            return UsageError(std::string(command.name) + " does not take " + Spelling(*s, letter));
        if (!s->set(*o, optarg)) return UsageError(s->bad);
    }
    files->assign(argv + optind, argv + argc);
    return -1;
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
        if (argc > 2 && c == nullptr)
            return UsageError(std::string("unknown command '") + argv[2] + "'");
        if (c != nullptr)
            CommandUsage(stdout, *c);
        else
            Usage(stdout);
        return kExitOk;
    }
    const Command *command = find(name);
    if (command == nullptr) return UsageError(std::string("unknown command '") + name + "'");

    Options o;
    std::vector<std::string> args;
    // getopt_long sees the command as the program's name.
    if (int status = ParseOptions(argc - 1, argv + 1, *command, &o, &args); status >= 0)
        return status;
    if (o.help) {
        CommandUsage(stdout, *command);
        return kExitOk;
    }
    if (o.version) return Version();
    if (o.nulSeparated && o.filesFrom.empty()) return UsageError("-0 goes with --files-from");

    // In a batch -o is a folder: only --format names the format.
    const raster::Format format = o.batch ? o.format : RenderFormat(o);
    if (format == raster::Format::Svg && o.rasterOption != nullptr)
        return UsageError(std::string(o.rasterOption) +
                          " is for png and pdf output (see --format)");

    InstallSignalCleanup();
    if (o.batch) {
        if (o.jobs == 0) o.jobs = 1; // -r or --files-from alone: one file at a time
        std::vector<BatchFile> files;
        if (int status = GatherBatch(o, args, &files); status != kExitOk) return status;
        const char *ext = o.html                      ? ".html"
                          : command->run == RunRender ? FormatExtension(format)
                                                      : command->jobsExt;
        return RunJobs(o, files, command->run, ext);
    }
    if (args.empty()) return UsageError(std::string(name) + ": no input file");
    if (args.size() > 1)
        return UsageError("one input file only ('" + args[1] + "' is extra; --jobs takes many)");
    o.file = args[0];

    Context context(o);
    const int status = command->run(context);
    context.LeaveModuleLoaded();
    return status;
}

} // namespace emfhost::tool

int main(int argc, char **argv) { return emfhost::tool::Main(argc, argv); }
