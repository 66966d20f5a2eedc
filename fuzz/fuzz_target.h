// What every fuzz target shares: the module, loaded once before fuzzing
// starts (so its coverage counters are registered up front), and the
// accounting of the module's own allocations.
//
// The sanitizer's allocation hooks see every block; those made while the
// module is being called (the fuzz sink allocates nothing, and host file
// calls are bracketed out) are the module's.  Any one larger than the input
// can justify traps as a finding; the largest so far is printed whenever it
// grows, with the size of the input that caused it.
#pragma once

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_driver.h"

namespace emffuzz {

inline std::unique_ptr<emfhost::Module> gModule;
inline int gModuleDepth;     // > 0 while the module is being called
inline size_t gInputSize;    // of the input being run
inline size_t gLargest;      // largest module allocation so far
inline size_t gLargestInput; // size of the input that made it
inline bool gLargestGrew;

inline void OnMalloc(const volatile void *, size_t size) {
    if (gModuleDepth <= 0) return;
    if (size > gLargest) {
        gLargest = size;
        gLargestInput = gInputSize;
        gLargestGrew = true;
    }
    if (size > AllocationBound(gInputSize)) {
        static const char text[] = "emffuzz: module allocation beyond what the input justifies\n";
        (void)!write(2, text, sizeof text - 1);
        __builtin_trap();
    }
}
inline void OnFree(const volatile void *) {}

inline void Enter() { ++gModuleDepth; }
inline void Leave() { --gModuleDepth; }
inline const Hooks kHooks = {&Enter, &Leave};

inline void Initialize() {
    std::string error;
    gModule = emfhost::Module::Load(nullptr, &error);
    if (gModule == nullptr) {
        std::fprintf(stderr, "emffuzz: %s\n", error.c_str());
        std::exit(1);
    }
    __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
}

template <void (*Target)(const emfhost::Module &, const uint8_t *, size_t, const Hooks *)>
int RunOne(const uint8_t *data, size_t size) {
    gInputSize = size;
    gModuleDepth = 0;
    Target(*gModule, data, size, &kHooks);
    if (gLargestGrew) {
        // Also appended to $EMF_FUZZ_REPORT: in fork mode the workers' own
        // output is not kept.
        gLargestGrew = false;
        static const char *report = std::getenv("EMF_FUZZ_REPORT");
        FILE *outs[2] = {stderr, report != nullptr ? std::fopen(report, "a") : nullptr};
        for (FILE *out : outs)
            if (out != nullptr)
                std::fprintf(out,
                             "emffuzz: largest module allocation %zu bytes (input of %zu bytes)\n",
                             gLargest, gLargestInput);
        if (outs[1] != nullptr) std::fclose(outs[1]);
    }
    return 0;
}

} // namespace emffuzz

#define EMF_FUZZ_TARGET(fn)                                                                        \
    extern "C" int LLVMFuzzerInitialize(int *, char ***) {                                         \
        emffuzz::Initialize();                                                                     \
        return 0;                                                                                  \
    }                                                                                              \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {                      \
        return emffuzz::RunOne<&emffuzz::fn>(data, size);                                          \
    }
