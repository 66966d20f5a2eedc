// The reference host: loads the filter module with dlopen, provides host file
// objects, forwards every host routine to a C++ Sink, and drives the whole
// life cycle of one document.
//
// Used by the command-line tool, the tests, the benchmarks and the fuzzers.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <emffilter/emffilter.h>

namespace emfhost {

// ---- the module ----------------------------------------------------------

// The module loaded with dlopen and its entry points looked up by name.
struct Module {
    void *handle = nullptr;
    decltype(&VwGetRtns) getRtns = nullptr;
    decltype(&VwGetInfo) getInfo = nullptr;
    decltype(&VwAllocProc) allocProc = nullptr;
    decltype(&VwFreeProc) freeProc = nullptr;
    decltype(&VwLocalUp) localUp = nullptr;
    decltype(&VwLocalDown) localDown = nullptr;
    decltype(&VwSetUser) setUser = nullptr;
    decltype(&VwSetSoRtn) setSoRtn = nullptr;
    decltype(&VwGetData) getData = nullptr;
    decltype(&VwSetData) setData = nullptr;
    decltype(&VwStreamOpen) streamOpen = nullptr;
    decltype(&VwStreamSection) streamSection = nullptr;
    decltype(&VwStreamRead) streamRead = nullptr;
    decltype(&VwStreamClose) streamClose = nullptr;
    decltype(&VwDoSpecial) doSpecial = nullptr;
    decltype(&EmfSpecialClose) specialClose = nullptr;
    decltype(&EmfSpecialRead) specialRead = nullptr;
    decltype(&EmfSpecialSeek) specialSeek = nullptr;
    decltype(&EmfSpecialTell) specialTell = nullptr;
    decltype(&EmfSpecialGetInfo) specialGetInfo = nullptr;
    void *Symbol(const char *name) const; // any exported name, or null

    // path null: $EMFFILTER_MODULE, else the module of the tree this code
    // lies in (module.cpp).  Returns null and sets *error on failure.
    static std::unique_ptr<Module> Load(const char *path, std::string *error);
    ~Module();
};

// ---- host file objects ---------------------------------------------------

// Counts of the module's calls on a file object (for tests of the input
// stream's economy).
struct FileCallLog {
    uint32_t reads = 0, seeks = 0, tells = 0, getInfos = 0, seek64s = 0, tell64s = 0;
    std::vector<uint32_t> readSizes; // count argument of every read ...
    bool keepReadSizes = true;       // ... unless false (a long run then keeps no list)
};

struct FileOptions {
    bool refuse64 = false;      // getInfo(FILE_INFO_64BIT) answers non-zero
    bool no64Slots = false;     // seek64 / tell64 are null
    int64_t failReadsFrom = -1; // reads at or after this offset fail
    bool failSeeks = false;
};

// A HostFile followed by host data; `file` is what the module receives.
//
// The base class implements the nine slots over two primitives a subclass
// provides, Size() and ReadAt(); it keeps the file position, counts every
// call in `log` and applies `options`.  Seek semantics: origin 0 takes the
// 32-bit offset as unsigned (the module's offsets are unsigned 32-bit),
// origins 1 and 2 take it as signed and relative; a target before 0 fails,
// one beyond the end is allowed (reads there deliver 0 bytes).  tell fails
// when the position does not fit in 32 bits.  getInfo answers 0 for
// FILE_INFO_64BIT unless options.refuse64, and -1 for every other item.
class FileObject {
  public:
    virtual ~FileObject() = default;
    FileObject(const FileObject &) = delete;
    FileObject &operator=(const FileObject &) = delete;
    // Applies options.no64Slots to the slots, then hands out the object.
    HostFile *file();
    FileCallLog log;
    FileOptions options;
    virtual uint64_t Size() const = 0;
    // Host-side access to the bytes: no slot call, no position change, not
    // logged.  Returns the number of bytes copied (short at the end), or -1.
    virtual int64_t ReadAt(uint64_t offset, void *buffer, size_t count) const = 0;
    uint64_t position() const { return pos_; }

  protected:
    FileObject();

    HostFile vt_{};            // what the module sees: the nine slots ...
    FileObject *owner_ = this; // ... followed by host data (found from the slots)

  private:
    uint64_t pos_ = 0;
    friend struct FileSlots;
};

// Over bytes in memory (copied, or borrowed when `borrow` is true).
std::unique_ptr<FileObject> MemoryFile(const uint8_t *data, size_t size, bool borrow = false);
std::unique_ptr<FileObject> MemoryFile(std::vector<uint8_t> bytes);
// Over an open file descriptor (pread-based; the descriptor stays the caller's).
std::unique_ptr<FileObject> DescriptorFile(int fd);
// Opens a regular file read-only: the descriptor, or -1 and *error
// (directories and other non-regular files are refused).
int OpenRegularFile(const std::string &path, std::string *error);

// pread until `count` bytes, the end of the file or an error (interrupted
// reads are retried): the bytes read, or -1 when nothing could be read.
int64_t PreadAll(int fd, void *buffer, size_t count, uint64_t offset);
// A temporary file nobody else can open: made unnamed in $TMPDIR (or
// /tmp), or where that file system cannot, named `prefix`-XXXXXX and
// unlinked at once.  -1 when neither works.
int OpenTemporaryFile(const char *prefix);
// Opens a path read-only; null and *error on failure.
std::unique_ptr<FileObject> OpenPath(const std::string &path, std::string *error);
// The same file read in cached blocks of 64 KiB (the last four kept), so
// the module's small refills and its returns to earlier records cost copies,
// not system calls (cached_file.cpp).
std::unique_ptr<FileObject> OpenCachedFile(const std::string &path, std::string *error);
// The same over a descriptor it then owns, of `size` bytes (0: unknown).
std::unique_ptr<FileObject> CachedFileOver(int fd, uint64_t size);

class Session;

// ---- the host routines, expanded from EMF_HOST_ROUTINES ------------------
//
// Every list of routines in the host (the Sink below, TeeSink, the
// trampolines and names, the tests' recording sink) is made from the one
// list in emffilter.h with these helpers, so a new routine needs no edit
// here.  A routine is "plain" when its Sink call is the C routine less its
// two user values; the others are adapted by hand and listed below.

#define EMFHOST_CAT(a, b) EMFHOST_CAT_(a, b)
#define EMFHOST_CAT_(a, b) a##b

// EMFHOST_LESS_USER params: a routine's parameter list without the two
// user values that end it (the Sink's parameters).
#define EMFHOST_LESS_USER(...)                                                                     \
    EMFHOST_CAT(EMFHOST_LESS_USER_, EMFHOST_COUNT(__VA_ARGS__))(__VA_ARGS__)
#define EMFHOST_COUNT(...) EMFHOST_COUNT_(__VA_ARGS__, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define EMFHOST_COUNT_(a, b, c, d, e, f, g, h, n, ...) n
#define EMFHOST_LESS_USER_2(u1, u2)
#define EMFHOST_LESS_USER_3(a, u1, u2) a
#define EMFHOST_LESS_USER_4(a, b, u1, u2) a, b
#define EMFHOST_LESS_USER_5(a, b, c, u1, u2) a, b, c
#define EMFHOST_LESS_USER_6(a, b, c, d, u1, u2) a, b, c, d
#define EMFHOST_LESS_USER_7(a, b, c, d, e, u1, u2) a, b, c, d, e
#define EMFHOST_LESS_USER_8(a, b, c, d, e, f, u1, u2) a, b, c, d, e, f

// EMFHOST_UNLESS(PREFIX_##name)(tokens): the tokens, unless PREFIX_name is
// defined as "~, 1" (how a set of routines is marked for an expansion to
// pass over).
#define EMFHOST_UNLESS(flag) EMFHOST_CAT(EMFHOST_KEEP_, EMFHOST_SECOND(flag, 0))
#define EMFHOST_SECOND(...) EMFHOST_SECOND_(__VA_ARGS__, ~)
#define EMFHOST_SECOND_(a, b, ...) b
#define EMFHOST_KEEP_0(...) __VA_ARGS__
#define EMFHOST_KEEP_1(...)

// The routines whose Sink call differs from the C routine: SignalBreak
// also sees the driver's answer, SetGraphicHeader gets the header as a
// struct, CreateBitmap returns the bitmap id.
#define EMFHOST_ADAPTED_SignalBreak ~, 1
#define EMFHOST_ADAPTED_SetGraphicHeader ~, 1
#define EMFHOST_ADAPTED_CreateBitmap ~, 1

// For default bodies that ignore their arguments.
template <class... T> constexpr void Unused(const T &...) {}

// ---- the sink: one virtual per host routine id ---------------------------

class Sink {
  public:
    virtual ~Sink() = default;
    // The answer is the driver's stop policy; sinks only observe the call.
    virtual void SignalBreak(uint32_t /*kind*/, uint32_t /*answer*/) {}
    virtual void SetGraphicHeader(const GraphicHeader & /*h*/) {}
    // Returns the bitmap id handed back to the module.
    virtual uint32_t CreateBitmap(uint32_t, uint32_t, uint32_t, const void * /*desc40*/) {
        return 0;
    }
    // Every other routine: PutChar(uint32_t ch), EmitGraphic(uint32_t code,
    // uint32_t size, const void *payload), ... as EMF_HOST_ROUTINES lists
    // them, without the user values.
#define EMFHOST_SINK_VIRTUAL(id, name, result, params, args)                                       \
    EMFHOST_UNLESS(EMFHOST_ADAPTED_##name)                                                         \
    (virtual void name(EMFHOST_LESS_USER params) { Unused args; })
    EMF_HOST_ROUTINES(EMFHOST_SINK_VIRTUAL)
#undef EMFHOST_SINK_VIRTUAL
    // Called by RunFile once the session exists, before the module is
    // called: a sink that reads announced bitmaps through the session keeps
    // what it needs here.
    virtual void Attach(const Module & /*module*/, Session & /*session*/, FileObject & /*file*/) {}

    // Routines of the sink's own for the calls it takes most often (one per
    // character, per advance, per drawing command), installed over the
    // session's: the module calls them with the sink as its second user
    // value, so they reach the sink's member directly instead of through
    // the session and a virtual call.  A routine that can reach SOAbort, or
    // that the session adapts, must not be listed.
    struct DirectRoutine {
        int16_t id;
        VwRoutine routine;
    };
    virtual const DirectRoutine *DirectRoutines(size_t *count) const {
        *count = 0;
        return nullptr;
    }
};

// Forwards every call to several sinks in order (CreateBitmap returns the
// last sink's answer).  The sinks are borrowed.
class TeeSink : public Sink {
  public:
    TeeSink() = default;
    TeeSink(std::initializer_list<Sink *> sinks) : sinks_(sinks) {}
    void Add(Sink *sink) { sinks_.push_back(sink); }

    void SignalBreak(uint32_t kind, uint32_t answer) override;
    void SetGraphicHeader(const GraphicHeader &h) override;
    uint32_t CreateBitmap(uint32_t a, uint32_t b, uint32_t c, const void *desc40) override;
#define EMFHOST_TEE_OVERRIDE(id, name, result, params, args)                                       \
    EMFHOST_UNLESS(EMFHOST_ADAPTED_##name)(void name(EMFHOST_LESS_USER params) override;)
    EMF_HOST_ROUTINES(EMFHOST_TEE_OVERRIDE)
#undef EMFHOST_TEE_OVERRIDE
    void Attach(const Module &module, Session &session, FileObject &file) override;

  private:
    std::vector<Sink *> sinks_;
};

// ---- the driver ----------------------------------------------------------

enum class StopPolicy {
    AtEndOfFile, // answer 0 to every record break, 1 at the end-of-file break
    EveryBreak,  // answer 1 to every break: one VwStreamRead call per break
};

struct RunOptions {
    uint32_t bufferKb = 0; // option 112; 0 leaves it unset (the module's default)
    StopPolicy policy = StopPolicy::AtEndOfFile;
    uint32_t maxReadCalls = 0; // 0: no limit other than the end-of-file stop
};

struct RunResult {
    enum class Status {
        Ok,
        OpenFailed,
        NoStream,
        NoInstance,
        Aborted,
        NoMemory
    } status = Status::Ok;
    // VwStreamOpen's result; ERR_BAD_DATA when the open itself aborted (a
    // header cut short), so Aborted with openResult != 0 means "not an EMF".
    uint32_t openResult = 0;
    uint32_t readResult = 0;   // last VwStreamRead result
    uint32_t abortCode = 0;    // SOAbort code (any code) when status is Aborted
    uint32_t recordOffset = 0; // offset of the record being read at the abort
    uint32_t recordType = 0;   // its type (0 when unknown)
    uint32_t readCalls = 0;    // VwStreamRead calls made
    // One line, e.g. "abort 9 (ABORT_BAD_DATA) at record offset 0x1C (EMR_POLYLINE)".
    std::string Describe() const;
};

// One instance driven step by step.  Every call into the module that can
// reach SOAbort is made under a setjmp owned by the session, so an abort
// leaves the module by longjmp and is reported in the result.
class Session {
  public:
    Session(const Module &module, FileObject &file, Sink &sink, const RunOptions &options);
    ~Session(); // closes whatever is still open (VwStreamClose, VwLocalDown, VwFreeProc)
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool Up();          // VwAllocProc, VwLocalUp, routines, user values; false on failure
    uint32_t Open();    // VwStreamOpen (under the abort guard)
    uint32_t Section(); // VwStreamSection
    // One VwStreamRead call.  Returns true when it returned normally; false
    // after an abort (abortCode() tells which).
    bool Read(uint32_t *result);
    bool AtEndOfFile() const; // the last stop was the end-of-file break
    void TakeSnapshot(uint8_t out[EMF_SNAPSHOT_SIZE]);
    void RestoreSnapshot(const uint8_t in[EMF_SNAPSHOT_SIZE]);
    void Close(); // VwStreamClose, VwLocalDown, VwFreeProc
    uint32_t abortCode() const;
    bool aborted() const;
    // resumePosition as of the last stop or restored snapshot (0 at first):
    // the record boundary from which LocateRecord finds an aborted record.
    uint32_t resumePosition() const;
    FilterProc *proc() const;
    HostInputStream *stream() const;
    void setPolicy(StopPolicy p);

    // Used by the routine trampolines.
    struct Impl;
    Impl *impl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

// The whole life cycle: up, open, section, read until the end-of-file stop
// (or an abort), close.
RunResult RunFile(const Module &module, FileObject &file, Sink &sink, const RunOptions &options);

// Name of an EMR_ record type ("EMR_POLYLINE16"), or "EMR_<n>" (for types
// above 255 that text lives in a per-thread buffer until the next call).
const char *RecordTypeName(uint32_t type);

// Where an abort happened, as far as the host can tell from the file's
// bytes: see LocateRecord.
struct RecordLocation {
    uint32_t offset = 0;
    uint32_t type = 0; // 0 when fewer than 4 bytes are left at offset
};

// How a walk over the record headers ended.
enum class WalkEnd {
    EndOfFileRecord, // reached EMR_EOF (passed to the callback)
    ShortHeader,     // fewer than 8 bytes left for a header (none when at the end)
    BadType,         // type 0 or above EMR_MAX_TYPE
    ZeroSize,        // nSize 0
    EndWraps,        // offset + nSize passes 2^32
    BeyondFile,      // offset + nSize lies beyond the end of the file
};
const char *WalkEndText(WalkEnd end); // "type out of range", ...

struct RecordWalk {
    RecordLocation stop; // the EMR_EOF record, or the one the walk could not pass
    WalkEnd end = WalkEnd::EndOfFileRecord;
};

// Walks the record headers from `from`, host-side from the file's bytes, and
// calls each(ctx, offset, type, size) for every record it can pass (and for
// the EMR_EOF record).  Steps by nSize exactly as the module's loop moves
// between records it does not handle.
RecordWalk WalkRecords(const FileObject &file, uint32_t from,
                       void (*each)(void *ctx, uint32_t offset, uint32_t type, uint32_t size),
                       void *ctx);

// Walks the record headers from `from` (a record boundary the module
// stopped at) and returns the first record that cannot be read through:
// type 0 or above EMR_MAX_TYPE, size 0, an end that wraps past 2^32 or lies
// beyond the file, a header cut short by the end of the file; or else the
// EMR_EOF record, where the walk (like the host's stop policy) ends.
RecordLocation LocateRecord(const FileObject &file, uint32_t from);

} // namespace emfhost
