// A small EMF writer for tests: a standard header, records written field by
// field, and deliberately malformed records.
//
//   emftest::EmfBuilder b;                       // 108-byte EMR_HEADER
//   b.Begin(EMR_POLYLINE16).Rect(0, 0, 10, 10).U32(2).I16(1).I16(2).I16(3).I16(4).End();
//   b.Record(EMR_SETBKMODE, {2});                // type, then u32 fields
//   b.RawRecord(EMR_GDICOMMENT, 0xFFFFFFF8, {}); // nSize written as given
//   std::vector<uint8_t> file = b.Finish();      // EMR_EOF, nBytes and nRecords filled
//
// The builder runs on the host side, so floats are fine here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <emffilter/emffilter.h>

namespace emftest {

class EmfBuilder;

// Header fields a test may want to change; the rest are standard.
struct HeaderOptions {
    EmfRect rclBounds{0, 0, 0, 0};
    EmfRect rclFrame{0, 0, 21000, 29700}; // 0.01 mm: an A4 page
    uint32_t signature = EMF_SIGNATURE;
    uint32_t version = 0x00010000;
    uint16_t nHandles = 16;
    EmfPoint szlDevice{1920, 1080};
    EmfPoint szlMillimeters{508, 286};
    uint32_t nPalEntries = 0;
};

// Writes the fields of one record.  Fields go straight into the builder's
// bytes; End() patches nSize.  A writer that is destroyed without End() ends
// its record itself (padded), so a chained statement is a complete record.
class RecordWriter {
  public:
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;
    RecordWriter(RecordWriter &&other) noexcept;
    ~RecordWriter();

    RecordWriter &U8(uint8_t v);
    RecordWriter &U16(uint16_t v);
    RecordWriter &I16(int16_t v) { return U16(uint16_t(v)); }
    RecordWriter &U32(uint32_t v);
    RecordWriter &I32(int32_t v) { return U32(uint32_t(v)); }
    RecordWriter &F32(float v); // IEEE single bits of v
    RecordWriter &F32(double v) { return F32(float(v)); }
    RecordWriter &F32(uint32_t bits) { return U32(bits); } // a bit pattern as given
    RecordWriter &Point(int32_t x, int32_t y) { return I32(x).I32(y); }
    RecordWriter &Point16(int16_t x, int16_t y) { return I16(x).I16(y); }
    RecordWriter &Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
        return I32(l).I32(t).I32(r).I32(b);
    }
    RecordWriter &Rect(const EmfRect &r) { return Rect(r.left, r.top, r.right, r.bottom); }
    RecordWriter &Bytes(const void *data, size_t size);
    RecordWriter &Bytes(const std::vector<uint8_t> &data) {
        return Bytes(data.data(), data.size());
    }
    RecordWriter &Bytes(std::initializer_list<uint8_t> data) {
        return Bytes(data.begin(), data.size());
    }
    RecordWriter &Pad(size_t count, uint8_t value = 0);
    // UTF-8 text as UTF-16LE code units, with a 0 unit after it when `nul`.
    RecordWriter &Utf16(std::string_view utf8, bool nul = false);
    RecordWriter &Utf16(std::u16string_view text, bool nul = false);

    // Bytes written so far, the 8-byte header included.
    uint32_t Size() const;
    // File offset of this record.
    uint32_t Start() const { return start_; }

    // Pads to a multiple of 4 (unless pad is false), writes nSize and returns
    // the record's offset.
    uint32_t End(bool pad = true);
    // Writes `nSize` as the record's size whatever was written (malformed
    // records); no padding.  Returns the record's offset.
    uint32_t EndWithSize(uint32_t nSize);

  private:
    friend class EmfBuilder;
    RecordWriter(EmfBuilder *b, uint32_t start) : b_(b), start_(start) {}
    EmfBuilder *b_;
    uint32_t start_;
};

class EmfBuilder {
  public:
    struct NoHeader {};

    // Starts with a standard 108-byte EMR_HEADER.
    explicit EmfBuilder(const HeaderOptions &header = HeaderOptions{});
    // Starts with no bytes at all (for files that begin with something else).
    explicit EmfBuilder(NoHeader);

    // Starts a record of `type`; see RecordWriter.
    RecordWriter Begin(uint32_t type);
    // A record of u32 fields; returns its offset.
    uint32_t Record(uint32_t type, std::initializer_list<uint32_t> fields = {});
    // A record whose nSize field is `nSize` exactly, followed by `body` as
    // given (no padding, no check against nSize).  Returns its offset.
    uint32_t RawRecord(uint32_t type, uint32_t nSize, const std::vector<uint8_t> &body = {});
    // Appends bytes outside any record.
    void Append(const std::vector<uint8_t> &bytes);

    // File offset of the next record.
    uint32_t Offset() const { return uint32_t(bytes_.size()); }
    // The bytes so far (nBytes and nRecords not yet filled).
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    // Overwrites a u32 already written (little-endian).
    void Patch32(uint32_t offset, uint32_t value);

    // Appends EMR_EOF (nPalEntries 0, offPalEntries 16, nSizeLast 20), fills
    // the header's nBytes and nRecords and returns the file.
    std::vector<uint8_t> Finish();
    // The same without the EMR_EOF record.
    std::vector<uint8_t> FinishWithoutEof();

  private:
    friend class RecordWriter;
    void Put32(uint32_t v);
    std::vector<uint8_t> Seal() const;

    std::vector<uint8_t> bytes_;
    uint32_t records_ = 0;
    bool hasHeader_ = false;
    bool open_ = false; // a RecordWriter is writing
};

// A header and an EMR_EOF record, nothing else.
std::vector<uint8_t> MinimalEmf(const HeaderOptions &header = HeaderOptions{});

// Sizes of the records the builder writes itself.
inline constexpr uint32_t kHeaderSize = 108;
inline constexpr uint32_t kEofSize = 20;

} // namespace emftest
