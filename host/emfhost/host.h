// The reference host: loads the filter module with dlopen, provides host file
// objects, forwards every host routine to a C++ Sink, and drives the whole
// life cycle of one document.
//
// Used by the command-line tool, the tests, the benchmarks and the fuzzers.
#pragma once

#include <csetjmp>
#include <cstdint>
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

    // path null: $EMFFILTER_MODULE, then the build tree's module, then the
    // installed one.  Returns null and sets *error on failure.
    static std::unique_ptr<Module> Load(const char *path, std::string *error);
    ~Module();
};

// ---- host file objects ---------------------------------------------------

// Counts of the module's calls on a file object (for tests of the input
// stream's economy).
struct FileCallLog {
    uint32_t reads = 0, seeks = 0, tells = 0, getInfos = 0, seek64s = 0, tell64s = 0;
    std::vector<uint32_t> readSizes; // count argument of every read
};

struct FileOptions {
    bool refuse64 = false;     // getInfo(FILE_INFO_64BIT) answers non-zero
    bool no64Slots = false;    // seek64 / tell64 are null
    int64_t failReadsFrom = -1; // reads at or after this offset fail
    bool failSeeks = false;
};

// A HostFile followed by host data; `file` is what the module receives.
class FileObject {
  public:
    virtual ~FileObject() = default;
    HostFile *file() { return &vt_; }
    FileCallLog log;
    FileOptions options;
    virtual uint64_t Size() const = 0;

  protected:
    HostFile vt_{}; // must stay the first member of the object layout seen by the module
};

// Over bytes in memory (copied, or borrowed when `borrow` is true).
std::unique_ptr<FileObject> MemoryFile(const uint8_t *data, size_t size, bool borrow = false);
std::unique_ptr<FileObject> MemoryFile(std::vector<uint8_t> bytes);
// Over an open file descriptor (pread-based; the descriptor stays the caller's).
std::unique_ptr<FileObject> DescriptorFile(int fd);
// Opens a path read-only; null and *error on failure.
std::unique_ptr<FileObject> OpenPath(const std::string &path, std::string *error);

// ---- the sink: one virtual per host routine id ---------------------------

class Sink {
  public:
    virtual ~Sink() = default;
    virtual void PutChar(uint32_t /*ch*/) {}
    virtual void PutSpecialChar(uint32_t /*kind*/) {}
    // The answer is the driver's stop policy; sinks only observe the call.
    virtual void SignalBreak(uint32_t /*kind*/, uint32_t /*answer*/) {}
    virtual void SetSectionKind(uint32_t, uint32_t, uint32_t) {}
    virtual void Abort(uint32_t /*code*/) {}
    virtual void PaletteBegin() {}
    virtual void PaletteEntry(uint32_t, uint32_t, uint32_t) {}
    virtual void PaletteEnd() {}
    virtual void SetFontFace(uint32_t /*familyClass*/, const char * /*face*/) {}
    virtual void SetGraphicHeader(const GraphicHeader & /*h*/) {}
    virtual void EmitGraphic(uint32_t /*code*/, uint32_t /*size*/, const void * /*payload*/) {}
    virtual void EmitGraphicAttr(uint32_t /*code*/, uint32_t /*size*/, const void * /*payload*/) {}
    virtual void SetEmbeddedSource(const void * /*desc1208*/) {}
    virtual void SetEmbeddedImage(const void * /*info196*/) {}
    virtual void BeginEmbeddedObject(uint32_t /*kind*/, uint32_t /*number*/, uint32_t) {}
    virtual void EndEmbeddedObject(uint32_t /*kind*/, uint32_t /*number*/) {}
    virtual void PlaceEmbeddedObject(uint32_t, uint32_t /*number*/, const void * /*placement188*/) {}
    virtual void SetCharSet(uint32_t /*id*/) {}
    // Returns the bitmap id handed back to the module.
    virtual uint32_t CreateBitmap(uint32_t, uint32_t, uint32_t, const void * /*desc40*/) { return 0; }
    virtual void PutTaggedRecords(uint32_t /*tag*/, const void *, const void *) {}
    virtual void InitImageExtra(void * /*extra*/) {}
    virtual void PutTaggedValues(uint32_t /*tag*/, int32_t, int32_t, int32_t) {}
    virtual void SetTextProperty(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void PutSpecialRef(uint32_t /*kind*/, uint32_t /*recordStart*/, uint32_t /*offBmiField*/) {}
    virtual void EndSpecialRef() {}
};

// Forwards every call to several sinks in order.
class TeeSink : public Sink { /* defined in sinks.h */ };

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
    enum class Status { Ok, OpenFailed, NoStream, NoInstance, Aborted, NoMemory } status = Status::Ok;
    uint32_t openResult = 0;   // VwStreamOpen's result
    uint32_t readResult = 0;   // last VwStreamRead result
    uint32_t abortCode = 0;    // SOAbort code when status is Aborted
    uint32_t recordOffset = 0; // offset of the record being read at the abort
    uint32_t recordType = 0;   // its type (0 when unknown)
    uint32_t readCalls = 0;    // VwStreamRead calls made
    std::string Describe() const; // one line, e.g. "abort 9 at record offset 0x1C (EMR_POLYLINE)"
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

    bool Up();              // VwAllocProc, VwLocalUp, routines, user values; false on failure
    uint32_t Open();        // VwStreamOpen (under the abort guard)
    uint32_t Section();     // VwStreamSection
    // One VwStreamRead call.  Returns true when it returned normally; false
    // after an abort (abortCode() tells which).
    bool Read(uint32_t *result);
    bool AtEndOfFile() const; // the last stop was the end-of-file break
    void TakeSnapshot(uint8_t out[EMF_SNAPSHOT_SIZE]);
    void RestoreSnapshot(const uint8_t in[EMF_SNAPSHOT_SIZE]);
    void Close();           // VwStreamClose, VwLocalDown, VwFreeProc
    uint32_t abortCode() const;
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

// Name of an EMR_ record type ("EMR_POLYLINE16"), or "EMR_<n>".
const char *RecordTypeName(uint32_t type);

} // namespace emfhost
