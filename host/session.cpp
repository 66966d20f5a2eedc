// The driver: routine trampolines, the abort guard, one Session per
// document, and RunFile for the whole life cycle.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <qlutil.h>

#include "emfhost/host.h"
#include "emfhost/names.h"

namespace emfhost {

struct Session::Impl {
    const Module &module;
    FileObject &file;
    Sink &sink;
    RunOptions options;
    QlOptionSet optionSet{}; // this session's option 112, handed to VwLocalUp
    FilterProc *proc = nullptr;
    HostInputStream *stream = nullptr;
    bool openCalled = false;

    // The abort guard: armed only while a guarded call is inside the module.
    std::jmp_buf guard;
    bool guardArmed = false;
    bool aborted = false;
    uint32_t abortCode = 0;

    RunResult::Status upFailure = RunResult::Status::Ok;
    uint32_t lastBreakKind = 0;
    uint32_t lastAnswer = 0;
    bool lastReadReturned = false;
    uint32_t resumePosition = 0;

    Impl(const Module &m, FileObject &f, Sink &s, const RunOptions &o)
        : module(m), file(f), sink(s), options(o) {}

    uint32_t Answer(uint32_t kind) const {
        if (options.policy == StopPolicy::EveryBreak) return 1;
        return kind == BREAK_END_OF_FILE ? 1 : 0;
    }
};

namespace {

using Impl = Session::Impl;

inline Impl &I(void *user1) { return *static_cast<Impl *>(user1); }

// ---- trampolines: one per host routine id, user1 is the session --------
//
// A plain routine's trampoline passes the call on to the sink; the ones
// marked here do more and are written out below.
#define SESSION_ADAPTS_SignalBreak ~, 1
#define SESSION_ADAPTS_Abort ~, 1
#define SESSION_ADAPTS_SetGraphicHeader ~, 1
#define SESSION_ADAPTS_CreateBitmap ~, 1

extern "C" {

#define SESSION_TRAMPOLINE(id, name, result, params, args)                                         \
    EMFHOST_UNLESS(SESSION_ADAPTS_##name)                                                          \
    (static void T##name params {                                                                  \
        (void)user2;                                                                               \
        I(user1).sink.name args;                                                                   \
    })
EMF_HOST_ROUTINES(SESSION_TRAMPOLINE)
#undef SESSION_TRAMPOLINE

static uint32_t TSignalBreak(uint32_t kind, uint32_t, void *u1, void *) {
    Impl &s = I(u1);
    const uint32_t answer = s.Answer(kind & 0xFFFFu);
    s.lastBreakKind = kind;
    s.lastAnswer = answer;
    s.sink.SignalBreak(kind, answer);
    return answer;
}
static void TAbort(uint32_t code, void *u1, void *) {
    Impl &s = I(u1);
    s.aborted = true;
    s.abortCode = code;
    s.sink.Abort(code);
    // Leave the module.  Nothing between the guard's setjmp and this point
    // owns a destructor: the module's frames by its own rule, the guarded
    // call frames by construction (Guarded below).
    if (s.guardArmed) std::longjmp(s.guard, 1);
    // Unguarded (a call this host does not guard): return, and the module
    // unwinds to its entry point by itself.
}
static void TSetGraphicHeader(const void *header48, void *u1, void *) {
    GraphicHeader h;
    std::memcpy(&h, header48, sizeof h);
    I(u1).sink.SetGraphicHeader(h);
}
static void TCreateBitmap(uint32_t a, uint32_t b, uint32_t c, const void *desc, uint32_t *idOut,
                          void *u1, void *) {
    const uint32_t id = I(u1).sink.CreateBitmap(a, b, c, desc);
    if (idOut != nullptr) *idOut = id;
}

} // extern "C"

// Checks each trampoline against the C type of its id.
template <typename Fn> VwRoutine As(Fn fn) { return reinterpret_cast<VwRoutine>(fn); }

struct Trampoline {
    int16_t id;
    VwRoutine routine;
};

// The list's ids in rising order, each with a slot in the module's table
// (so none twice, none that VwSetSoRtn would ignore).
constexpr int kRoutineIds[] = {
#define SESSION_ID(id, name, result, params, args) id,
    EMF_HOST_ROUTINES(SESSION_ID)
#undef SESSION_ID
};
constexpr bool RoutineIdsValid() {
    int last = 0;
    for (int id : kRoutineIds) {
        if (id <= last || id > EMF_HOST_ROUTINE_MAX || id == 119 || id == 120) return false;
        last = id;
    }
    return true;
}
static_assert(RoutineIdsValid(),
              "EMF_HOST_ROUTINES: an id out of order, repeated or without a slot");

const Trampoline kTrampolines[] = {
#define SESSION_TABLE_ENTRY(id, name, result, params, args) {id, As<SO##name##Fn>(&T##name)},
    EMF_HOST_ROUTINES(SESSION_TABLE_ENTRY)
#undef SESSION_TABLE_ENTRY
};

// ---- guarded calls -------------------------------------------------------
//
// Each is a plain function with trivially destructible locals only, so a
// longjmp from TAbort back to its setjmp skips no destructor.  The module's
// result is written through a pointer (not kept in a local across setjmp).

// One module call under the session's guard: false when the module left it
// through SOAbort.  `call` is a plain function (no destructors in between).
bool Guarded(Impl *s, uint32_t (*call)(Impl *, void *), void *arg, uint32_t *result) {
    if (setjmp(s->guard) != 0) {
        s->guardArmed = false;
        return false;
    }
    s->guardArmed = true;
    *result = call(s, arg);
    s->guardArmed = false;
    return true;
}

uint32_t CallOpen(Impl *s, void *fileInfo) {
    return s->module.streamOpen(s->stream, 0, nullptr, fileInfo, s->proc);
}
uint32_t CallSection(Impl *s, void *) { return s->module.streamSection(s->stream, s->proc); }
uint32_t CallRead(Impl *s, void *) { return s->module.streamRead(s->stream, s->proc); }

// The result an entry point reports for an abort it could not return from.
uint32_t ResultOfAbort(uint32_t code) {
    return code == ABORT_BAD_DATA ? ERR_BAD_DATA : ERR_NO_MEMORY;
}

uint32_t ResumeOf(const uint8_t *snapshot) {
    uint32_t v;
    std::memcpy(&v, snapshot, 4); // resumePosition leads the snapshot
    return v;
}

} // namespace

Session::Session(const Module &module, FileObject &file, Sink &sink, const RunOptions &options)
    : impl_(std::make_unique<Impl>(module, file, sink, options)) {}

Session::~Session() { Close(); }

bool Session::Up() {
    Impl &s = *impl_;
    if (s.proc != nullptr) return true;
    if (s.options.bufferKb != 0)
        QlSetOption(&s.optionSet, OPTION_INPUT_BUFFER_KB, s.options.bufferKb);
    s.proc = s.module.allocProc();
    if (s.proc == nullptr) {
        s.upFailure = RunResult::Status::NoInstance;
        return false;
    }
    s.module.localUp(s.file.file(), &s.stream, s.proc, &s.optionSet);
    if (s.stream == nullptr) {
        s.upFailure = RunResult::Status::NoStream;
        s.module.freeProc(s.proc);
        s.proc = nullptr;
        return false;
    }
    for (const Trampoline &t : kTrampolines)
        s.module.setSoRtn(t.id, t.routine, s.proc);
    size_t direct = 0;
    const Sink::DirectRoutine *own = s.sink.DirectRoutines(&direct);
    for (size_t i = 0; i < direct; ++i)
        s.module.setSoRtn(own[i].id, own[i].routine, s.proc);
    s.module.setUser(&s, &s.sink, s.proc);
    return true;
}

uint32_t Session::Open() {
    Impl &s = *impl_;
    if (s.proc == nullptr || s.aborted) return ERR_BAD_DATA;
    // The host's file-information record; the module fills the first 50 bytes.
    uint8_t fileInfo[256] = {};
    uint32_t result = 0;
    s.openCalled = true;
    if (!Guarded(&s, CallOpen, fileInfo, &result)) return ResultOfAbort(s.abortCode);
    s.resumePosition = 0;
    return result;
}

uint32_t Session::Section() {
    Impl &s = *impl_;
    if (s.proc == nullptr || s.aborted) return ERR_BAD_DATA;
    uint32_t result = 0;
    if (!Guarded(&s, CallSection, nullptr, &result)) return ResultOfAbort(s.abortCode);
    uint8_t snap[EMF_SNAPSHOT_SIZE];
    s.module.getData(snap, s.proc);
    s.resumePosition = ResumeOf(snap);
    return result;
}

bool Session::Read(uint32_t *result) {
    Impl &s = *impl_;
    uint32_t r = ERR_BAD_DATA;
    s.lastReadReturned = false;
    s.lastBreakKind = 0;
    s.lastAnswer = 0;
    bool ok = false;
    if (s.proc != nullptr && !s.aborted) {
        ok = Guarded(&s, CallRead, nullptr, &r);
        if (!ok) r = ResultOfAbort(s.abortCode);
    }
    if (ok) {
        s.lastReadReturned = true;
        uint8_t snap[EMF_SNAPSHOT_SIZE];
        s.module.getData(snap, s.proc);
        s.resumePosition = ResumeOf(snap);
    }
    if (result != nullptr) *result = r;
    return ok;
}

bool Session::AtEndOfFile() const {
    const Impl &s = *impl_;
    return s.lastReadReturned && s.lastBreakKind == BREAK_END_OF_FILE && s.lastAnswer != 0;
}

void Session::TakeSnapshot(uint8_t out[EMF_SNAPSHOT_SIZE]) {
    impl_->module.getData(out, impl_->proc);
}

void Session::RestoreSnapshot(const uint8_t in[EMF_SNAPSHOT_SIZE]) {
    impl_->module.setData(in, impl_->proc);
    impl_->resumePosition = ResumeOf(in);
    impl_->lastReadReturned = false;
}

void Session::Close() {
    Impl &s = *impl_;
    if (s.proc == nullptr) return;
    if (s.openCalled) s.module.streamClose(s.stream, s.proc);
    HostFile *file = nullptr;
    s.module.localDown(s.stream, &file);
    s.module.freeProc(s.proc);
    s.proc = nullptr;
    s.stream = nullptr;
    s.openCalled = false;
}

uint32_t Session::abortCode() const { return impl_->abortCode; }
bool Session::aborted() const { return impl_->aborted; }
uint32_t Session::resumePosition() const { return impl_->resumePosition; }
FilterProc *Session::proc() const { return impl_->proc; }
HostInputStream *Session::stream() const { return impl_->stream; }
void Session::setPolicy(StopPolicy p) { impl_->options.policy = p; }

std::string RunResult::Describe() const {
    char text[160];
    switch (status) {
    case Status::Ok: return "ok";
    case Status::NoInstance: return "out of memory (no instance)";
    case Status::NoStream: return "out of memory (no input stream)";
    case Status::NoMemory:
        std::snprintf(text, sizeof text, "out of memory (%s %u)",
                      openResult != 0 ? "open result" : "read result",
                      openResult != 0 ? openResult : readResult);
        return text;
    case Status::OpenFailed:
        std::snprintf(text, sizeof text, "not an enhanced metafile (open result %u)", openResult);
        return text;
    case Status::Aborted: {
        const char *name = AbortCodeName(abortCode);
        std::snprintf(text, sizeof text, "abort %u%s%s%s at record offset 0x%X (%s)", abortCode,
                      name ? " (" : "", name ? name : "", name ? ")" : "", recordOffset,
                      recordType != 0 ? RecordTypeName(recordType) : "type unknown");
        return text;
    }
    }
    return "?";
}

RunResult RunFile(const Module &module, FileObject &file, Sink &sink, const RunOptions &options) {
    RunResult r;
    Session session(module, file, sink, options);
    sink.Attach(module, session, file);
    auto aborted = [&] {
        r.status = RunResult::Status::Aborted;
        r.abortCode = session.abortCode();
        const RecordLocation at = LocateRecord(file, session.resumePosition());
        r.recordOffset = at.offset;
        r.recordType = at.type;
        return r;
    };
    if (!session.Up()) {
        r.status = session.impl()->upFailure;
        return r;
    }
    r.openResult = session.Open();
    if (session.aborted()) return aborted();
    if (r.openResult != EMF_OK) {
        r.status = r.openResult == ERR_NO_MEMORY ? RunResult::Status::NoMemory
                                                 : RunResult::Status::OpenFailed;
        return r;
    }
    session.Section();
    if (session.aborted()) return aborted();
    for (;;) {
        if (options.maxReadCalls != 0 && r.readCalls >= options.maxReadCalls) break;
        r.readCalls++;
        if (!session.Read(&r.readResult)) return aborted();
        if (r.readResult == ERR_NO_MEMORY) {
            r.status = RunResult::Status::NoMemory;
            return r;
        }
        if (r.readResult != EMF_OK || session.AtEndOfFile()) break;
    }
    return r;
}

} // namespace emfhost
