// Reading an announced bitmap through the module's sub-stream.
#include "emfhost/bitmap_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace emfhost {

namespace {

// Opens a bitmap through the module's doSpecial call and copies it out in two parts, the header
// with its colours or masks and the pixel bits. The object that comes back is driven through its
// function slots: its length is found by seeking, the 40 header bytes are read, the border between
// the parts is worked out, and both parts are then read in stream order. Failures end up as text
// in the result's error field, and complete is set only after the final end-of-stream probe.
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kChunk = 64 * 1024;
constexpr uint32_t kBiBitfields = 3, kBiAlphaBitfields = 6;

template <typename T> T Load(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

BitmapInfoHeader ParseHeader(const uint8_t *b) {
    BitmapInfoHeader h;
    h.size = Load<uint32_t>(b);
    h.width = Load<int32_t>(b + 4);
    h.height = Load<int32_t>(b + 8);
    h.planes = Load<uint16_t>(b + 12);
    h.bitCount = Load<uint16_t>(b + 14);
    h.compression = Load<uint32_t>(b + 16);
    h.sizeImage = Load<uint32_t>(b + 20);
    h.xPelsPerMeter = Load<int32_t>(b + 24);
    h.yPelsPerMeter = Load<int32_t>(b + 28);
    h.clrUsed = Load<uint32_t>(b + 32);
    h.clrImportant = Load<uint32_t>(b + 36);
    return h;
}

// Where the bits begin by the header alone: the header, then biClrUsed
// colours (2^biBitCount below 16 bits when 0), or the masks that follow a
// plain header under BI_BITFIELDS.
uint64_t InfoLengthByHeader(const BitmapInfoHeader &h) {
    // With a 40-byte header, 8 bits per pixel and clrUsed 0 this gives 40 + (4 << 8) = 1064. The
    // sum is 64 bits wide because four times a large clrUsed would wrap in 32 bits.
    uint64_t n = h.size;
    if (h.clrUsed != 0)
        n += 4 * uint64_t(h.clrUsed);
    else if (h.bitCount < 16)
        n += uint64_t(4) << h.bitCount;
    else if (h.size == kInfoHeaderSize && h.compression == kBiBitfields)
        n += 12;
    else if (h.size == kInfoHeaderSize && h.compression == kBiAlphaBitfields)
        n += 16;
    return n;
}

// The record's cbBitsSrc, read host-side (offBmiSrc, cbBmiSrc, offBitsSrc,
// cbBitsSrc stand at offBmiField).
bool RecordBitsLength(const FileObject &file, uint32_t offBmiField, uint32_t *out) {
    uint8_t b[4];
    if (file.ReadAt(uint64_t(offBmiField) + 12, b, 4) != 4) return false;
    *out = Load<uint32_t>(b);
    return true;
}

void Fail(SubStreamBitmap &r, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Fail(SubStreamBitmap &r, const char *format, ...) {
    char buf[160];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    r.error = buf;
}

// Reads `count` bytes through the object's read slot; false on a short read.
bool ReadAll(HostFile *f, uint8_t *dst, uint32_t count) {
    // A request of 150000 bytes goes out as 65536, 65536 and 18928 if each read is filled, but
    // shorter reads are accepted too. A got above ask is refused, as it would take count below
    // zero and dst past its buffer.
    while (count != 0) {
        const uint32_t ask = count < kChunk ? count : kChunk;
        uint32_t got = 0;
        if (f->read(f, dst, ask, &got) != 0 || got == 0 || got > ask) return false;
        dst += got;
        count -= got;
    }
    return true;
}

void ReadOpen(HostFile *f, const BitmapReadOptions &options, uint32_t offBmiField,
              SubStreamBitmap &r) {
    f->tell(f, &r.tellAtOpen);
    if (f->seek(f, 2, 0) != 0 || f->tell(f, &r.length) != 0 || f->seek(f, 0, 0) != 0)
        return Fail(r, "seek to the end refused");

    uint8_t head[kInfoHeaderSize] = {};
    uint32_t got = 0;
    // The read's result is not looked at: got decides, and missing bytes stay zero in the parsed
    // header.
    f->read(f, head, kInfoHeaderSize, &got);
    r.headerBytes = got;
    r.header = ParseHeader(head);
    if (got < kInfoHeaderSize) return Fail(r, "stream of %u bytes holds no header", r.length);
    if (r.length > options.maxBytes) return Fail(r, "stream of %u bytes not read", r.length);
    if (options.file != nullptr && uint64_t(r.length) > options.file->Size())
        return Fail(r, "stream of %u bytes is longer than the file", r.length);

    uint64_t infoLength = InfoLengthByHeader(r.header);
    uint32_t bitsLength = 0;
    // The record's own bits length, when readable and not above the stream length, overrides the
    // header's arithmetic. The bits are taken to be the tail of the stream: 1100 bytes with 36 of
    // bits puts the border at 1064.
    if (options.file != nullptr && RecordBitsLength(*options.file, offBmiField, &bitsLength) &&
        bitsLength <= r.length)
        infoLength = r.length - bitsLength;
    if (infoLength < kInfoHeaderSize) infoLength = kInfoHeaderSize;
    // A clrUsed of 1000000 in a 2000-byte stream would otherwise make the size of bits wrap; here
    // info takes all 2000 bytes and bits is empty.
    if (infoLength > r.length) infoLength = r.length;

    // Straight into the two parts: the stream is as long as the file
    // allows, and one copy of it is enough.
    r.info.resize(size_t(infoLength));
    std::memcpy(r.info.data(), head, kInfoHeaderSize);
    r.bits.resize(r.length - size_t(infoLength));
    // After the last byte one more read must succeed and deliver nothing. Starting at 1 means a
    // read that stores no count is not mistaken for the end.
    uint32_t tail = 1;
    if (!ReadAll(f, r.info.data() + kInfoHeaderSize, uint32_t(infoLength) - kInfoHeaderSize) ||
        !ReadAll(f, r.bits.data(), uint32_t(r.bits.size())))
        Fail(r, "short read");
    else if (f->read(f, head, 1, &tail) != 0 || tail != 0)
        Fail(r, "read past the end");
    else
        r.complete = true;
    if (!r.complete) {
        r.info.clear();
        r.bits.clear();
    }
}

} // namespace

SubStreamBitmap ReadSubStreamBitmap(const Module &module, FilterProc *proc, HostInputStream *stream,
                                    uint32_t recordStart, uint32_t offBmiField,
                                    const BitmapReadOptions &options) {
    SubStreamBitmap r;
    if (proc == nullptr || stream == nullptr) {
        Fail(r, "no open stream");
        return r;
    }
    void *object = nullptr;
    r.openResult = module.doSpecial(stream, recordStart, &object, offBmiField, 0, 0, proc);
    if (r.openResult != 0 || object == nullptr) {
        Fail(r, "VwDoSpecial -> %u", r.openResult);
        return r;
    }
    r.opened = true;
    // The object is shaped like a host file: read it through its slots.
    HostFile *f = static_cast<HostFile *>(object);
    // ReadOpen's early returns all come back here, so the object is closed after a refused stream
    // as well.
    ReadOpen(f, options, offBmiField, r);
    f->close(f);
    return r;
}

void AppendBitmapSummary(std::string &out, const SubStreamBitmap &b) {
    char buf[224];
    // A partly read header is padded with zeros, so its fields are printed only when all 40 bytes
    // arrived, even if a later step failed.
    if (b.headerBytes >= kInfoHeaderSize) {
        std::snprintf(buf, sizeof buf,
                      " bmi.size=%u width=%d height=%d bitCount=%u compression=%u clrUsed=%u",
                      b.header.size, b.header.width, b.header.height, b.header.bitCount,
                      b.header.compression, b.header.clrUsed);
        out += buf;
    }
    if (b.complete) {
        std::snprintf(buf, sizeof buf, " info=%zu bits=%zu", b.info.size(), b.bits.size());
        out += buf;
    } else {
        out += " bitmap=\"" + b.error + "\"";
    }
}

} // namespace emfhost
