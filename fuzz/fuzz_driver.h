// The three ways the fuzz targets drive the module over arbitrary bytes,
// shared with the test that replays tests/regressions/ so that a saved
// input takes exactly the path on which it failed.
//
//   lifecycle   the whole life cycle; the stop policy of every read call and
//               the input buffer size (option 112) come from the input
//   snapshots   read, take a snapshot, read on, restore it, read again
//   substreams  the life cycle, then the bitmap sub-stream opened on every
//               announced bitmap (and on offsets drawn from the input), read
//               and sought at random; optionally opened from inside the
//               announcing host call
//
// The last four bytes of an input choose how it is run.  They stay part of
// the file as well: in a real file they are the end of the EMR_EOF record
// (nSizeLast, which the module never reads), so every EMF file is a seed as
// it is and the fuzzer varies the run by mutating the file's tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <emffilter/emffilter.h>

#include "emfhost/host.h"

namespace emffuzz {

struct Config {
    uint32_t bufferKb = 0;   // option 112; 0 leaves it unset (the module's default)
    uint8_t stopPattern = 0; // bit k % 8 set: read call k stops at every break
    uint8_t flags = 0;       // bits 3..7 of the tail's first byte
    uint16_t seed = 0;       // snapshot points and sub-stream operations
};

inline Config DecodeConfig(const uint8_t *data, size_t size) {
    Config c;
    if (size < 4) return c;
    const uint8_t *t = data + size - 4;
    static const uint32_t kBufferKb[8] = {0, 1, 2, 3, 4, 8, 16, 64};
    c.bufferKb = kBufferKb[t[0] & 7];
    c.flags = uint8_t(t[0] >> 3);
    c.stopPattern = t[1];
    c.seed = uint16_t(t[2] | t[3] << 8);
    return c;
}

// The largest single allocation an input of `size` bytes may cause in the
// module.  Tables the module grows with the file (object table, save stack,
// palettes) hold at most a few dozen bytes per record byte, and a record's
// work buffer no more than its data; the fixed part covers the instance,
// the input buffer and the object table that the header's handle count
// sizes (at most 65535 entries of a few words).
inline size_t AllocationBound(size_t size) { return 32 * size + (size_t(1) << 20); }

// A small deterministic generator for the operations an input asks for.
struct Prng {
    uint32_t state;
    explicit Prng(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) {}
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
};

// Told about every call into the module (the fuzz targets count the
// module's allocations between the two).  Host file calls the module makes
// are bracketed as host work again.
struct Hooks {
    void (*enter)() = nullptr; // before a call into the module
    void (*leave)() = nullptr; // after it (also after an abort left it)
};

namespace detail {

inline const Hooks *&CurrentHooks() {
    static thread_local const Hooks *hooks = nullptr;
    return hooks;
}

struct InModule {
    InModule() {
        if (const Hooks *h = CurrentHooks(); h != nullptr && h->enter != nullptr) h->enter();
    }
    ~InModule() {
        if (const Hooks *h = CurrentHooks(); h != nullptr && h->leave != nullptr) h->leave();
    }
};

// The host file's read slot, wrapped so that what the host does inside it
// (it logs every read) is not counted as the module's.
inline thread_local decltype(HostFile::read) gHostRead = nullptr;
inline int32_t WrappedRead(HostFile *f, void *buffer, uint32_t count, uint32_t *gotOut) {
    const Hooks *h = CurrentHooks();
    if (h != nullptr && h->leave != nullptr) h->leave();
    const int32_t r = gHostRead(f, buffer, count, gotOut);
    if (h != nullptr && h->enter != nullptr) h->enter();
    return r;
}

} // namespace detail

// A host that does nothing with the output, keeps the bitmap references the
// module announces, and may open a sub-stream from inside the announcement.
class FuzzSink : public emfhost::Sink {
  public:
    struct Ref {
        uint32_t base, position;
    };
    static constexpr int kMaxRefs = 16;
    Ref refs[kMaxRefs];
    int refCount = 0;

    // Set to open (and read a little of) a sub-stream while the module is
    // still inside the announcing bitmap record.
    const emfhost::Module *module = nullptr;
    emfhost::Session *session = nullptr;
    bool openInsideRef = false;
    bool atEnd = false; // inside SOEndSpecialRef rather than SOPutSpecialRef

    void PutSpecialRef(uint32_t, uint32_t recordStart, uint32_t offBmiField) override {
        if (refCount < kMaxRefs) refs[refCount++] = {recordStart, offBmiField};
        pendingBase_ = recordStart;
        pendingPos_ = offBmiField;
        if (openInsideRef && !atEnd) OpenInside();
    }
    void EndSpecialRef() override {
        if (openInsideRef && atEnd) OpenInside();
    }
    uint32_t CreateBitmap(uint32_t, uint32_t, uint32_t, const void *) override {
        return ++bitmapIds_;
    }

  private:
    void OpenInside() {
        if (module == nullptr || session == nullptr) return;
        void *object = nullptr;
        if (module->doSpecial(session->stream(), pendingBase_, &object, pendingPos_, 0, 0,
                              session->proc()) != EMF_OK)
            return;
        uint8_t buffer[256];
        uint32_t got = 0;
        module->specialRead(object, buffer, sizeof buffer, &got);
        module->specialClose(object);
    }
    uint32_t pendingBase_ = 0, pendingPos_ = 0;
    uint32_t bitmapIds_ = 0;
};

// One document: a session over the input bytes (borrowed) with the fuzz
// sink, every module call bracketed by the hooks.
class Run {
  public:
    Run(const emfhost::Module &m, const uint8_t *data, size_t size, const Hooks *hooks)
        : module_(m), config_(DecodeConfig(data, size)), size_(size) {
        detail::CurrentHooks() = hooks;
        file_ = emfhost::MemoryFile(data, size, /*borrow=*/true);
        HostFile *f = file_->file();
        detail::gHostRead = f->read;
        f->read = &detail::WrappedRead;
        // Both positioning pairs get their turn.
        if (config_.flags & 1) file_->options.no64Slots = true;
        emfhost::RunOptions options;
        options.bufferKb = config_.bufferKb;
        session_ = std::make_unique<emfhost::Session>(m, *file_, sink_, options);
        sink_.module = &m;
        sink_.session = session_.get();
    }
    ~Run() {
        {
            detail::InModule in;
            session_->Close();
        }
        session_.reset();
        detail::CurrentHooks() = nullptr;
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    const Config &config() const { return config_; }
    FuzzSink &sink() { return sink_; }
    emfhost::Session &session() { return *session_; }

    // Up, open and section; false when the document goes no further.
    bool Start() {
        detail::InModule in;
        if (!session_->Up()) return false;
        if (session_->Open() != EMF_OK || session_->aborted()) return false;
        session_->Section();
        return !session_->aborted();
    }

    // One VwStreamRead call with the stop policy of the input's pattern.
    // False when the document goes no further (abort, out of memory, or the
    // end-of-file stop).
    bool ReadOnce() {
        const bool every = (config_.stopPattern >> (readCalls_ & 7)) & 1;
        session_->setPolicy(every ? emfhost::StopPolicy::EveryBreak
                                  : emfhost::StopPolicy::AtEndOfFile);
        ++readCalls_;
        uint32_t result = 0;
        bool ok;
        {
            detail::InModule in;
            ok = session_->Read(&result);
        }
        return ok && result == EMF_OK && !session_->AtEndOfFile();
    }

    // Reads until the document goes no further.  Every call handles at least
    // one record and records only move forward, so the input bounds this;
    // the extra bound keeps a broken loop from hanging the fuzzer silently.
    void ReadToEnd() {
        for (size_t n = 0; n <= size_ + 1 && ReadOnce(); ++n) {
        }
    }

    void TakeSnapshot(uint8_t out[EMF_SNAPSHOT_SIZE]) { session_->TakeSnapshot(out); }
    void RestoreSnapshot(const uint8_t in[EMF_SNAPSHOT_SIZE]) { session_->RestoreSnapshot(in); }
    bool Alive() const { return !session_->aborted() && session_->proc() != nullptr; }

    // Opens the sub-stream at (base, position) and works it with `ops`
    // random reads and seeks; every answer is checked against the stream's
    // own rules, and a broken rule traps.
    void WorkSubstream(uint32_t base, uint32_t position, Prng &rng, int ops) {
        detail::InModule in;
        void *object = nullptr;
        if (module_.doSpecial(session_->stream(), base, &object, position, 0, 0,
                              session_->proc()) != EMF_OK)
            return;
        uint32_t total = 0;
        if (module_.specialSeek(object, 2, 0) != 0) __builtin_trap();
        module_.specialTell(object, &total);
        module_.specialSeek(object, 0, 0);
        // Bytes read per sub-stream: reads beyond the end of the file cost a
        // host refill per byte, and a few kilobytes show all there is to see.
        uint32_t budget = 8192;
        for (int i = 0; i < ops; ++i) {
            uint32_t pos = 0;
            module_.specialTell(object, &pos);
            if (pos > total) __builtin_trap();
            switch (rng.Below(4)) {
            case 0:
            case 1: {
                uint32_t count = rng.Below(4097);
                if (count > budget) count = budget;
                budget -= count;
                uint32_t got = 0xDEADBEEF;
                if (module_.specialRead(object, buffer, count, &got) != 0) __builtin_trap();
                const uint32_t room = total - pos;
                if (got != (count < room ? count : room)) __builtin_trap();
                break;
            }
            case 2: {
                const uint16_t origin = uint16_t(rng.Below(4));
                int32_t offset;
                switch (rng.Below(4)) {
                case 0: offset = int32_t(rng.Below(total + 2)); break;
                case 1: offset = -int32_t(rng.Below(total + 2)); break;
                case 2: offset = int32_t(rng.Next()); break;
                default: offset = 0; break;
                }
                module_.specialSeek(object, origin, offset);
                break;
            }
            default:
                if (module_.specialGetInfo() != -7) __builtin_trap();
                break;
            }
        }
        module_.specialClose(object);
    }

  private:
    const emfhost::Module &module_;
    Config config_;
    size_t size_;
    std::unique_ptr<emfhost::FileObject> file_;
    FuzzSink sink_;
    std::unique_ptr<emfhost::Session> session_;
    uint32_t readCalls_ = 0;
    uint8_t buffer[4096];
};

// ---- the three targets ----------------------------------------------------

inline void Lifecycle(const emfhost::Module &m, const uint8_t *data, size_t size,
                      const Hooks *hooks = nullptr) {
    Run run(m, data, size, hooks);
    if (run.Start()) run.ReadToEnd();
}

inline void Snapshots(const emfhost::Module &m, const uint8_t *data, size_t size,
                      const Hooks *hooks = nullptr) {
    Run run(m, data, size, hooks);
    if (!run.Start()) return;
    Prng rng(run.config().seed);
    // Up to three rounds: read k calls, snapshot, read on m calls (or to the
    // end), restore, and go on from there.
    for (int round = 0; round < 3 && run.Alive(); ++round) {
        const uint32_t before = rng.Below(6);
        bool going = true;
        for (uint32_t i = 0; i < before && going; ++i)
            going = run.ReadOnce();
        if (!going) break;
        uint8_t snap[EMF_SNAPSHOT_SIZE];
        run.TakeSnapshot(snap);
        const uint32_t after = rng.Below(8);
        for (uint32_t i = 0; (after == 7 || i < after) && going; ++i)
            going = run.ReadOnce();
        if (!run.Alive()) break;
        run.RestoreSnapshot(snap);
    }
    if (run.Alive()) run.ReadToEnd();
}

inline void Substreams(const emfhost::Module &m, const uint8_t *data, size_t size,
                       const Hooks *hooks = nullptr) {
    Run run(m, data, size, hooks);
    FuzzSink &sink = run.sink();
    sink.openInsideRef = (run.config().flags & 2) != 0;
    sink.atEnd = (run.config().flags & 4) != 0;
    if (!run.Start()) return;
    run.ReadToEnd();
    if (run.session().proc() == nullptr) return;
    Prng rng(run.config().seed);
    for (int i = 0; i < sink.refCount; ++i)
        run.WorkSubstream(sink.refs[i].base, sink.refs[i].position, rng, 12);
    // Offsets of the file's own choosing: anywhere in it, and just beyond.
    const uint32_t span = uint32_t(size) + 64;
    run.WorkSubstream(rng.Below(span), rng.Below(span), rng, 12);
}

} // namespace emffuzz
