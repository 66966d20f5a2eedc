// The recording host for tests: a sink that keeps every host call as data,
// and drivers that run EMF bytes through the real module.
//
//   auto run = emftest::RunBytes(emftest::MinimalEmf());
//   EXPECT_EQ(run.result.status, emfhost::RunResult::Status::Ok);
//   for (const Call &c : Of(run.ReadCalls(), SO_EMIT_GRAPHIC)) ...
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <emffilter/emffilter.h>

#include "emfhost/host.h"

namespace emftest {

// One host call.  `code` is the routine's first argument (0 when it has
// none) and `args` the arguments after it, in order (signed ones as their
// bits, pointers as 1 when not null), except for these:
//   SOEmitGraphic / SOEmitGraphicAttr   code, {size}, payload = the size bytes
//   SOSignalBreak                       kind, {the driver's answer}
//   SOSetFontFace                       familyClass, text = face name
//   SOSetGraphicHeader                  payload = 48 bytes
//   SOCreateBitmap                      a, {b, c, id returned}, payload = 40 bytes
//   SOSetEmbeddedSource / Image         payload = 1208 / 196 bytes
//   SOPlaceEmbeddedObject               0, {number}, payload = 188 bytes
struct Call {
    int routine = 0; // SO_* host routine id
    uint32_t code = 0;
    std::vector<uint8_t> payload;
    std::vector<uint32_t> args;
    std::string text;

    bool operator==(const Call &) const = default;

    // The payload as one T; a size mismatch is a test failure (and gives a
    // zero-filled T).
    template <class T> T As() const {
        T v{};
        if (payload.size() != sizeof(T)) {
            ADD_FAILURE() << "payload of " << Describe() << " is " << payload.size()
                          << " bytes, expected " << sizeof(T);
            return v;
        }
        std::memcpy(&v, payload.data(), sizeof(T));
        return v;
    }
    // The payload as an array of T; its size must be a multiple of sizeof(T).
    template <class T> std::vector<T> AsArray() const {
        if (payload.size() % sizeof(T) != 0) {
            ADD_FAILURE() << "payload of " << Describe() << " is " << payload.size()
                          << " bytes, not a multiple of " << sizeof(T);
            return {};
        }
        std::vector<T> v(payload.size() / sizeof(T));
        if (!v.empty()) std::memcpy(v.data(), payload.data(), payload.size());
        return v;
    }
    // "SOEmitGraphicAttr GAT_PEN size=16" (for failure messages).
    std::string Describe() const;
};

std::ostream &operator<<(std::ostream &os, const Call &c);

// Calls of one routine, or of one routine and code.
std::vector<Call> Of(const std::vector<Call> &calls, int routine);
std::vector<Call> Of(const std::vector<Call> &calls, int routine, uint32_t code);
size_t Count(const std::vector<Call> &calls, int routine);
size_t Count(const std::vector<Call> &calls, int routine, uint32_t code);
// The calls without those of one routine (e.g. SO_SIGNAL_BREAK).
std::vector<Call> Without(const std::vector<Call> &calls, int routine);
// The routine ids, in order.
std::vector<int> Routines(const std::vector<Call> &calls);

// Records every plain routine by the rule above: its integer arguments in
// order (pointers as "not null"), the first as `code`.  RecordingSink adds
// the payloads and the adapted routines.
class CallRecorder : public emfhost::Sink {
  public:
    std::vector<Call> calls;

#define EMFTEST_RECORD(id, name, result, params, args)                                             \
    EMFHOST_UNLESS(EMFHOST_ADAPTED_##name)                                                         \
    (void name(EMFHOST_LESS_USER params) override { Record(id, Values args); })
    EMF_HOST_ROUTINES(EMFTEST_RECORD)
#undef EMFTEST_RECORD

  protected:
    static uint32_t Arg(uint32_t v) { return v; }
    static uint32_t Arg(int32_t v) { return uint32_t(v); }
    static uint32_t Arg(const void *p) { return p != nullptr; }
    static uint32_t Arg(const char *p) { return p != nullptr; }
    template <class... T> static std::vector<uint32_t> Values(T... v) { return {Arg(v)...}; }
    // A call with code = values[0] (0 when there are none) and the rest.
    void Record(int routine, std::vector<uint32_t> values);
    void Add(int routine, uint32_t code, std::vector<uint32_t> args = {},
             const void *payload = nullptr, size_t size = 0);
};

class RecordingSink : public CallRecorder {
  public:
    uint32_t nextBitmapId = 1; // CreateBitmap answers this, then increments

    std::vector<Call> Of(int routine) const { return emftest::Of(calls, routine); }
    std::vector<Call> Of(int routine, uint32_t code) const {
        return emftest::Of(calls, routine, code);
    }

    void SignalBreak(uint32_t kind, uint32_t answer) override;
    void SetGraphicHeader(const GraphicHeader &h) override;
    uint32_t CreateBitmap(uint32_t a, uint32_t b, uint32_t c, const void *desc40) override;
    void SetFontFace(uint32_t familyClass, const char *face) override;
    void EmitGraphic(uint32_t code, uint32_t size, const void *payload) override;
    void EmitGraphicAttr(uint32_t code, uint32_t size, const void *payload) override;
    void SetEmbeddedSource(const void *desc1208) override;
    void SetEmbeddedImage(const void *info196) override;
    void PlaceEmbeddedObject(uint32_t zero, uint32_t number, const void *placement188) override;
};

// The module, loaded once per process (Module::Load(nullptr)).  A load
// failure fails the calling test and returns null.
const emfhost::Module *TheModule();

// What one run produced.
struct Recording {
    emfhost::RunResult result;
    std::vector<Call> calls;             // every host call, in order
    size_t firstReadCall = 0;            // index in `calls` of the first call made by VwStreamRead
    emfhost::FileCallLog fileLog;        // the module's calls on the host file
    std::vector<Call> ReadCalls() const; // calls made by VwStreamRead
};

// Runs the whole life cycle over `bytes` (as emfhost::RunFile does) with a
// RecordingSink.  `fileOptions` configures the host file object.
Recording RunBytes(const std::vector<uint8_t> &bytes, const emfhost::RunOptions &options = {},
                   const emfhost::FileOptions &fileOptions = {});
// The same over a caller's file object (its log keeps counting).
Recording RunFileObject(emfhost::FileObject &file, const emfhost::RunOptions &options = {});

// The files of the shared corpus (real/, damaged/, testbed/ under
// EMF_CORPUS_DIR), sorted; empty when the folder is absent.
std::vector<std::string> Corpus();

// Reads a whole file; empty on failure.
std::vector<uint8_t> ReadFileBytes(const std::string &path);

} // namespace emftest
