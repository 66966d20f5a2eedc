// emfhost info: what the header gives and the records by type.
//
// The frame and resolution are the module's (its section start hands over
// the graphic header); the rest is read from the file's bytes.
#include <cstring>

#include "commands.h"

namespace emfhost::tool {

namespace {

class HeaderSink : public Sink {
  public:
    bool have = false;
    GraphicHeader header{};
    void SetGraphicHeader(const GraphicHeader &h) override {
        header = h;
        have = true;
    }
};

// The EMR_HEADER fields this command prints, at their file offsets.
struct RawHeader {
    int32_t bounds[4], frame[4];
    uint32_t version, bytes, records;
    uint16_t handles;
    uint32_t paletteEntries;
    int32_t device[2], millimeters[2];
};

bool ReadRawHeader(const FileObject &f, RawHeader *h) {
    uint8_t b[88];
    if (f.ReadAt(0, b, sizeof b) != int64_t(sizeof b)) return false;
    std::memcpy(h->bounds, b + 8, 16);
    std::memcpy(h->frame, b + 24, 16);
    std::memcpy(&h->version, b + 44, 4);
    std::memcpy(&h->bytes, b + 48, 4);
    std::memcpy(&h->records, b + 52, 4);
    std::memcpy(&h->handles, b + 56, 2);
    std::memcpy(&h->paletteEntries, b + 68, 4);
    std::memcpy(h->device, b + 72, 8);
    std::memcpy(h->millimeters, b + 80, 8);
    return true;
}

struct Counts {
    uint64_t byType[EMR_MAX_TYPE + 1] = {};
    uint64_t total = 0;
};

void Count(void *ctx, uint32_t, uint32_t type, uint32_t) {
    auto *c = static_cast<Counts *>(ctx);
    c->byType[type]++; // the walk passes only types 1..EMR_MAX_TYPE
    c->total++;
}

// Up, open and section start, no record read: the module's header.
int ModuleHeader(Context &c, const Module &module, FileObject &file, GraphicHeader *out) {
    HeaderSink sink;
    Session session(module, file, sink, c.Run());
    RunResult r;
    if (!session.Up()) {
        r.status = RunResult::Status::NoMemory;
        return c.Report(r);
    }
    r.openResult = session.Open();
    if (session.aborted()) {
        r.status = RunResult::Status::Aborted;
        r.abortCode = session.abortCode();
        const RecordLocation at = LocateRecord(file, 0);
        r.recordOffset = at.offset;
        r.recordType = at.type;
        return c.Report(r);
    }
    if (r.openResult != EMF_OK) {
        r.status = r.openResult == ERR_NO_MEMORY ? RunResult::Status::NoMemory
                                                 : RunResult::Status::OpenFailed;
        return c.Report(r);
    }
    session.Section();
    *out = sink.header;
    return kExitOk;
}

} // namespace

int RunInfo(Context &c) {
    auto file = c.OpenInput();
    if (file == nullptr) return kExitCannotOpen;
    const Module *module = c.LoadModule();
    if (module == nullptr) return kExitCannotOpen;

    GraphicHeader g{};
    if (int status = ModuleHeader(c, *module, *file, &g); status != kExitOk) return status;
    RawHeader h{};
    ReadRawHeader(*file, &h); // the module read these bytes already
    Counts counts;
    const RecordWalk walk = WalkRecords(*file, 0, Count, &counts);

    FILE *out = c.Output();
    if (out == nullptr) return kExitCannotOpen;
    const EmfRect &f = g.pictureFrame;
    std::fprintf(out, "file: %s\n", c.options.file.c_str());
    std::fprintf(out, "size: %llu bytes (header nBytes %u)\n",
                 static_cast<unsigned long long>(file->Size()), h.bytes);
    std::fprintf(out, "version: 0x%08X\n", h.version);
    if (g.xResolution != 0 || g.yResolution != 0)
        std::fprintf(out, "frame: (%d,%d)-(%d,%d) device units\n", f.left, f.top, f.right,
                     f.bottom);
    else
        std::fprintf(out, "frame: (%d,%d)-(%d,%d) 0.01 mm (no device size to convert with)\n",
                     f.left, f.top, f.right, f.bottom);
    std::fprintf(out, "frame in 0.01 mm: (%d,%d)-(%d,%d)\n", h.frame[0], h.frame[1], h.frame[2],
                 h.frame[3]);
    std::fprintf(out, "bounds: (%d,%d)-(%d,%d)\n", h.bounds[0], h.bounds[1], h.bounds[2],
                 h.bounds[3]);
    std::fprintf(out, "resolution: %ux%u dpi\n", g.xResolution, g.yResolution);
    std::fprintf(out, "device: %dx%d pixels, %dx%d mm\n", h.device[0], h.device[1],
                 h.millimeters[0], h.millimeters[1]);
    std::fprintf(out, "object table: %u handles%s\n", h.handles,
                 h.handles == 0 ? " (the module's default size)" : "");
    std::fprintf(out, "palette entries: %u\n", h.paletteEntries);
    std::fprintf(out, "records: %llu (header nRecords %u)\n",
                 static_cast<unsigned long long>(counts.total), h.records);
    for (uint32_t t = 1; t <= EMR_MAX_TYPE; ++t)
        if (counts.byType[t] != 0)
            std::fprintf(out, "  %-28s %llu\n", RecordTypeName(t),
                         static_cast<unsigned long long>(counts.byType[t]));
    if (walk.end != WalkEnd::EndOfFileRecord)
        std::fprintf(out, "walk stopped at offset 0x%X: %s\n", walk.stop.offset,
                     WalkEndText(walk.end));
    return c.CloseOutput() ? kExitOk : kExitCannotOpen;
}

} // namespace emfhost::tool
