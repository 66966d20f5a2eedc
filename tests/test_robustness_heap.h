// A test host that keeps the books on the module's heap.
//
// Include this header in exactly one source file of a test executable: it
// defines malloc, calloc, realloc and free for the whole process.  Each one
// forwards to the next definition (glibc's, or the sanitizer's in the
// sanitizer build) and, when the block was asked for by code inside the
// module (the caller's address lies in the module's mapped segments), keeps
// it in a table of live module blocks.  Optionally the Nth module
// allocation fails.  Host allocations (the recording sink, gtest) are never
// counted, even when they happen inside a host routine called by the module.
//
// CountedRun then drives one document through the real module with this
// accounting armed, and reports what the heap saw.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <emffilter/emffilter.h>

#include "emfhost/host.h"
#include "filter/instance.h"
#include "recording.h"

namespace emftest::heap {

// ---- the books ---------------------------------------------------------------

struct Books {
    uintptr_t moduleLo = 0, moduleHi = 0; // the module's mapped range
    bool armed = false;                   // counting (and failing) only when set
    uint64_t failAt = 0; // 1-based index of the module allocation to refuse; 0 none
    uint64_t count = 0;  // module allocations asked for while armed
    bool failed = false; // failAt was reached
    size_t largest = 0;  // largest single module allocation
    size_t liveBlocks = 0;
    uint64_t liveBytes = 0;
};

inline Books gBooks;

// Live module blocks: open addressing over a fixed table, so that the books
// never allocate.  Addresses are stored masked, so LeakSanitizer does not
// take the table for a reference to the blocks it lists.
constexpr size_t kSlots = size_t(1) << 18;
constexpr uintptr_t kMask = uintptr_t(0xA5A5A5A5A5A5A5A5ull);
struct Slot {
    uintptr_t key; // 0 empty, 1 deleted, else address ^ kMask
    size_t size;
};
inline Slot gTable[kSlots];
inline int gLock = 0;

// The allocator runs before the sanitizer runtime is ready, so nothing it
// calls is instrumented.
#define EMF_HEAP_PLAIN __attribute__((no_sanitize("address", "undefined")))

struct Locked {
    EMF_HEAP_PLAIN Locked() {
        while (__atomic_exchange_n(&gLock, 1, __ATOMIC_ACQUIRE) != 0) {
        }
    }
    EMF_HEAP_PLAIN ~Locked() { __atomic_store_n(&gLock, 0, __ATOMIC_RELEASE); }
};

EMF_HEAP_PLAIN inline size_t Hash(uintptr_t key) {
    return size_t((key >> 4) * 0x9E3779B97F4A7C15ull) & (kSlots - 1);
}

EMF_HEAP_PLAIN inline void Insert(void *p, size_t size) {
    const uintptr_t key = uintptr_t(p) ^ kMask;
    for (size_t i = Hash(key), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
        if (gTable[i].key <= 1) {
            gTable[i] = {key, size};
            gBooks.liveBlocks++;
            gBooks.liveBytes += size;
            return;
        }
    }
    __builtin_trap(); // more live module blocks than the table holds
}

EMF_HEAP_PLAIN inline bool Remove(void *p) {
    const uintptr_t key = uintptr_t(p) ^ kMask;
    for (size_t i = Hash(key), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
        if (gTable[i].key == 0) return false;
        if (gTable[i].key == key) {
            gBooks.liveBlocks--;
            gBooks.liveBytes -= gTable[i].size;
            gTable[i].key = 1;
            return true;
        }
    }
    return false;
}

EMF_HEAP_PLAIN inline void ClearTable() {
    for (Slot &s : gTable)
        s = {0, 0};
    gBooks.liveBlocks = 0;
    gBooks.liveBytes = 0;
}

EMF_HEAP_PLAIN inline bool FromModule(const void *caller) {
    const uintptr_t a = uintptr_t(caller);
    return a >= gBooks.moduleLo && a < gBooks.moduleHi;
}

// Decides for one module allocation while locked: false means refuse it.
EMF_HEAP_PLAIN inline bool Admit(size_t size) {
    gBooks.count++;
    if (gBooks.failAt != 0 && gBooks.count == gBooks.failAt) {
        gBooks.failed = true;
        return false;
    }
    if (size > gBooks.largest) gBooks.largest = size;
    return true;
}

// ---- the next definitions ------------------------------------------------------

using MallocFn = void *(*)(size_t);
using CallocFn = void *(*)(size_t, size_t);
using ReallocFn = void *(*)(void *, size_t);
using FreeFn = void (*)(void *);

struct Next {
    MallocFn malloc = nullptr;
    CallocFn calloc = nullptr;
    ReallocFn realloc = nullptr;
    FreeFn free = nullptr;
};
inline Next gNext;
inline bool gResolving = false;

// dlsym may allocate while it resolves the next definitions; those few
// blocks come from here and are never freed.
alignas(64) inline unsigned char gBootstrap[64 * 1024];
inline size_t gBootstrapUsed = 0;
EMF_HEAP_PLAIN inline void *Bootstrap(size_t size) {
    size = (size + 15) & ~size_t(15);
    if (gBootstrapUsed + size > sizeof gBootstrap) return nullptr;
    void *p = gBootstrap + gBootstrapUsed;
    gBootstrapUsed += size;
    return p;
}
EMF_HEAP_PLAIN inline bool IsBootstrap(const void *p) {
    return p >= gBootstrap && p < gBootstrap + sizeof gBootstrap;
}

EMF_HEAP_PLAIN inline void Resolve() {
    if (gNext.free != nullptr) return;
    gResolving = true;
    gNext.malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    gNext.calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    gNext.realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    gNext.free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    gResolving = false;
}

} // namespace emftest::heap

// ---- the process's allocator -------------------------------------------------------

extern "C" {

__attribute__((noinline)) EMF_HEAP_PLAIN void *malloc(size_t size) {
    using namespace emftest::heap;
    if (gResolving) return Bootstrap(size);
    Resolve();
    const void *caller = __builtin_return_address(0);
    if (!gBooks.armed || !FromModule(caller)) return gNext.malloc(size);
    Locked lock;
    if (!Admit(size)) return nullptr;
    void *p = gNext.malloc(size);
    if (p != nullptr) Insert(p, size);
    return p;
}

__attribute__((noinline)) EMF_HEAP_PLAIN void *calloc(size_t count, size_t size) {
    using namespace emftest::heap;
    if (gResolving) {
        return Bootstrap(count * size); // the arena is never reused: still zero
    }
    Resolve();
    const void *caller = __builtin_return_address(0);
    if (!gBooks.armed || !FromModule(caller)) return gNext.calloc(count, size);
    Locked lock;
    if (!Admit(count * size)) return nullptr;
    void *p = gNext.calloc(count, size);
    if (p != nullptr) Insert(p, count * size);
    return p;
}

__attribute__((noinline)) EMF_HEAP_PLAIN void *realloc(void *block, size_t size) {
    using namespace emftest::heap;
    Resolve();
    const void *caller = __builtin_return_address(0);
    if (IsBootstrap(block)) { // a dlsym block: copy it out, keep the original
        auto *p = static_cast<unsigned char *>(gNext.malloc(size));
        const unsigned char *from = static_cast<const unsigned char *>(block);
        const size_t room = size_t(gBootstrap + sizeof gBootstrap - from);
        for (size_t i = 0; p != nullptr && i < size && i < room; ++i)
            p[i] = from[i];
        return p;
    }
    if (!gBooks.armed || !FromModule(caller)) {
        // A host reallocation of a block the books do not know.
        Locked lock;
        const bool tracked = block != nullptr && Remove(block);
        void *p = gNext.realloc(block, size);
        if (tracked) Insert(p != nullptr ? p : block, size); // keep the books whole
        return p;
    }
    Locked lock;
    if (!Admit(size)) return nullptr; // the old block stays, as realloc promises
    if (block != nullptr) Remove(block);
    void *p = gNext.realloc(block, size);
    if (p != nullptr)
        Insert(p, size);
    else if (block != nullptr)
        Insert(block, 0);
    return p;
}

__attribute__((noinline)) EMF_HEAP_PLAIN void free(void *block) {
    using namespace emftest::heap;
    if (block == nullptr || IsBootstrap(block)) return;
    Resolve();
    {
        Locked lock;
        Remove(block);
    }
    gNext.free(block);
}

} // extern "C"

namespace emftest::heap {

// ---- the module's range --------------------------------------------------------

inline bool FindModuleRange(const emfhost::Module &m) {
    Dl_info info{};
    if (dladdr(m.Symbol("VwAllocProc"), &info) == 0) return false;
    struct Search {
        uintptr_t base, lo = UINTPTR_MAX, hi = 0;
    } search{uintptr_t(info.dli_fbase)};
    dl_iterate_phdr(
        [](dl_phdr_info *i, size_t, void *ctx) {
            auto *s = static_cast<Search *>(ctx);
            bool mine = false;
            for (int k = 0; k < i->dlpi_phnum; ++k) {
                const ElfW(Phdr) &ph = i->dlpi_phdr[k];
                if (ph.p_type != PT_LOAD) continue;
                const uintptr_t lo = i->dlpi_addr + ph.p_vaddr, hi = lo + ph.p_memsz;
                if (s->base >= lo && s->base < hi) mine = true;
            }
            if (!mine) return 0;
            for (int k = 0; k < i->dlpi_phnum; ++k) {
                const ElfW(Phdr) &ph = i->dlpi_phdr[k];
                if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
                const uintptr_t lo = i->dlpi_addr + ph.p_vaddr, hi = lo + ph.p_memsz;
                if (lo < s->lo) s->lo = lo;
                if (hi > s->hi) s->hi = hi;
            }
            return 1;
        },
        &search);
    if (search.hi == 0) return false;
    gBooks.moduleLo = search.lo;
    gBooks.moduleHi = search.hi;
    return true;
}

// The module, loaded and located once.
inline const emfhost::Module &M() {
    const emfhost::Module *m = TheModule();
    if (m == nullptr) std::abort();
    static const bool located = FindModuleRange(*m);
    if (!located) {
        ADD_FAILURE() << "cannot locate the module's code";
        std::abort();
    }
    return *m;
}

// Arms the books for one run (failing module allocation `failAt`, 0 none);
// the table of live blocks starts empty.
inline void Arm(uint64_t failAt) {
    Locked lock;
    ClearTable();
    gBooks.failAt = failAt;
    gBooks.count = 0;
    gBooks.failed = false;
    gBooks.largest = 0;
    gBooks.armed = true;
}
inline void Disarm() { gBooks.armed = false; }

// ---- one document under the books ------------------------------------------------

// How a run ended.
enum class End {
    NoInstance, // VwAllocProc gave null
    NoStream,   // VwLocalUp gave a null stream
    NotEmf,     // VwStreamOpen returned 9
    OpenNoMemory,
    ReadNoMemory,
    Aborted,   // SOAbort (code in abortCode)
    EndOfFile, // the end-of-file stop
    ReadLimit, // stopped by the read-call bound (a file without EMR_EOF never gets here)
};

struct Outcome {
    End end = End::EndOfFile;
    uint32_t abortCode = 0;
    std::vector<Call> calls;         // host calls, in order
    uint64_t allocations = 0;        // module allocations asked for
    bool failed = false;             // the refused allocation was reached
    size_t largest = 0;              // largest module allocation
    size_t liveAtEnd = 0;            // module blocks when the last entry point returned
    uint32_t recordType = 0;         // the record being handled when the run ended
    size_t liveAfterStreamClose = 0; // module blocks after VwStreamClose
    size_t liveAfterClose = 0;       // after VwStreamClose, VwLocalDown and VwFreeProc
    int substreams = 0;              // sub-streams opened (VwDoSpecial returned 0)
    int substreamsRefused = 0;       // VwDoSpecial returned 13
    std::string Describe() const;
};

struct RunPlan {
    emfhost::RunOptions options;
    bool substreams = true; // open and read every announced bitmap before closing
    uint32_t maxReads = 100000;
};

inline const char *EndName(End e) {
    switch (e) {
    case End::NoInstance: return "no instance";
    case End::NoStream: return "no stream";
    case End::NotEmf: return "not an EMF";
    case End::OpenNoMemory: return "open: no memory";
    case End::ReadNoMemory: return "read: no memory";
    case End::Aborted: return "aborted";
    case End::EndOfFile: return "end of file";
    case End::ReadLimit: return "read limit";
    }
    return "?";
}

inline std::string Outcome::Describe() const {
    std::string s = EndName(end);
    if (end == End::Aborted) s += " " + std::to_string(abortCode);
    s += ", " + std::to_string(allocations) + " module allocations, " +
         std::to_string(calls.size()) + " host calls, live after close " +
         std::to_string(liveAfterClose);
    return s;
}

// Runs `bytes` through the whole life cycle with module allocation `failAt`
// refused (0: none).
inline Outcome CountedRun(const std::vector<uint8_t> &bytes, uint64_t failAt,
                          const RunPlan &plan = {}) {
    const emfhost::Module &m = M();
    Outcome out;
    RecordingSink sink;
    std::unique_ptr<emfhost::FileObject> file = emfhost::MemoryFile(bytes);
    {
        emfhost::Session s(m, *file, sink, plan.options);
        Arm(failAt);
        [&] {
            if (!s.Up()) {
                // Session::Up gives no reason; the module was asked for at
                // most three blocks by then (instance, stream, buffer).
                out.end = gBooks.count <= 1 ? End::NoInstance : End::NoStream;
                return;
            }
            const uint32_t open = s.Open();
            if (s.aborted()) {
                out.end = End::Aborted;
                return;
            }
            if (open == ERR_NO_MEMORY) {
                out.end = End::OpenNoMemory;
                return;
            }
            if (open != EMF_OK) {
                out.end = End::NotEmf;
                return;
            }
            s.Section();
            if (s.aborted()) {
                out.end = End::Aborted;
                return;
            }
            out.end = End::ReadLimit;
            for (uint32_t i = 0; i < plan.maxReads; ++i) {
                uint32_t result = 0;
                if (!s.Read(&result)) {
                    out.end = End::Aborted;
                    return;
                }
                if (result == ERR_NO_MEMORY) {
                    out.end = End::ReadNoMemory;
                    return;
                }
                if (s.AtEndOfFile()) {
                    out.end = End::EndOfFile;
                    return;
                }
            }
        }();
        out.liveAtEnd = gBooks.liveBlocks;
        if (s.proc() != nullptr) out.recordType = s.proc()->st.recordType;
        if (out.end == End::Aborted) out.abortCode = s.abortCode();
        if (plan.substreams && s.proc() != nullptr && out.end != End::NotEmf) {
            for (const Call &c : sink.calls) {
                if (c.routine != SO_PUT_SPECIAL_REF || c.args.size() < 2) continue;
                void *object = nullptr;
                const uint32_t r =
                    m.doSpecial(s.stream(), c.args[0], &object, c.args[1], 0, 0, s.proc());
                if (r != EMF_OK) {
                    EXPECT_EQ(r, ERR_NO_MEMORY);
                    out.substreamsRefused++;
                    continue;
                }
                out.substreams++;
                uint8_t buffer[512];
                uint32_t got = 0;
                for (int k = 0; k < 4; ++k)
                    m.specialRead(object, buffer, sizeof buffer, &got);
                m.specialClose(object);
            }
        }
        if (s.proc() != nullptr) {
            m.streamClose(s.stream(), s.proc());
            out.liveAfterStreamClose = gBooks.liveBlocks;
        }
        s.Close();
        out.liveAfterClose = gBooks.liveBlocks;
        Disarm();
    }
    out.calls = std::move(sink.calls);
    out.allocations = gBooks.count;
    out.failed = gBooks.failed;
    out.largest = gBooks.largest;
    return out;
}

} // namespace emftest::heap
