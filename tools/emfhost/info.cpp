// emfhost info: what the header gives, the records by type, and what the
// module will not draw: the records it skips and EMF+ content, which lives
// in comment records the module passes over.  --json writes the same report
// as one JSON object.
//
// The frame and resolution are the module's (its section start hands over
// the graphic header); the rest is read from the file's bytes.
#include <cstring>

#include "commands.h"
#include "skipped_records.h"

namespace emfhost::tool {

namespace {

// Catches the header the module hands over at the section start. `header` starts zeroed, so
// ModuleHeader copies zeros if the call never comes.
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
    // Both run left, top, right, bottom. This frame is in 0.01 mm as the file stores it, unlike
    // the module's pictureFrame, which can be in device units.
    int32_t bounds[4], frame[4];
    uint32_t version, bytes, records;
    uint16_t handles;
    uint32_t paletteEntries;
    int32_t device[2], millimeters[2];
};

// Reads all 88 bytes at once, the last field ending at 80 + 8, so a shorter file returns false and
// leaves *h untouched.
bool ReadRawHeader(const FileObject &f, RawHeader *h) {
    uint8_t b[88];
    if (f.ReadAt(0, b, sizeof b) != int64_t(sizeof b)) return false;
    // Offsets that are passed over hold fields the report does not print: the record's type and
    // size at 0 and 4, the signature at 40, and the reserved and description fields from 58 to 67.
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

// Comment records by what they carry.
constexpr uint32_t kEmfPlusId = 0x2B464D45; // "EMF+"
// The file stores the low byte first, so 0x43494447 is the bytes 47 44 49 43, "GDIC".
constexpr uint32_t kPublicId = 0x43494447;  // "GDIC"
constexpr uint16_t kEmfPlusHeader = 0x4001;
constexpr uint16_t kEmfPlusDualFlag = 0x0001;

// Filled by Count during the record walk. `file` must be set before the walk starts, because Count
// reads the comments' bytes through it.
struct Counts {
    const FileObject *file = nullptr;
    // Indexed by the record type itself, hence the extra entry; types start at 1 and entry 0 stays
    // 0.
    uint64_t byType[EMR_MAX_TYPE + 1] = {};
    uint64_t total = 0;
    uint64_t comments = 0, emfPlusComments = 0, publicComments = 0;
    uint64_t emfPlusRecords = 0;
    // emfPlusDual means something only when emfPlusHeader is true; the first EMF+ header sets
    // both.
    bool emfPlusHeader = false, emfPlusDual = false;
};

// Each type must stand in kSkippedRecords once, since a repeated one would be added twice.
uint64_t SkippedTotal(const Counts &c) {
    uint64_t n = 0;
    for (uint32_t t : kSkippedRecords)
        n += c.byType[t];
    return n;
}

// Records the module draws from or keeps state for: all but the header, the
// end and those it passes over.
uint64_t HandledTotal(const Counts &c) {
    // With 10 records, among them one header, one end and 3 skipped, 5 remain. The unsigned
    // subtraction relies on kSkippedRecords naming neither the header nor the end record, which
    // would then be taken off twice.
    return c.total - c.byType[EMR_HEADER] - c.byType[EMR_EOF] - SkippedTotal(c);
}

// A file whose picture is in EMF+ records alone: no header says it is dual,
// or one does but no EMF record is there to draw (the module then draws
// nothing).
bool EmfPlusOnly(const Counts &c) {
    // Without EMF+ comments this is false. A dual header with 5 handled records also gives false;
    // the same header with none gives true.
    return c.emfPlusComments != 0 && !(c.emfPlusHeader && c.emfPlusDual && HandledTotal(c) != 0);
}

uint32_t U32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The EMF+ records of one comment: a 12-byte header each (type, flags,
// size, data size), sizes taken as given but kept inside the comment.
void CountEmfPlus(Counts *c, uint64_t at, uint64_t end) {
    while (end - at >= 12) {
        uint8_t h[12];
        if (c->file->ReadAt(at, h, sizeof h) != int64_t(sizeof h)) return;
        uint16_t type, flags;
        std::memcpy(&type, h, 2);
        std::memcpy(&flags, h + 2, 2);
        const uint32_t size = U32(h + 4);
        // A size below 12 could not even cover the record's own header, and a size of 0 would
        // leave `at` in place and loop forever. Such a record ends the count and is not counted
        // itself.
        if (size < 12 || size > end - at) return;
        c->emfPlusRecords++;
        // Only the first header in the file decides whether it is dual. Later ones, in this
        // comment or another, count as records but change nothing else.
        if (type == kEmfPlusHeader && !c->emfPlusHeader) {
            c->emfPlusHeader = true;
            c->emfPlusDual = (flags & kEmfPlusDualFlag) != 0;
        }
        at += size;
    }
}

// Called by WalkRecords for each record, with the Counts that RunInfo passes as `ctx`. The
// counters go up before the comment is examined, so a comment too short to identify is still
// counted and shows up as "other".
void Count(void *ctx, uint32_t offset, uint32_t type, uint32_t size) {
    auto *c = static_cast<Counts *>(ctx);
    c->byType[type]++; // the walk passes only types 1..EMR_MAX_TYPE
    c->total++;
    if (type != EMR_GDICOMMENT) return;
    c->comments++;
    uint8_t h[8]; // cbData, then the identifier
    // The 16 bytes are type, size, cbData and identifier, 4 each. The read starts at offset 8,
    // past the type and size.
    if (size < 16 || c->file->ReadAt(offset + 8, h, sizeof h) != int64_t(sizeof h)) return;
    // The data starts 12 bytes into the record. At offset 100 with size 56 and cbData 42 it ends
    // at 154, not at the record's end of 156, so padding is not taken for an EMF+ record.
    const uint64_t dataEnd = std::min<uint64_t>(uint64_t(offset) + 12 + U32(h), offset + size);
    if (U32(h + 4) == kEmfPlusId) {
        c->emfPlusComments++;
        CountEmfPlus(c, uint64_t(offset) + 16, dataEnd);
    } else if (U32(h + 4) == kPublicId) {
        c->publicComments++;
    }
}

// Up, open and section start, no record read: the module's header.
int ModuleHeader(Context &c, const Module &module, FileObject &file, GraphicHeader *out) {
    HeaderSink sink;
    Session session(module, file, sink, c.Run());
    // There is no run here to produce a result, so one is filled in by hand to let Report() choose
    // the message and exit status.
    RunResult r;
    if (!session.Up()) {
        r.status = RunResult::Status::NoMemory;
        return c.Report(r);
    }
    r.openResult = session.Open();
    // openResult is already stored at this point because Report() needs it: bad data with a failed
    // open means the file is no EMF (3), while bad data after a good open is an abort (4).
    if (session.aborted()) {
        r.status = RunResult::Status::Aborted;
        r.abortCode = session.abortCode();
        const RecordLocation at = LocateRecord(file, 0);
        r.recordOffset = at.offset;
        r.recordType = at.type;
        return c.Report(r);
    }
    if (r.openResult != EMF_OK) {
        // Lack of memory is singled out; as OpenFailed it would be reported as a file that is not
        // an EMF, with status 3 instead of 5.
        r.status = r.openResult == ERR_NO_MEMORY ? RunResult::Status::NoMemory
                                                 : RunResult::Status::OpenFailed;
        return c.Report(r);
    }
    // This call makes the module hand its header to the sink, so the copy has to come after it.
    session.Section();
    *out = sink.header;
    return kExitOk;
}

// Everything the command reports, gathered before any of it is written.
struct Report {
    std::string file;
    uint64_t size = 0;
    // The header as the module gives it, for the frame and resolution; `raw` holds the fields as
    // the file stores them, and the output shows both frames.
    GraphicHeader module{};
    RawHeader raw{};
    Counts counts;
    RecordWalk walk;
    // Filled by Gather and printed last by both output forms.
    std::vector<std::string> warnings;
};

// Needs the size, both headers, the counts and the walk to be complete. Warnings do not affect the
// exit status: RunInfo still ends with kExitOk.
void Gather(Report &r) {
    const Counts &c = r.counts;
    // Only a file shorter than its header says is reported; extra bytes after the stated size give
    // no warning.
    if (r.size < r.raw.bytes)
        r.warnings.push_back("truncated: " + Grouped(r.size) + " of " + Grouped(r.raw.bytes) +
                             " bytes");
    if (r.walk.end != WalkEnd::EndOfFileRecord) {
        char text[160];
        std::snprintf(text, sizeof text, "the records end early, at offset 0x%X: %s",
                      r.walk.stop.offset, WalkEndText(r.walk.end));
        r.warnings.push_back(text);
    }
    if (EmfPlusOnly(c))
        r.warnings.push_back(
            "EMF+ only: the picture is drawn by EMF+ records, which this module does not read; "
            "what it draws from the EMF records alone may be empty or incomplete");
}

// Write errors are not checked line by line; FinishOutput reports them when the stream is closed.
// The 64-bit counts are cast because the type behind uint64_t differs between platforms and %llu
// needs exactly unsigned long long.
void WriteText(FILE *out, const Report &r) {
    const RawHeader &h = r.raw;
    const EmfRect &f = r.module.pictureFrame;
    const Counts &c = r.counts;
    std::fprintf(out, "file: %s\n", r.file.c_str());
    std::fprintf(out, "size: %llu bytes (header nBytes %u)\n",
                 static_cast<unsigned long long>(r.size), h.bytes);
    std::fprintf(out, "version: 0x%08X\n", h.version);
    if (r.module.xResolution != 0 || r.module.yResolution != 0)
        std::fprintf(out, "frame: (%d,%d)-(%d,%d) device units\n", f.left, f.top, f.right,
                     f.bottom);
    else
        std::fprintf(out, "frame: (%d,%d)-(%d,%d) 0.01 mm (no device size to convert with)\n",
                     f.left, f.top, f.right, f.bottom);
    std::fprintf(out, "frame in 0.01 mm: (%d,%d)-(%d,%d)\n", h.frame[0], h.frame[1], h.frame[2],
                 h.frame[3]);
    std::fprintf(out, "bounds: (%d,%d)-(%d,%d)\n", h.bounds[0], h.bounds[1], h.bounds[2],
                 h.bounds[3]);
    std::fprintf(out, "resolution: %ux%u dpi\n", r.module.xResolution, r.module.yResolution);
    std::fprintf(out, "device: %dx%d pixels, %dx%d mm\n", h.device[0], h.device[1],
                 h.millimeters[0], h.millimeters[1]);
    std::fprintf(out, "object table: %u handles%s\n", h.handles,
                 h.handles == 0 ? " (the module's default size)" : "");
    std::fprintf(out, "palette entries: %u\n", h.paletteEntries);
    std::fprintf(out, "records: %llu (header nRecords %u)\n",
                 static_cast<unsigned long long>(c.total), h.records);
    for (uint32_t t = 1; t <= EMR_MAX_TYPE; ++t)
        if (c.byType[t] != 0)
            std::fprintf(out, "  %-28s %llu\n", RecordTypeName(t),
                         static_cast<unsigned long long>(c.byType[t]));
    std::fprintf(out, "skipped by the module (not drawn): %llu\n",
                 static_cast<unsigned long long>(SkippedTotal(c)));
    // These records are already in the list above, so the two lists must not be added together.
    for (uint32_t t : kSkippedRecords)
        if (c.byType[t] != 0)
            std::fprintf(out, "  %-28s %llu\n", RecordTypeName(t),
                         static_cast<unsigned long long>(c.byType[t]));
    if (c.comments != 0)
        std::fprintf(
            out, "comments: %llu (EMF+ %llu, public %llu, other %llu)\n",
            static_cast<unsigned long long>(c.comments),
            static_cast<unsigned long long>(c.emfPlusComments),
            static_cast<unsigned long long>(c.publicComments),
            static_cast<unsigned long long>(c.comments - c.emfPlusComments - c.publicComments));
    // The order of the tests matters: the dual flag is looked at only once a header is known to
    // exist. Every wording but the "dual (...)" one goes with the EMF+ only warning.
    if (c.emfPlusComments != 0)
        std::fprintf(
            out, "EMF+: %llu records, %s\n", static_cast<unsigned long long>(c.emfPlusRecords),
            !c.emfPlusHeader       ? "no EMF+ header"
            : !c.emfPlusDual       ? "EMF+ only"
            : HandledTotal(c) != 0 ? "dual (the EMF records draw the picture as well)"
                                   : "dual by its header, but no EMF record draws: EMF+ only");
    for (const std::string &w : r.warnings)
        std::fprintf(out, "warning: %s\n", w.c_str());
}

// ---- JSON ------------------------------------------------------------------

// A JSON string: control characters escaped, bytes that are not UTF-8
// (file names may hold any) as U+FFFD.
void JsonString(std::string &out, const std::string &s) {
    out += '"';
    // The loop header has no increment: each pass moves `i` by one for an ASCII or bad byte, or by
    // the whole length of a valid sequence.
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            // JSON demands an escape for the quote, the backslash and everything below 0x20; other
            // ASCII, 0x7F included, is copied as it is.
            if (b == '"' || b == '\\') {
                out += '\\';
                out += char(b);
            } else if (b < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", b);
                out += esc;
            } else {
                out += char(b);
            }
            ++i;
            continue;
        }
        // The length of a well-formed sequence, or 0.
        size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                   : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4
                                            : 0;
        // Setting n to 0 also ends this loop. For a name ending in E2 82 the third byte is
        // missing, so n becomes 0 and each of the two bytes is replaced separately.
        for (size_t k = 1; k < n; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 0;
        if (n == 3) {
            const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            // After E0 a second byte below A0 is an overlong form of a shorter sequence; after ED
            // one from A0 up encodes a surrogate. UTF-8 allows neither.
            if ((b == 0xE0 && c1 < 0xA0) || (b == 0xED && c1 >= 0xA0)) n = 0;
        } else if (n == 4) {
            const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            // After F0 a second byte below 90 is overlong, and after F4 one from 90 up lies beyond
            // U+10FFFF.
            if ((b == 0xF0 && c1 < 0x90) || (b == 0xF4 && c1 >= 0x90)) n = 0;
        }
        if (n == 0) {
            // These are the UTF-8 bytes of U+FFFD. Only one input byte is consumed, so a valid
            // character right after a bad byte survives.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    out += '"';
}

// The key is written without escaping, so it must be free of quotes, backslashes and control
// characters.
void JsonKey(std::string &out, const char *key) {
    out += '"';
    out += key;
    out += "\":";
}

// Leaves a comma behind the value; either another member follows or EndObject removes it.
template <typename T> void JsonNumber(std::string &out, const char *key, T v) {
    JsonKey(out, key);
    out += std::to_string(v);
    out += ',';
}

template <typename T> void JsonArray(std::string &out, const char *key, const T *v, size_t n) {
    JsonKey(out, key);
    out += '[';
    for (size_t i = 0; i < n; ++i) {
        if (i != 0) out += ',';
        out += std::to_string(v[i]);
    }
    out += "],";
}

// Takes off the comma left by the last member; an object without members ends in '{' and becomes
// "{}". `out` must not be empty, as back() needs a character.
void EndObject(std::string &out) {
    if (out.back() == ',') out.pop_back();
    out += '}';
}

// Types that do not occur are left out, so a missing name means a count of 0. No comma follows the
// closing brace; the caller adds what comes next.
void JsonByType(std::string &out, const Counts &c, const uint32_t *types, size_t n) {
    out += '{';
    for (size_t i = 0; i < n; ++i)
        if (c.byType[types[i]] != 0) JsonNumber(out, RecordTypeName(types[i]), c.byType[types[i]]);
    EndObject(out);
}

// Builds the whole object in memory. Each section ends with its own comma, except the warnings,
// which come last and close the object.
std::string Json(const Report &r) {
    const RawHeader &h = r.raw;
    const Counts &c = r.counts;
    std::string o = "{";
    JsonKey(o, "file");
    JsonString(o, r.file);
    o += ',';
    JsonNumber(o, "size", r.size);
    JsonKey(o, "header");
    o += '{';
    JsonNumber(o, "version", h.version);
    JsonNumber(o, "bytes", h.bytes);
    JsonNumber(o, "records", h.records);
    const EmfRect &f = r.module.pictureFrame;
    const int32_t frame[4] = {f.left, f.top, f.right, f.bottom};
    JsonArray(o, "frame", frame, 4);
    JsonArray(o, "frame001mm", h.frame, 4);
    JsonArray(o, "bounds", h.bounds, 4);
    const uint32_t dpi[2] = {r.module.xResolution, r.module.yResolution};
    JsonArray(o, "resolution", dpi, 2);
    JsonArray(o, "devicePixels", h.device, 2);
    JsonArray(o, "deviceMillimeters", h.millimeters, 2);
    JsonNumber(o, "handles", h.handles);
    JsonNumber(o, "paletteEntries", h.paletteEntries);
    EndObject(o);
    o += ',';

    // Lists every type from 1 to EMR_MAX_TYPE, so JsonByType can serve both this full list and
    // kSkippedRecords.
    uint32_t all[EMR_MAX_TYPE];
    for (uint32_t t = 1; t <= EMR_MAX_TYPE; ++t)
        all[t - 1] = t;
    JsonKey(o, "records");
    o += '{';
    JsonNumber(o, "total", c.total);
    JsonKey(o, "byType");
    JsonByType(o, c, all, EMR_MAX_TYPE);
    // Closes "records" by hand: JsonByType ended with a brace, so there is no trailing comma for
    // EndObject to remove.
    o += "},";
    JsonKey(o, "skipped");
    o += '{';
    JsonNumber(o, "total", SkippedTotal(c));
    JsonKey(o, "byType");
    JsonByType(o, c, kSkippedRecords, std::size(kSkippedRecords));
    o += "},";
    JsonKey(o, "comments");
    o += '{';
    JsonNumber(o, "total", c.comments);
    JsonNumber(o, "emfPlus", c.emfPlusComments);
    JsonNumber(o, "public", c.publicComments);
    JsonNumber(o, "other", c.comments - c.emfPlusComments - c.publicComments);
    EndObject(o);
    o += ',';
    JsonKey(o, "emfPlus");
    o += '{';
    JsonNumber(o, "records", c.emfPlusRecords);
    o += "\"header\":";
    o += c.emfPlusHeader ? "true," : "false,";
    o += "\"dual\":";
    o += c.emfPlusHeader && c.emfPlusDual ? "true," : "false,";
    o += "\"emfPlusOnly\":";
    // The last member is written without a comma because the closing brace is appended directly.
    o += EmfPlusOnly(c) ? "true" : "false";
    o += "},";
    JsonKey(o, "walk");
    o += '{';
    o += "\"complete\":";
    o += r.walk.end == WalkEnd::EndOfFileRecord ? "true," : "false,";
    JsonNumber(o, "stopOffset", r.walk.stop.offset);
    JsonKey(o, "stop");
    JsonString(o, WalkEndText(r.walk.end));
    o += "},";
    JsonKey(o, "warnings");
    o += '[';
    for (size_t i = 0; i < r.warnings.size(); ++i) {
        if (i != 0) o += ',';
        JsonString(o, r.warnings[i]);
    }
    o += "]}\n";
    return o;
}

} // namespace

// The input is opened before the module is loaded, so a bad path costs no load. The output is
// opened only after the header and the walk are done, so a file the module refuses creates no
// output.
int RunInfo(Context &c) {
    FileObject *file = c.OpenInput();
    if (file == nullptr) return kExitCannotOpen;
    const Module *module = c.LoadModule();
    if (module == nullptr) return kExitCannotOpen;

    Report r;
    // ModuleHeader has already printed the error line when it returns a nonzero status.
    if (int status = ModuleHeader(c, *module, *file, &r.module); status != kExitOk) return status;
    ReadRawHeader(*file, &r.raw); // the module read these bytes already
    r.file = c.InputName();
    r.size = file->Size();
    // Must come before the walk, which calls Count and reads comment bytes through this pointer.
    r.counts.file = file;
    r.walk = WalkRecords(*file, 0, Count, &r.counts);
    // Runs after the walk because the warnings depend on where it stopped and on the finished
    // counts.
    Gather(r);

    FILE *out = c.Output();
    if (out == nullptr) return c.outputStatus();
    if (c.options.json) {
        const std::string json = Json(r);
        std::fwrite(json.data(), 1, json.size(), out);
    } else {
        WriteText(out, r);
    }
    // A write error while closing turns this 0 into kExitCannotOpen.
    return c.FinishOutput(kExitOk);
}

} // namespace emfhost::tool
