// libemfhost's C interface, through the shared library as a program links
// it: documents from memory and files, every kind of output, and the
// errors a caller sees.
#include <emfhost/emfhost.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emf_builder.h"
#include "emfhost/trace_sink.h"
#include "recording.h"
#include "sample.h"

namespace {

using emftest::EmfBuilder;

// A document that draws one polyline and then meets a record of type 200,
// which the module refuses.
struct Damaged {
    std::vector<uint8_t> bytes;
    // Offset of the refused record from the start of the file, to compare with the error's
    // record_offset.
    uint32_t at = 0;
};

Damaged DamagedEmf() {
    Damaged d;
    EmfBuilder b;
    // The high bit marks a stock object, so no record has to create it first.
    b.Record(EMR_SELECTOBJECT, {0x80000007}); // BLACK_PEN
    b.Begin(EMR_POLYLINE16).Rect(0, 0, 10, 10).U32(2).I16(1).I16(2).I16(30).I16(40).End();
    // 24 bytes are the 8 of type and size plus 16 zero bytes. The record is well-formed in size,
    // so only its type can be the reason for refusal.
    d.at = b.RawRecord(200, 24, std::vector<uint8_t>(16));
    d.bytes = b.Finish();
    return d;
}

// Opens a document for one test and closes it at scope end. With EMFHOST_BORROW the byte vector
// must outlive this object; without the flag a temporary vector will do. Don't copy a Doc, as both
// copies would close the same document.
struct Doc {
    emfhost_doc *doc = nullptr;
    explicit Doc(const std::vector<uint8_t> &bytes, unsigned flags = 0) {
        emfhost_error err;
        EXPECT_EQ(emfhost_open_memory(bytes.data(), bytes.size(), flags, &doc, &err), EMFHOST_OK)
            << err.message;
    }
    ~Doc() { emfhost_close(doc); }
};

// Renders into memory that the library allocates, copies it to a string and frees it. The output
// is returned even when the status is a failure, so tests can look at what was drawn before an
// abort. With no output the pointer stays null and the result is an empty string.
std::string Alloc(emfhost_doc *doc, emfhost_format format, emfhost_error *err,
                  emfhost_status *status, const emfhost_options *options = nullptr) {
    void *data = nullptr;
    size_t size = 0;
    *status = emfhost_render_alloc(doc, format, options, &data, &size, err);
    std::string out(static_cast<const char *>(data != nullptr ? data : ""), size);
    emfhost_free(data);
    return out;
}

// One open document is rendered again for each kind of output, so this also shows that a render
// leaves the document fit for the next one.
TEST(CApi, EveryOutputPathGivesTheSameDocument) {
    const std::vector<uint8_t> sample = emftest::SampleEmf();
    Doc d(sample, EMFHOST_BORROW);
    emfhost_error err;
    emfhost_status status;
    const std::string svg = Alloc(d.doc, EMFHOST_SVG, &err, &status);
    ASSERT_EQ(status, EMFHOST_OK) << err.message;
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    // A caller's buffer: too small says how much is needed, and fills
    // what fits; large enough gives the same bytes.
    std::vector<char> small(100);
    // The size goes both ways: the capacity on the way in, the length of the whole document on the
    // way out, even when it did not fit.
    size_t size = small.size();
    EXPECT_EQ(emfhost_render_buffer(d.doc, EMFHOST_SVG, nullptr, small.data(), &size, &err),
              EMFHOST_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(err.status, EMFHOST_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, svg.size());
    // All 100 bytes are compared, so the filled part carries no terminator.
    EXPECT_EQ(std::string(small.data(), small.size()), svg.substr(0, small.size()));
    std::vector<char> big(svg.size());
    size = big.size();
    ASSERT_EQ(emfhost_render_buffer(d.doc, EMFHOST_SVG, nullptr, big.data(), &size, &err),
              EMFHOST_OK);
    EXPECT_EQ(std::string(big.data(), size), svg);

    // A file.
    char path[] = "/tmp/emfhost-capi-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp has already created the file, so the render has to write over an existing one. Only
    // the name is needed from here on.
    close(fd);
    ASSERT_EQ(emfhost_render_file(d.doc, EMFHOST_SVG, nullptr, path, &err), EMFHOST_OK);
    std::string written;
    if (FILE *f = std::fopen(path, "rb")) {
        char block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
            written.append(block, n);
        std::fclose(f);
    }
    unlink(path);
    EXPECT_EQ(written, svg);
}

TEST(CApi, TraceIsTheHostsTrace) {
    const std::vector<uint8_t> sample = emftest::SampleEmf();
    Doc d(sample);
    emfhost_error err;
    emfhost_status status;
    const std::string trace = Alloc(d.doc, EMFHOST_TRACE, &err, &status);
    ASSERT_EQ(status, EMFHOST_OK) << err.message;
    auto file = emfhost::MemoryFile(sample);
    emfhost::TraceSink sink;
    // Default options on both sides; the texts are compared whole, so a differing option could
    // show up as a difference.
    emfhost::RunFile(*emftest::TheModule(), *file, sink, {});
    EXPECT_EQ(trace, sink.text());
}

TEST(CApi, AbortNamesTheRecordAndKeepsWhatWasDrawn) {
    const Damaged damaged = DamagedEmf();
    Doc d(damaged.bytes);
    emfhost_error err;
    emfhost_status status;
    const std::string svg = Alloc(d.doc, EMFHOST_SVG, &err, &status);
    EXPECT_EQ(status, EMFHOST_ERR_ABORTED);
    EXPECT_EQ(err.status, EMFHOST_ERR_ABORTED);
    EXPECT_EQ(err.abort_code, ABORT_BAD_DATA);
    EXPECT_EQ(err.record_offset, damaged.at);
    EXPECT_EQ(err.record_type, 200u);
    char offset[32];
    std::snprintf(offset, sizeof offset, "record offset 0x%X (EMR_200)", damaged.at);
    // The message gives the offset in upper-case hex and names a type without a known name by its
    // number.
    EXPECT_NE(std::string(err.message).find(offset), std::string::npos) << err.message;
    EXPECT_NE(svg.find("<path"), std::string::npos) << "the polyline before the damage";
    // The closing tag shows that the document is still finished after the abort.
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST(CApi, FailuresAreReportedWithTheirStatus) {
    emfhost_error err;
    emfhost_doc *doc = nullptr;
    EXPECT_EQ(emfhost_open_file("/nonexistent/picture.emf", &doc, &err), EMFHOST_ERR_OPEN);
    EXPECT_EQ(doc, nullptr);
    EXPECT_NE(std::string(err.message).find("/nonexistent/picture.emf"), std::string::npos);
    // The failed open above left doc null, so it can be passed again without a close.
    EXPECT_EQ(emfhost_open_file("/tmp", &doc, &err), EMFHOST_ERR_OPEN) << "a directory";

    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
    // Opening succeeds even for plain text, as Doc expects; that it is no EMF is reported only by
    // the render and by emfhost_get_info.
    Doc notEmf(text);
    emfhost_status status;
    Alloc(notEmf.doc, EMFHOST_SVG, &err, &status);
    EXPECT_EQ(status, EMFHOST_ERR_NOT_EMF);
    emfhost_info info;
    EXPECT_EQ(emfhost_get_info(notEmf.doc, &info, sizeof info, &err), EMFHOST_ERR_NOT_EMF);

    const std::vector<uint8_t> sample = emftest::SampleEmf();
    Doc d(sample);
    emfhost_options options;
    emfhost_options_init(&options);
    // The size tells the library how much of the struct the caller has. A value too small for the
    // struct is refused before any drawing.
    options.struct_size = 8;
    Alloc(d.doc, EMFHOST_SVG, &err, &status, &options);
    EXPECT_EQ(status, EMFHOST_ERR_ARGUMENT);
    Alloc(d.doc, emfhost_format(17), &err, &status);
    EXPECT_EQ(status, EMFHOST_ERR_ARGUMENT);
    EXPECT_EQ(emfhost_render_file(d.doc, EMFHOST_SVG, nullptr, "/nonexistent/out.svg", &err),
              EMFHOST_ERR_WRITE);
    // A writer that refuses.
    auto refuse = [](void *, const void *, size_t) { return 1; };
    // A non-zero return from the writer means refusal. SVG and trace are both tried, since each
    // has to pass the failure on.
    EXPECT_EQ(emfhost_render_write(d.doc, EMFHOST_SVG, nullptr, refuse, nullptr, &err),
              EMFHOST_ERR_WRITE);
    EXPECT_EQ(emfhost_render_write(d.doc, EMFHOST_TRACE, nullptr, refuse, nullptr, &err),
              EMFHOST_ERR_WRITE);
}

// A writer that fails in the middle of a document of many blocks: the
// render reports it, nothing more is offered to the writer, and a file
// output that cannot grow is removed.
TEST(CApi, AWriteThatFailsPartWayIsAFailureAndLeavesNoFile) {
    EmfBuilder b;
    b.Record(EMR_SELECTOBJECT, {0x80000007}); // BLACK_PEN
    // 20000 lines of 16 points make 320,000 points, enough for the SVG to outgrow the 1 MiB limits
    // used below.
    for (uint32_t i = 0; i < 20000; ++i) {
        auto w = b.Begin(EMR_POLYLINE16);
        w.Rect(0, 0, 1000, 1000).U32(16);
        // The remainders keep each coordinate in 0 to 999, inside the record's bounds.
        for (int16_t k = 0; k < 16; ++k)
            w.Point16(int16_t((i * 7 + k * 31) % 1000), int16_t((i * 13 + k * 17) % 1000));
        w.End();
    }
    Doc d(b.Finish());
    // taken counts the bytes accepted; offeredAfter counts those offered in calls after the first
    // refusal, not the refused block itself.
    struct Writer {
        size_t taken = 0, offeredAfter = 0;
        bool refused = false;
    } w;
    auto write = [](void *ctx, const void *, size_t n) {
        auto *self = static_cast<Writer *>(ctx);
        // Refuses the first block that would take the total past 1 MiB, and everything after it,
        // even a block that would fit.
        if (self->refused || self->taken + n > (1u << 20)) {
            self->offeredAfter += self->refused ? n : 0;
            self->refused = true;
            return 1;
        }
        self->taken += n;
        return 0;
    };
    emfhost_error err;
    EXPECT_EQ(emfhost_render_write(d.doc, EMFHOST_SVG, nullptr, write, &w, &err),
              EMFHOST_ERR_WRITE);
    EXPECT_TRUE(w.refused);
    // Allows some output after the refusal but less than 1 MiB, so a render that ignored the
    // failure and wrote much more would be caught.
    EXPECT_LT(w.offeredAfter, size_t(1) << 20);

    const std::string path = "/tmp/emfhost-capi-fsize-" + std::to_string(getpid()) + ".svg";
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. An ordinary process could not raise the hard limit again
    // afterwards.
    small.rlim_cur = 1 << 20;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the library can report.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const emfhost_status status =
        emfhost_render_file(d.doc, EMFHOST_SVG, nullptr, path.c_str(), &err);
    // The limit and the handler belong to the whole process, so they are put back before the
    // checks and before other tests write files.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status, EMFHOST_ERR_WRITE);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// Separates two failures: input that is no EMF leaves no file, while an abort part way keeps the
// file with what was drawn.
TEST(CApi, AFailedRenderLeavesNoFile) {
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'e', 'm', 'f'};
    Doc notEmf(text);
    const std::string path = "/tmp/emfhost-capi-" + std::to_string(getpid()) + ".svg";
    emfhost_error err;
    EXPECT_EQ(emfhost_render_file(notEmf.doc, EMFHOST_SVG, nullptr, path.c_str(), &err),
              EMFHOST_ERR_NOT_EMF);
    // This also shows that the path is free, so the file found after the second render was made by
    // that render.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    const Damaged damaged = DamagedEmf();
    Doc d(damaged.bytes);
    EXPECT_EQ(emfhost_render_file(d.doc, EMFHOST_SVG, nullptr, path.c_str(), &err),
              EMFHOST_ERR_ABORTED);
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << "what was drawn stays";
    unlink(path.c_str());
}

TEST(CApi, RasterFormatsArePicturesOfTheAskedSize) {
    const std::vector<uint8_t> sample = emftest::SampleEmf();
    Doc d(sample);
    struct Case {
        emfhost_format format;
        std::string magic;
    };
    emfhost_options o;
    emfhost_options_init(&o);
    // Only the width is set; the height keeps the value from emfhost_options_init.
    o.width = 200;
    // The hex escape ends before the P, which is no hex digit. For PDF only the magic is compared,
    // as its page size is not checked here.
    for (const Case &c : {Case{EMFHOST_PNG, "\x89PNG"}, Case{EMFHOST_PDF, "%PDF"}}) {
        emfhost_error err;
        emfhost_status status;
        const std::string out = Alloc(d.doc, c.format, &err, &status, &o);
        ASSERT_EQ(status, EMFHOST_OK) << err.message;
        EXPECT_EQ(out.compare(0, c.magic.size(), c.magic), 0);
        if (c.format == EMFHOST_PNG) {
            ASSERT_GT(out.size(), 24u); // IHDR: width at byte 16, big-endian
            // The signature takes 8 bytes, and the length and type of the first chunk 4 each, so
            // the width starts at 16. A width of 200 is stored as 00 00 00 C8.
            const auto *p = reinterpret_cast<const uint8_t *>(out.data()) + 16;
            EXPECT_EQ(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3], 200u);
        }
    }
    // A size past the limit is refused, not allocated.
    o.width = 32767;
    // 32767 x 32767 is over a thousand million pixels.
    o.height = 32767;
    emfhost_error err;
    emfhost_status status;
    Alloc(d.doc, EMFHOST_PNG, &err, &status, &o);
    EXPECT_NE(status, EMFHOST_OK);
    EXPECT_NE(std::string(err.message).find("larger than"), std::string::npos) << err.message;
}

TEST(CApi, InfoGivesTheHeader) {
    emftest::HeaderOptions h;
    h.rclFrame = {0, 0, 10000, 5000};
    h.nPalEntries = 0;
    EmfBuilder b(h);
    b.Record(EMR_SETBKMODE, {2});
    const std::vector<uint8_t> bytes = b.Finish();
    Doc d(bytes);
    emfhost_info info;
    emfhost_error err;
    ASSERT_EQ(emfhost_get_info(d.doc, &info, sizeof info, &err), EMFHOST_OK) << err.message;
    EXPECT_EQ(info.file_size, bytes.size());
    EXPECT_EQ(info.header_bytes, bytes.size());
    EXPECT_EQ(info.records, 3u); // header, EMR_SETBKMODE, EMR_EOF
    EXPECT_EQ(info.header_records, 3u);
    EXPECT_TRUE(info.walk_complete);
    // Index 2 is the right edge of the frame, in hundredths of a millimetre: 10000 is 100 mm.
    EXPECT_EQ(info.frame_01mm[2], 10000);
    // The device width and the handle count below are not set in this test, so they come from the
    // defaults of HeaderOptions.
    EXPECT_EQ(info.device_pixels[0], 1920);
    EXPECT_EQ(info.handles, 16u);
    EXPECT_NE(info.dpi_x, 0u);
    // A stated size smaller than the struct is refused. This comes last because info has been
    // checked by then.
    EXPECT_EQ(emfhost_get_info(d.doc, &info, 8, &err), EMFHOST_ERR_ARGUMENT);
}

// Compares the string that the library returns at run time with the one this test was compiled
// with, so a stale shared library would fail here.
TEST(CApi, VersionIsThePackages) { EXPECT_STREQ(emfhost_version(), EMF_PROJECT_VERSION); }

} // namespace
