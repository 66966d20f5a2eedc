// The public C interface of libemfhost (emfhost/emfhost.h) over the host
// library: a document is a file object, output of every kind goes through
// one stdio stream (a file, or a cookie stream over the caller's writer),
// and every failure is turned into a status and a one-line message.
//
// No exception leaves this file: the only ones the host code can throw are
// std::bad_alloc, caught at each entry point.
#include <emfhost/emfhost.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "emfhost/host.h"
#include "emfhost/raster.h"
#include "emfhost/svg_render.h"
#include "emfhost/trace_sink.h"

// Implements the C interface: a document pairs the shared module, which it only points to, with an
// input file it owns, and render calls run the module over that file into a stdio stream.
// Arguments are checked first, then Render picks the path for the format; output to a callback, a
// fixed buffer or an allocated one goes through RenderThrough, which wraps a writer as a stream.
// Both EMFHOST_OK and EMFHOST_ERR_ABORTED mean there is output to keep, and the cleanup in the
// entry points depends on that. Stream errors can surface as late as fclose, so the final status
// is settled only after closing.
struct emfhost_doc {
    const emfhost::Module *module = nullptr;
    std::unique_ptr<emfhost::FileObject> file;
};

namespace emfhost {
namespace {

emfhost_status Fail(emfhost_error *err, emfhost_status status, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

emfhost_status Fail(emfhost_error *err, emfhost_status status, const char *format, ...) {
    // The error pointer is optional throughout, and the status is returned either way. The whole
    // struct is cleared first, so record details from an earlier failure do not survive; anything
    // beyond status and message has to be stored after this call. Long messages are cut to the
    // size of the message field.
    if (err != nullptr) {
        *err = emfhost_error{};
        err->status = status;
        va_list args;
        va_start(args, format);
        std::vsnprintf(err->message, sizeof err->message, format, args);
        va_end(args);
    }
    return status;
}

emfhost_status Ok(emfhost_error *err) {
    if (err != nullptr) *err = emfhost_error{};
    return EMFHOST_OK;
}

// The module, loaded on first use and kept for the life of the process (the
// one process-wide object: every document shares it).
const Module *SharedModule(emfhost_error *err) {
    struct Loaded {
        std::unique_ptr<Module> module;
        std::string error;
        Loaded() { module = Module::Load(nullptr, &error); }
    };
    // The language runs this initialisation once, even with several threads arriving together. A
    // failed load is kept as well: later calls report the same stored error and do not try again.
    // Only an exception out of the constructor leaves it to be repeated by the next call.
    static const Loaded loaded;
    if (loaded.module == nullptr) Fail(err, EMFHOST_ERR_MODULE, "%s", loaded.error.c_str());
    return loaded.module.get();
}

emfhost_status FromRun(const RunResult &r, emfhost_error *err) {
    using S = RunResult::Status;
    emfhost_status status = EMFHOST_OK;
    switch (r.status) {
    case S::Ok: return Ok(err);
    case S::OpenFailed: status = EMFHOST_ERR_NOT_EMF; break;
    case S::NoInstance:
    case S::NoStream:
    case S::NoMemory: status = EMFHOST_ERR_NO_MEMORY; break;
    // Three outcomes share this state. An abort code other than ABORT_BAD_DATA counts as lack of
    // memory; bad data before the open succeeded means the input is no metafile; bad data after a
    // good open is a damaged record, the one case where partial output is kept.
    case S::Aborted:
        // An abort inside the header: not an EMF.
        status = r.abortCode != ABORT_BAD_DATA ? EMFHOST_ERR_NO_MEMORY
                 : r.openResult != EMF_OK      ? EMFHOST_ERR_NOT_EMF
                                               : EMFHOST_ERR_ABORTED;
        break;
    }
    Fail(err, status, "%s%s",
         status == EMFHOST_ERR_NOT_EMF && r.status == S::Aborted ? "not an enhanced metafile: "
                                                                 : "",
         r.Describe().c_str());
    // This has to follow Fail, which clears the struct and would wipe these fields.
    if (err != nullptr && r.status == S::Aborted) {
        err->abort_code = r.abortCode;
        err->record_offset = r.recordOffset;
        err->record_type = r.recordType;
    }
    return status;
}

bool ReadOptions(const emfhost_options *in, emfhost_options *out, emfhost_error *err) {
    // Defaults are filled in first, so null options mean exactly the values of
    // emfhost_options_init. Given options replace them as a whole: a zero field is then a zero,
    // not a default.
    emfhost_options_init(out);
    if (in == nullptr) return true;
    // A caller built with a larger struct is accepted and only the part known here is copied. A
    // smaller one is refused, since copying it would read past its end.
    if (in->struct_size < sizeof(emfhost_options)) {
        Fail(err, EMFHOST_ERR_ARGUMENT, "options of %u bytes (this library's are %zu)",
             in->struct_size, sizeof(emfhost_options));
        return false;
    }
    *out = *in;
    out->struct_size = sizeof(emfhost_options);
    return true;
}

// The raster formats, made from the finished SVG document.  This is the one
// place PNG and PDF are produced; a build without the rasteriser reports
// them unsupported.
bool WriteStream(void *ctx, const void *data, size_t size) {
    // The element size is 1, so the returned count is in bytes and a partial write shows up as a
    // mismatch. A write of zero bytes succeeds.
    return std::fwrite(data, 1, size, static_cast<FILE *>(ctx)) == size;
}

// PDF is drawn from the SVG document, as the tool does.
raster::Options RasterOptions(const emfhost_options &options) {
    raster::Options ro;
    ro.width = options.width;
    ro.height = options.height;
    // A dpi of 0 leaves the value that raster::Options starts with.
    if (options.dpi != 0) ro.dpi = options.dpi;
    ro.hasBackground = options.has_background != 0;
    // The colour moves up one byte and gets full opacity in the low byte: 0x336699 becomes
    // 0x336699FF. Anything in the top byte of the caller's value is dropped.
    ro.background = (options.background & 0xFFFFFFu) << 8 | 0xFFu;
    return ro;
}

emfhost_status Rasterise(const std::string &svg, emfhost_format format,
                         const emfhost_options &options, FILE *out, emfhost_error *err) {
    const raster::Options ro = RasterOptions(options);
    std::string why;
    // No librsvg on this machine: the format is not available, not an error
    // of the document.
    if (!raster::Available(&why)) return Fail(err, EMFHOST_ERR_UNSUPPORTED, "%s", why.c_str());
    const raster::Format f = format == EMFHOST_PNG ? raster::Format::Png : raster::Format::Pdf;
    // On success err is left alone, so details of an earlier abort remain readable. On failure the
    // stream's error flag tells a failed write from a failed conversion.
    if (raster::Convert(svg.data(), svg.size(), f, ro, WriteStream, out, &why)) return EMFHOST_OK;
    if (std::ferror(out) != 0) return Fail(err, EMFHOST_ERR_WRITE, "write error");
    return Fail(err, EMFHOST_ERR_NO_MEMORY, "%s", why.c_str());
}

// Renders into out.  The stream is the caller's to close.
emfhost_status Render(emfhost_doc *doc, emfhost_format format, const emfhost_options *options,
                      FILE *out, emfhost_error *err) {
    emfhost_options o;
    // Bad options are turned down before anything is written to the stream.
    if (!ReadOptions(options, &o, err)) return EMFHOST_ERR_ARGUMENT;
    RunOptions run;
    run.bufferKb = o.buffer_kb;
    switch (format) {
    case EMFHOST_TRACE: {
        RunResult r;
        {
            TraceSink sink(out);
            r = RunFile(*doc->module, *doc->file, sink, run);
        } // the trace up to an abort is written first
        // A write error outranks the result of the run, since the trace is then incomplete
        // whatever the module reported. Bytes still in the stream's buffer are not covered here;
        // the callers check fclose for those.
        if (std::ferror(out) != 0) return Fail(err, EMFHOST_ERR_WRITE, "write error");
        return FromRun(r, err);
    }
    case EMFHOST_SVG: {
        svg::RenderOptions ro;
        ro.run = run;
        ro.out = out;
        const svg::RenderOutput r = svg::RenderFile(*doc->module, *doc->file, ro);
        if (r.writeFailed) return Fail(err, EMFHOST_ERR_WRITE, "write error");
        return FromRun(r.run, err);
    }
    case EMFHOST_PNG: {
        // Drawn piece by piece as the picture is made, written once the
        // run has shown there is a picture.
        raster::PngPainter png(RasterOptions(o), WriteStream, out);
        svg::RenderOptions ro;
        ro.run = run;
        // The lambda holds png by reference, which is enough because RenderFile returns before png
        // goes out of scope. Draw's answer is handed back to the renderer.
        ro.piece = [&png](std::string_view svg, bool whitePage, bool last) {
            return png.Draw(svg, whitePage, last);
        };
        const svg::RenderOutput r = svg::RenderFile(*doc->module, *doc->file, ro);
        // FromRun is called before drawing is finished so that err already holds the abort's
        // record details. When Write succeeds, the status and those details go back to the caller
        // unchanged.
        const emfhost_status status = FromRun(r.run, err);
        if (status != EMFHOST_OK && status != EMFHOST_ERR_ABORTED) return status;
        std::string why;
        // Asked only after the run, so a broken document is reported as such even on a machine
        // that cannot draw PNG.
        if (!raster::Available(&why)) return Fail(err, EMFHOST_ERR_UNSUPPORTED, "%s", why.c_str());
        if (png.Write()) return status;
        if (png.writeFailed() || std::ferror(out) != 0)
            return Fail(err, EMFHOST_ERR_WRITE, "write error");
        return Fail(err, EMFHOST_ERR_NO_MEMORY, "%s", png.error().c_str());
    }
    case EMFHOST_PDF: {
        svg::RenderOptions ro;
        ro.run = run;
        // No output stream is set here: the finished document is collected in r.svg, because the
        // conversion needs it whole. PDF therefore holds the complete SVG text in memory, unlike
        // PNG.
        const svg::RenderOutput r = svg::RenderFile(*doc->module, *doc->file, ro);
        const emfhost_status status = FromRun(r.run, err);
        if (status != EMFHOST_OK && status != EMFHOST_ERR_ABORTED) return status;
        // A local error gives a status to return even when the caller passed no err, and err keeps
        // the abort details unless the conversion fails.
        emfhost_error rasterError;
        if (Rasterise(r.svg, format, o, out, &rasterError) != EMFHOST_OK) {
            if (err != nullptr) *err = rasterError;
            return rasterError.status;
        }
        return status;
    }
    }
    return Fail(err, EMFHOST_ERR_ARGUMENT, "unknown format %d", int(format));
}

// A stdio stream over a writer, so that every output takes the same path.
struct Writer {
    emfhost_write_fn write;
    void *ctx;
    bool failed = false;
};

ssize_t WriterWrite(void *cookie, const char *data, size_t size) {
    auto *w = static_cast<Writer *>(cookie);
    // Failure is sticky: once the callback has returned nonzero it is not called again, even
    // though stdio may try to flush more data.
    if (w->failed || w->write(w->ctx, data, size) != 0) {
        w->failed = true;
        errno = EIO;
        // A cookie write function signals an error with 0, not with a negative number.
        return 0; // the stream's error
    }
    return ssize_t(size);
}

emfhost_status RenderThrough(emfhost_doc *doc, emfhost_format format,
                             const emfhost_options *options, emfhost_write_fn write, void *ctx,
                             emfhost_error *err) {
    // The stream keeps a pointer to this local, so it must be closed before the function returns.
    Writer w{write, ctx};
    // Only the write slot is filled: the stream can neither be read nor seeked, and closing it
    // does not call back into the caller.
    cookie_io_functions_t io{};
    io.write = WriterWrite;
    FILE *f = fopencookie(&w, "w", io);
    if (f == nullptr) return Fail(err, EMFHOST_ERR_NO_MEMORY, "out of memory (output stream)");
    // Must come before the first output. The writer then gets gathered blocks in place of many
    // small pieces.
    std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
    emfhost_status status = Render(doc, format, options, f, err);
    // Closing flushes what is left in the buffer, so the callback may run, and fail, for the first
    // time here.
    const bool closed = std::fclose(f) == 0;
    // A write failure replaces success, an abort or a document error, but not the three statuses
    // listed: one already says the same, and the other two name a cause that has nothing to do
    // with the writer.
    if ((!closed || w.failed) && status != EMFHOST_ERR_WRITE && status != EMFHOST_ERR_UNSUPPORTED &&
        status != EMFHOST_ERR_ARGUMENT)
        status = Fail(err, EMFHOST_ERR_WRITE, "write error");
    return status;
}

// The caller's fixed buffer: filled while there is room, every byte counted.
struct FixedBuffer {
    uint8_t *data;
    // The size can grow beyond capacity, because it is the length of the whole output and not of
    // the stored part.
    size_t capacity, size = 0;
};

int FixedWrite(void *ctx, const void *data, size_t size) {
    auto *b = static_cast<FixedBuffer *>(ctx);
    // With capacity 100 and size 90, a write of 30 stores 10 bytes and raises size to 120; later
    // writes store nothing. Success is returned even then, as an error would stop the stream and
    // the needed length would never be known.
    if (b->size < b->capacity)
        std::memcpy(b->data + b->size, data, std::min(size, b->capacity - b->size));
    b->size += size;
    return 0;
}

// A buffer of the library's, grown by doubling; freed with emfhost_free.
struct GrowingBuffer {
    uint8_t *data = nullptr;
    size_t capacity = 0, size = 0;
};

int GrowingWrite(void *ctx, const void *data, size_t size) {
    auto *b = static_cast<GrowingBuffer *>(ctx);
    // Comparing with the free space avoids the overflow that size + b->size could have. A first
    // write of 70000 bytes starts from 65536 and doubles once to 131072.
    if (size > b->capacity - b->size) {
        size_t capacity = b->capacity != 0 ? b->capacity : 64 * 1024;
        while (capacity - b->size < size) {
            if (capacity > SIZE_MAX / 2) return -1;
            capacity *= 2;
        }
        void *grown = std::realloc(b->data, capacity);
        // When realloc fails the old block is still valid and still in b->data, so the owner of
        // the buffer can free it.
        if (grown == nullptr) return -1;
        b->data = static_cast<uint8_t *>(grown);
        b->capacity = capacity;
    }
    std::memcpy(b->data + b->size, data, size);
    b->size += size;
    return 0;
}

// The EMR_HEADER fields emfhost_info gives, at their file offsets.
void ReadRawHeader(const FileObject &f, emfhost_info *info) {
    uint8_t b[88];
    // A file below 88 bytes leaves these fields as they were, which is zero because Info clears
    // the struct first. The last field read, device_mm, ends exactly at byte 88.
    if (f.ReadAt(0, b, sizeof b) != int64_t(sizeof b)) return;
    std::memcpy(info->bounds, b + 8, 16);
    std::memcpy(info->frame_01mm, b + 24, 16);
    std::memcpy(&info->version, b + 44, 4);
    std::memcpy(&info->header_bytes, b + 48, 4);
    std::memcpy(&info->header_records, b + 52, 4);
    uint16_t handles;
    std::memcpy(&handles, b + 56, 2);
    info->handles = handles;
    std::memcpy(&info->palette_entries, b + 68, 4);
    std::memcpy(info->device_pixels, b + 72, 8);
    std::memcpy(info->device_mm, b + 80, 8);
}

// Keeps the header that the module hands over while Info opens the file; the rest of Sink is left
// as inherited.
class HeaderSink : public Sink {
  public:
    GraphicHeader header{};
    void SetGraphicHeader(const GraphicHeader &h) override { header = h; }
};

void CountRecord(void *ctx, uint32_t, uint32_t, uint32_t) { ++*static_cast<uint64_t *>(ctx); }

emfhost_status Info(emfhost_doc *doc, emfhost_info *info, emfhost_error *err) {
    // Up, open and section start, no record read: the module's header.
    HeaderSink sink;
    RunResult r;
    {
        // The inner block ends the session before the file is walked. Its early returns leave the
        // caller's info as it was.
        Session session(*doc->module, *doc->file, sink, RunOptions{});
        if (!session.Up()) {
            r.status = RunResult::Status::NoMemory;
            return FromRun(r, err);
        }
        r.openResult = session.Open();
        // The section is started only after a clean open. Both calls can abort, so the abort is
        // tested next, ahead of openResult.
        if (!session.aborted() && r.openResult == EMF_OK) session.Section();
        if (session.aborted()) {
            r.status = RunResult::Status::Aborted;
            r.abortCode = session.abortCode();
            // No record has been played yet, so the abort is placed at what LocateRecord finds for
            // 0.
            const RecordLocation at = LocateRecord(*doc->file, 0);
            r.recordOffset = at.offset;
            r.recordType = at.type;
            return FromRun(r, err);
        }
        if (r.openResult != EMF_OK) {
            r.status = r.openResult == ERR_NO_MEMORY ? RunResult::Status::NoMemory
                                                     : RunResult::Status::OpenFailed;
            return FromRun(r, err);
        }
    }
    *info = emfhost_info{};
    info->file_size = doc->file->Size();
    const GraphicHeader &g = sink.header;
    info->frame[0] = g.pictureFrame.left;
    info->frame[1] = g.pictureFrame.top;
    info->frame[2] = g.pictureFrame.right;
    info->frame[3] = g.pictureFrame.bottom;
    info->dpi_x = g.xResolution;
    info->dpi_y = g.yResolution;
    ReadRawHeader(*doc->file, info);
    // This count comes from walking the file itself, not from the header, so it can differ from
    // header_records. The walk counts as complete only if it stopped at an end-of-file record.
    const RecordWalk walk = WalkRecords(*doc->file, 0, CountRecord, &info->records);
    info->walk_complete = walk.end == WalkEnd::EndOfFileRecord;
    return Ok(err);
}

emfhost_status OpenDoc(std::unique_ptr<FileObject> file, emfhost_doc **doc, emfhost_error *err) {
    // If the module is missing, both the new document and the file are released on return, and the
    // caller's pointer stays null as the open functions set it.
    auto d = std::make_unique<emfhost_doc>();
    d->module = SharedModule(err);
    if (d->module == nullptr) return EMFHOST_ERR_MODULE;
    file->log.keepReadSizes = false; // its size would grow with the file
    d->file = std::move(file);
    *doc = d.release();
    return Ok(err);
}

emfhost_status NoMemory(emfhost_error *err) {
    return Fail(err, EMFHOST_ERR_NO_MEMORY, "out of memory");
}

} // namespace
} // namespace emfhost

using namespace emfhost;

extern "C" {

const char *emfhost_version(void) { return EMF_VERSION; }

const char *emfhost_status_text(emfhost_status status) {
    switch (status) {
    case EMFHOST_OK: return "ok";
    case EMFHOST_ERR_ARGUMENT: return "invalid argument";
    case EMFHOST_ERR_MODULE: return "cannot load the filter module";
    case EMFHOST_ERR_OPEN: return "cannot open the input";
    case EMFHOST_ERR_NOT_EMF: return "not an enhanced metafile";
    case EMFHOST_ERR_ABORTED: return "reading aborted at a damaged record";
    case EMFHOST_ERR_NO_MEMORY: return "out of memory";
    case EMFHOST_ERR_WRITE: return "cannot write the output";
    case EMFHOST_ERR_BUFFER_TOO_SMALL: return "buffer too small";
    case EMFHOST_ERR_UNSUPPORTED: return "unsupported in this build";
    }
    // Reached for numbers outside the enumeration, which a C caller can pass.
    return "unknown status";
}

void emfhost_options_init(emfhost_options *options) {
    if (options == nullptr) return;
    *options = emfhost_options{};
    // ReadOptions refuses a struct whose size field is too small, so one that was merely zeroed
    // does not pass; callers start from this function.
    options->struct_size = sizeof(emfhost_options);
    options->dpi = 96;
    options->background = 0xFFFFFF;
}

emfhost_status emfhost_open_file(const char *path, emfhost_doc **doc, emfhost_error *err) {
    if (path == nullptr || doc == nullptr) return Fail(err, EMFHOST_ERR_ARGUMENT, "null argument");
    *doc = nullptr;
    try {
        std::string why;
        auto file = OpenCachedFile(path, &why);
        if (file == nullptr) return Fail(err, EMFHOST_ERR_OPEN, "%s: %s", path, why.c_str());
        return OpenDoc(std::move(file), doc, err);
    } catch (const std::bad_alloc &) {
        return NoMemory(err);
    }
}

emfhost_status emfhost_open_memory(const void *data, size_t size, unsigned flags, emfhost_doc **doc,
                                   emfhost_error *err) {
    if ((data == nullptr && size != 0) || doc == nullptr)
        return Fail(err, EMFHOST_ERR_ARGUMENT, "null argument");
    *doc = nullptr;
    try {
        // An empty input may come with a null pointer, so one static byte stands in for it. It is
        // static because the document can outlive this call.
        static const uint8_t kNothing = 0;
        const auto *bytes = size != 0 ? static_cast<const uint8_t *>(data) : &kNothing;
        return OpenDoc(MemoryFile(bytes, size, (flags & EMFHOST_BORROW) != 0), doc, err);
    } catch (const std::bad_alloc &) {
        return NoMemory(err);
    }
}

// Closing null does nothing. The document's file goes with it, while the module stays loaded for
// other documents.
void emfhost_close(emfhost_doc *doc) { delete doc; }

emfhost_status emfhost_render_file(emfhost_doc *doc, emfhost_format format,
                                   const emfhost_options *options, const char *path,
                                   emfhost_error *err) {
    if (doc == nullptr || path == nullptr) return Fail(err, EMFHOST_ERR_ARGUMENT, "null argument");
    // The cast turns negative values into large ones, so one comparison covers both ends; it
    // relies on EMFHOST_TRACE being the highest format. The test comes before fopen because
    // opening with "wb" empties an existing file.
    if (unsigned(format) > EMFHOST_TRACE)
        return Fail(err, EMFHOST_ERR_ARGUMENT, "unknown format %d", int(format));
    FILE *f = std::fopen(path, "wb");
    if (f == nullptr)
        return Fail(err, EMFHOST_ERR_WRITE, "cannot open %s for writing: %s", path,
                    std::strerror(errno));
    emfhost_status status;
    // The exception is caught here, inside the open and close pair, so that the file is closed and
    // removed like after other failures.
    try {
        status = Render(doc, format, options, f, err);
    } catch (const std::bad_alloc &) {
        status = NoMemory(err);
    }
    if (std::fclose(f) != 0 && status != EMFHOST_ERR_WRITE)
        status = Fail(err, EMFHOST_ERR_WRITE, "%s: write error", path);
    // A failure leaves no file behind; an abort leaves what was drawn.
    if (status != EMFHOST_OK && status != EMFHOST_ERR_ABORTED) unlink(path);
    return status;
}

emfhost_status emfhost_render_write(emfhost_doc *doc, emfhost_format format,
                                    const emfhost_options *options, emfhost_write_fn write,
                                    void *ctx, emfhost_error *err) {
    if (doc == nullptr || write == nullptr) return Fail(err, EMFHOST_ERR_ARGUMENT, "null argument");
    try {
        // Bytes already passed to the callback cannot be taken back, so on failure the caller may
        // hold part of an output.
        return RenderThrough(doc, format, options, write, ctx, err);
    } catch (const std::bad_alloc &) {
        return NoMemory(err);
    }
}

emfhost_status emfhost_render_buffer(emfhost_doc *doc, emfhost_format format,
                                     const emfhost_options *options, void *buffer, size_t *size,
                                     emfhost_error *err) {
    // A null buffer is allowed with a size of 0. That is a way to ask for the length: the call
    // reports EMFHOST_ERR_BUFFER_TOO_SMALL for nonempty output and stores the needed size.
    if (doc == nullptr || size == nullptr || (buffer == nullptr && *size != 0))
        return Fail(err, EMFHOST_ERR_ARGUMENT, "null argument");
    FixedBuffer b{static_cast<uint8_t *>(buffer), *size};
    emfhost_status status;
    try {
        status = RenderThrough(doc, format, options, FixedWrite, &b, err);
    } catch (const std::bad_alloc &) {
        return NoMemory(err);
    }
    *size = b.size;
    // Only a run that produced output is checked for room; other failures keep their own status.
    // An abort is replaced by the size error, and its record details are cleared with it.
    if (b.size > b.capacity && (status == EMFHOST_OK || status == EMFHOST_ERR_ABORTED))
        status = Fail(err, EMFHOST_ERR_BUFFER_TOO_SMALL,
                      "the output needs %zu bytes, the buffer "
                      "holds %zu",
                      b.size, b.capacity);
    return status;
}

emfhost_status emfhost_render_alloc(emfhost_doc *doc, emfhost_format format,
                                    const emfhost_options *options, void **data, size_t *size,
                                    emfhost_error *err) {
    if (doc == nullptr || data == nullptr || size == nullptr)
        return Fail(err, EMFHOST_ERR_ARGUMENT, "null argument");
    *data = nullptr;
    *size = 0;
    // Declared outside the try block so that a block already grown can still be freed after an
    // exception.
    GrowingBuffer b;
    emfhost_status status;
    try {
        status = RenderThrough(doc, format, options, GrowingWrite, &b, err);
    } catch (const std::bad_alloc &) {
        status = NoMemory(err);
    }
    // On failure the caller's pointer and size keep the null and 0 set above. After success or an
    // abort the block passes to the caller, who releases it with emfhost_free.
    if (status != EMFHOST_OK && status != EMFHOST_ERR_ABORTED) {
        std::free(b.data);
        return status;
    }
    *data = b.data;
    *size = b.size;
    return status;
}

void emfhost_free(void *data) { std::free(data); }

emfhost_status emfhost_get_info(emfhost_doc *doc, emfhost_info *info, size_t info_size,
                                emfhost_error *err) {
    if (doc == nullptr || info == nullptr) return Fail(err, EMFHOST_ERR_ARGUMENT, "null argument");
    // As with the options, a larger struct is accepted and only the part known here is filled,
    // while a smaller one would be written past its end.
    if (info_size < sizeof(emfhost_info))
        return Fail(err, EMFHOST_ERR_ARGUMENT, "info of %zu bytes (this library's are %zu)",
                    info_size, sizeof(emfhost_info));
    try {
        return Info(doc, info, err);
    } catch (const std::bad_alloc &) {
        return NoMemory(err);
    }
}

} // extern "C"
