/*
 * Takes one file object through a module from allocProc to freeProc and tallies what happens on
 * the way. RunNull keeps a Run on its stack and registers its address with setUser, so the
 * callbacks reach the same state through user1. Break ends the read loop by setting atEnd, while
 * Abort jumps back into Guarded, which turns the jump into a false return. The stream is closed
 * before localDown and freeProc.
 */
#include "null_host.h"

#include <qlutil.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>

namespace emfbench {

namespace {

struct Run {
    const emfhost::Module *module = nullptr;
    FilterProc *proc = nullptr;
    HostInputStream *stream = nullptr;
    bool readBitmaps = false;
    bool atEnd = false;
    std::jmp_buf guard;
    NullRunResult result;
};

Run &Of(void *user1) { return *static_cast<Run *>(user1); }

extern "C" {

static void Nothing() {}

static uint32_t Break(uint32_t kind, uint32_t, void *u1, void *) {
    Run &r = Of(u1);
    r.result.breaks++;
    // Only the low 16 bits of kind are compared; any other break is counted and answered with 0.
    if ((kind & 0xFFFFu) != BREAK_END_OF_FILE) return 0;
    r.atEnd = true;
    return 1;
}

static void Abort(uint32_t code, void *u1, void *) {
    Run &r = Of(u1);
    r.result.abortCode = code;
    std::longjmp(r.guard, 1);
}

static void SpecialRef(uint32_t, uint32_t recordStart, uint32_t offBmiField, void *u1, void *) {
    Run &r = Of(u1);
    if (!r.readBitmaps) return;
    void *object = nullptr;
    if (r.module->doSpecial(r.stream, recordStart, &object, offBmiField, 0, 0, r.proc) != 0 ||
        object == nullptr)
        return;
    HostFile *f = static_cast<HostFile *>(object);
    uint8_t chunk[4096];
    for (;;) {
        uint32_t got = 0;
        // A failed read and a zero count both end the loop; bytes counted before a failure stay in
        // the total.
        if (f->read(f, chunk, sizeof chunk, &got) != 0 || got == 0) break;
        r.result.bitmapBytes += got;
    }
    f->close(f);
}

} // extern "C"

// Each call is a plain function with trivially destructible locals, so the
// longjmp out of Abort skips no destructor.
bool Guarded(Run *r, uint32_t (*call)(Run *), uint32_t *out) {
    // Reached a second time, with 1, when Abort jumps; *out then stays unwritten. The Run lives in
    // the caller's frame, so what the callbacks stored survives the jump.
    if (setjmp(r->guard) != 0) return false;
    *out = call(r);
    return true;
}

uint32_t Open(Run *r) {
    uint8_t fileInfo[256] = {};
    return r->module->streamOpen(r->stream, 0, nullptr, fileInfo, r->proc);
}
uint32_t Section(Run *r) { return r->module->streamSection(r->stream, r->proc); }
uint32_t Read(Run *r) { return r->module->streamRead(r->stream, r->proc); }

} // namespace

NullRunResult RunNull(const emfhost::Module &module, emfhost::FileObject &file,
                      const NullRunOptions &options) {
    Run r;
    r.module = &module;
    r.readBitmaps = options.readBitmaps;
    QlOptionSet optionSet{};
    if (options.bufferKb != 0) QlSetOption(&optionSet, OPTION_INPUT_BUFFER_KB, options.bufferKb);
    r.proc = module.allocProc();
    if (r.proc == nullptr) return r.result;
    module.localUp(file.file(), &r.stream, r.proc, &optionSet);
    if (r.stream == nullptr) {
        module.freeProc(r.proc);
        return r.result;
    }
    // The no-op goes into every slot first; run after the three calls below, this loop would
    // overwrite their handlers.
    for (int16_t id = 1; id <= EMF_HOST_ROUTINE_MAX; ++id)
        module.setSoRtn(id, &Nothing, r.proc);
    module.setSoRtn(SO_SIGNAL_BREAK, reinterpret_cast<VwRoutine>(&Break), r.proc);
    module.setSoRtn(SO_ABORT, reinterpret_cast<VwRoutine>(&Abort), r.proc);
    module.setSoRtn(SO_PUT_SPECIAL_REF, reinterpret_cast<VwRoutine>(&SpecialRef), r.proc);
    module.setUser(&r, nullptr, r.proc);

    uint32_t result = 0;
    bool ok = Guarded(&r, &Open, &result) && result == EMF_OK;
    if (ok) ok = Guarded(&r, &Section, &result) && result == EMF_OK;
    while (ok && !r.atEnd)
        ok = Guarded(&r, &Read, &result) && result == EMF_OK;
    r.result.ok = ok && r.atEnd;
    // Reached after an abort or a failed open as well, so each of those paths releases the stream
    // and proc.
    module.streamClose(r.stream, r.proc);
    HostFile *back = nullptr;
    module.localDown(r.stream, &back);
    module.freeProc(r.proc);
    return r.result;
}

// The static is initialized once, even with concurrent first callers; a failed load is remembered
// as null and not retried.
const emfhost::Module *SharedModule() {
    static std::unique_ptr<emfhost::Module> module = [] {
        std::string error;
        auto m = emfhost::Module::Load(nullptr, &error);
        if (!m) std::fprintf(stderr, "cannot load the module: %s\n", error.c_str());
        return m;
    }();
    return module.get();
}

} // namespace emfbench
