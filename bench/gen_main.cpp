// emf_bench_gen KIND MEGABYTES OUT: writes a generated metafile for the
// whole-process timings and the memory measurements (scripts/bench*.sh).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files.h"

int main(int argc, char **argv) {
    const emfbench::KindInfo *kind = argc == 4 ? emfbench::FindKind(argv[1]) : nullptr;
    const double megabytes = argc == 4 ? std::strtod(argv[2], nullptr) : 0;
    // Written as a negation so that NaN is refused too; text that strtod cannot read gives 0 and
    // also ends in the usage message.
    if (kind == nullptr || !(megabytes > 0 && megabytes < 2000)) {
        std::fprintf(stderr, "usage: emf_bench_gen KIND MEGABYTES OUT\nkinds:");
        for (const emfbench::KindInfo &k : emfbench::kKinds)
            std::fprintf(stderr, " %s", k.name);
        std::fprintf(stderr, "\n");
        return 1;
    }
    // A fraction is accepted: 0.5 asks for 524288 bytes.
    const auto bytes = emfbench::Generate(kind->kind, size_t(megabytes * 1024 * 1024));
    FILE *out = std::fopen(argv[3], "wb");
    // fclose runs only after a full write, and its result matters because buffered bytes may fail
    // to reach the file only then.
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 2;
    }
    return 0;
}
