/*
 * Runs the filter module on a file and keeps its host calls as a list of Call values that tests
 * can filter, count and print. RunFileObject drives one session through Open, Section and repeated
 * Read, while the sink's callbacks append one Call each, with payload bytes and text copied. Once
 * the session is gone, the calls, the file's log and the outcome are handed over in a Recording.
 * The module is loaded once and shared by the runs.
 */
#include "recording.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "emfhost/names.h"

namespace emftest {

// ---- Call --------------------------------------------------------------------

std::string Call::Describe() const {
    // Gives one line such as "name 0x1f 3 4 payload=40": the code in hex unless it has a name, the
    // arguments in decimal, and payload and text only when not empty.
    std::ostringstream os;
    const char *name = emfhost::HostRoutineName(uint32_t(routine));
    if (name != nullptr)
        os << name;
    else
        os << "routine " << routine;
    const char *codeName = nullptr;
    if (routine == SO_EMIT_GRAPHIC) codeName = emfhost::GraphicCommandName(code);
    if (routine == SO_EMIT_GRAPHIC_ATTR) codeName = emfhost::GraphicAttrName(code);
    if (routine == SO_SIGNAL_BREAK) codeName = emfhost::BreakKindName(code);
    if (codeName != nullptr)
        os << ' ' << codeName;
    else
        os << " 0x" << std::hex << code << std::dec;
    for (uint32_t a : args)
        os << ' ' << a;
    if (!payload.empty()) os << " payload=" << payload.size();
    if (!text.empty()) os << " \"" << text << '"';
    return os.str();
}

std::ostream &operator<<(std::ostream &os, const Call &c) { return os << c.Describe(); }

std::vector<Call> Of(const std::vector<Call> &calls, int routine) {
    std::vector<Call> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const Call &c) { return c.routine == routine; });
    return out;
}

std::vector<Call> Of(const std::vector<Call> &calls, int routine, uint32_t code) {
    std::vector<Call> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const Call &c) { return c.routine == routine && c.code == code; });
    return out;
}

size_t Count(const std::vector<Call> &calls, int routine) {
    return size_t(std::count_if(calls.begin(), calls.end(),
                                [&](const Call &c) { return c.routine == routine; }));
}

size_t Count(const std::vector<Call> &calls, int routine, uint32_t code) {
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const Call &c) {
        return c.routine == routine && c.code == code;
    }));
}

std::vector<Call> Without(const std::vector<Call> &calls, int routine) {
    std::vector<Call> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const Call &c) { return c.routine != routine; });
    return out;
}

std::vector<int> Routines(const std::vector<Call> &calls) {
    std::vector<int> out;
    for (const Call &c : calls)
        out.push_back(c.routine);
    return out;
}

// ---- RecordingSink -------------------------------------------------------------

void CallRecorder::Add(int routine, uint32_t code, std::vector<uint32_t> args, const void *payload,
                       size_t size) {
    Call c;
    c.routine = routine;
    c.code = code;
    c.args = std::move(args);
    // Without bytes the payload stays empty; with them it is copied, so the Call outlasts the
    // caller's buffer.
    if (payload != nullptr && size != 0) {
        const auto *p = static_cast<const uint8_t *>(payload);
        c.payload.assign(p, p + size);
    }
    calls.push_back(std::move(c));
}

void CallRecorder::Record(int routine, std::vector<uint32_t> values) {
    // {7, 1, 2} becomes code 7 with arguments 1 and 2; an empty list is recorded as code 0 without
    // arguments.
    if (values.empty()) return Add(routine, 0);
    const uint32_t code = values.front();
    values.erase(values.begin());
    Add(routine, code, std::move(values));
}

void RecordingSink::SignalBreak(uint32_t kind, uint32_t answer) {
    Add(SO_SIGNAL_BREAK, kind, {answer});
}
void RecordingSink::SetGraphicHeader(const GraphicHeader &h) {
    Add(SO_SET_GRAPHIC_HEADER, 0, {}, &h, sizeof h);
}
uint32_t RecordingSink::CreateBitmap(uint32_t a, uint32_t b, uint32_t c, const void *desc40) {
    // The id goes back to the caller and is also kept as the last argument, so a later use of the
    // bitmap can be matched to this call.
    const uint32_t id = nextBitmapId++;
    Add(SO_CREATE_BITMAP, a, {b, c, id}, desc40, 40);
    return id;
}
void RecordingSink::SetFontFace(uint32_t familyClass, const char *face) {
    Add(SO_SET_FONT_FACE, familyClass);
    // Reads at most 33 bytes, so a name without a terminator cannot run on; a null face leaves the
    // text empty.
    if (face != nullptr) calls.back().text.assign(face, strnlen(face, 33));
}
void RecordingSink::EmitGraphic(uint32_t code, uint32_t size, const void *payload) {
    Add(SO_EMIT_GRAPHIC, code, {size}, payload, size);
}
void RecordingSink::EmitGraphicAttr(uint32_t code, uint32_t size, const void *payload) {
    Add(SO_EMIT_GRAPHIC_ATTR, code, {size}, payload, size);
}
void RecordingSink::SetEmbeddedSource(const void *desc1208) {
    Add(SO_SET_EMBEDDED_SOURCE, 0, {}, desc1208, 1208);
}
void RecordingSink::SetEmbeddedImage(const void *info196) {
    Add(SO_SET_EMBEDDED_IMAGE, 0, {}, info196, 196);
}
void RecordingSink::PlaceEmbeddedObject(uint32_t zero, uint32_t number, const void *placement188) {
    Add(SO_PLACE_EMBEDDED_OBJECT, zero, {number}, placement188, 188);
}

// ---- drivers ---------------------------------------------------------------

const emfhost::Module *TheModule() {
    // Function statics load the module on the first call. A failed load is not retried: each later
    // call returns null and adds a test failure again.
    static std::string error;
    static const std::unique_ptr<emfhost::Module> module = emfhost::Module::Load(nullptr, &error);
    if (module == nullptr) ADD_FAILURE() << "cannot load the filter module: " << error;
    return module.get();
}

std::vector<Call> Recording::ReadCalls() const {
    if (firstReadCall >= calls.size()) return {};
    return std::vector<Call>(calls.begin() + std::ptrdiff_t(firstReadCall), calls.end());
}

// The life cycle of emfhost::RunFile, with the index of the first call of
// VwStreamRead noted on the way.
Recording RunFileObject(emfhost::FileObject &file, const emfhost::RunOptions &options) {
    using Status = emfhost::RunResult::Status;
    Recording run;
    const emfhost::Module *module = TheModule();
    if (module == nullptr) return run;
    RecordingSink sink;
    emfhost::RunResult &r = run.result;
    {
        // The session lives in this inner block so that it is destroyed before the calls and the
        // log are taken below, which lets anything its teardown adds be included; the sink,
        // declared outside, outlives it.
        emfhost::Session session(*module, file, sink, options);
        // Has to run while the session lives, since it asks it for the abort code and the resume
        // position, from which the record is located.
        auto aborted = [&] {
            r.status = Status::Aborted;
            r.abortCode = session.abortCode();
            const emfhost::RecordLocation at =
                emfhost::LocateRecord(file, session.resumePosition());
            r.recordOffset = at.offset;
            r.recordType = at.type;
        };
        // The early returns leave just this lambda, so the calls gathered so far are handed over
        // whatever the outcome.
        [&] {
            if (!session.Up()) {
                r.status = Status::NoStream;
                return;
            }
            r.openResult = session.Open();
            if (session.aborted()) return aborted();
            if (r.openResult != EMF_OK) {
                r.status = r.openResult == ERR_NO_MEMORY ? Status::NoMemory : Status::OpenFailed;
                return;
            }
            session.Section();
            if (session.aborted()) return aborted();
            // Taken after Open and Section, so the calls they made lie below this index.
            run.firstReadCall = sink.calls.size();
            for (;;) {
                // Zero means no limit; with a limit of 2, the third pass stops here and readCalls
                // stays 2.
                if (options.maxReadCalls != 0 && r.readCalls >= options.maxReadCalls) break;
                r.readCalls++;
                if (!session.Read(&r.readResult)) return aborted();
                if (r.readResult == ERR_NO_MEMORY) {
                    r.status = Status::NoMemory;
                    return;
                }
                // An EMF_OK result before the end of the file leads to another Read; anything else
                // ends the loop, with readResult keeping the last value.
                if (r.readResult != EMF_OK || session.AtEndOfFile()) break;
            }
        }();
        if (run.firstReadCall == 0) run.firstReadCall = sink.calls.size();
    }
    run.calls = std::move(sink.calls);
    run.fileLog = file.log;
    return run;
}

Recording RunBytes(const std::vector<uint8_t> &bytes, const emfhost::RunOptions &options,
                   const emfhost::FileOptions &fileOptions) {
    std::unique_ptr<emfhost::FileObject> file = emfhost::MemoryFile(bytes);
    file->options = fileOptions;
    return RunFileObject(*file, options);
}

std::vector<std::string> Corpus() {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (const char *sub : {"real", "damaged", "testbed"}) {
        const fs::path dir = fs::path(EMF_CORPUS_DIR) / sub;
        // A missing folder is skipped, so the list can be partial or empty.
        if (!fs::is_directory(dir, ec)) continue;
        for (const fs::directory_entry &e : fs::directory_iterator(dir, ec))
            if (e.is_regular_file(ec)) files.push_back(e.path().string());
    }
    // Directory iteration has no specified order; sorting gives each run the same sequence.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened looks the same to the caller as an empty one.
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

} // namespace emftest
