// emfhost: the command-line host of the filter module.
//
//   emfhost trace [OPTIONS] FILE   one line per host call
//   emfhost info  [OPTIONS] FILE   what the header gives, records by type
//
// Exit status: 0 ok, 1 usage, 2 cannot open (input, output or module),
// 3 not an EMF, 4 aborted, 5 out of memory.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "commands.h"

namespace emfhost::tool {

namespace {

struct Command {
    const char *name;
    const char *summary;
    int (*run)(Context &);
};

// One line per command; later commands are added here.
const Command kCommands[] = {
    {"trace", "print one line per host call the module makes", RunTrace},
    {"info", "print the header (frame, resolution, object table) and records by type", RunInfo},
};

void Usage(FILE *to) {
    std::fprintf(to, "usage: emfhost COMMAND [OPTIONS] FILE\n\ncommands:\n");
    for (const Command &c : kCommands)
        std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
    std::fprintf(to, "\noptions:\n"
                     "  --buffer-kb N         input buffer size in KiB (host option 112)\n"
                     "  --stop-every-record   stop after every record break and resume\n"
                     "  -o OUT                write to OUT instead of standard output\n"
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
    bool haveFile = false;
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
        } else if (std::strcmp(a, "-o") == 0) {
            if (i + 1 >= argc) return UsageError("-o needs a file name%s", "");
            o.outPath = argv[++i];
        } else if (std::strcmp(a, "--") == 0 && i + 1 < argc && !haveFile) {
            o.file = argv[++i];
            haveFile = true;
        } else if (a[0] == '-' && a[1] != '\0') {
            return UsageError("unknown option '%s'", a);
        } else if (haveFile) {
            return UsageError("one input file only ('%s' is extra)", a);
        } else {
            o.file = a;
            haveFile = true;
        }
    }
    if (!haveFile) return UsageError("%s: no input file", name);

    Context context(o);
    return command->run(context);
}

} // namespace emfhost::tool

int main(int argc, char **argv) { return emfhost::tool::Main(argc, argv); }
