/*
 * Builds EMF test files in one growing byte vector. Begin writes a record's type and a zero size
 * and hands out a writer, whose field calls append straight to that vector until End patches the
 * size in place. The open flag lets one writer work at a time: Begin, RawRecord, Append and the
 * finishing calls assert that no record is open. Finish adds the end record, and Seal returns a
 * copy with the byte and record totals filled in.
 */
#include "emf_builder.h"

#include <cassert>
#include <cstring>

namespace emftest {

// ---- RecordWriter ----------------------------------------------------------

RecordWriter::RecordWriter(RecordWriter &&other) noexcept : b_(other.b_), start_(other.start_) {
    // The moved-from writer must forget the builder, or its destructor would end the record while
    // the new writer is still filling it.
    other.b_ = nullptr;
}

RecordWriter::~RecordWriter() {
    if (b_ != nullptr) End();
}

RecordWriter &RecordWriter::U8(uint8_t v) {
    assert(b_ != nullptr);
    b_->bytes_.push_back(v);
    return *this;
}

RecordWriter &RecordWriter::U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }

RecordWriter &RecordWriter::U32(uint32_t v) {
    assert(b_ != nullptr);
    b_->Put32(v);
    return *this;
}

RecordWriter &RecordWriter::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
}

RecordWriter &RecordWriter::Bytes(const void *data, size_t size) {
    assert(b_ != nullptr);
    const auto *p = static_cast<const uint8_t *>(data);
    b_->bytes_.insert(b_->bytes_.end(), p, p + size);
    return *this;
}

RecordWriter &RecordWriter::Pad(size_t count, uint8_t value) {
    assert(b_ != nullptr);
    b_->bytes_.insert(b_->bytes_.end(), count, value);
    return *this;
}

RecordWriter &RecordWriter::Utf16(std::u16string_view text, bool nul) {
    for (char16_t c : text)
        U16(uint16_t(c));
    if (nul) U16(0);
    return *this;
}

RecordWriter &RecordWriter::Utf16(std::string_view utf8, bool nul) {
    // Decodes UTF-8 (well-formed input assumed: this is test data) into code
    // points, then writes them as UTF-16 with surrogate pairs.
    size_t i = 0;
    while (i < utf8.size()) {
        const auto c = uint8_t(utf8[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 0x6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 0xE) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        // Stops at the end of the text, so a sequence cut short yields a code point from the bytes
        // present instead of reading past the view.
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (uint8_t(utf8[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600 here; its upper ten bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            cp -= 0x10000;
            U16(uint16_t(0xD800 + (cp >> 10)));
            U16(uint16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            U16(uint16_t(cp));
        }
    }
    if (nul) U16(0);
    return *this;
}

uint32_t RecordWriter::Size() const {
    assert(b_ != nullptr);
    return uint32_t(b_->bytes_.size()) - start_;
}

uint32_t RecordWriter::End(bool pad) {
    assert(b_ != nullptr);
    // Padding is counted from the record's start, not the file's: a 10-byte record gets two zero
    // bytes, and nSize includes them.
    if (pad)
        while ((b_->bytes_.size() - start_) % 4 != 0)
            b_->bytes_.push_back(0);
    return EndWithSize(Size());
}

uint32_t RecordWriter::EndWithSize(uint32_t nSize) {
    assert(b_ != nullptr);
    // nSize sits four bytes in, after the type. Clearing b_ turns the destructor into a no-op and
    // makes further field calls assert; clearing open_ admits the next record.
    b_->Patch32(start_ + 4, nSize);
    b_->open_ = false;
    b_ = nullptr;
    return start_;
}

// ---- EmfBuilder ------------------------------------------------------------

EmfBuilder::EmfBuilder(NoHeader) {}

EmfBuilder::EmfBuilder(const HeaderOptions &h) {
    hasHeader_ = true;
    // The header is itself a record, so counting starts at one.
    records_ = 1;
    Put32(EMR_HEADER);
    Put32(kHeaderSize);
    for (int32_t v : {h.rclBounds.left, h.rclBounds.top, h.rclBounds.right, h.rclBounds.bottom})
        Put32(uint32_t(v));
    for (int32_t v : {h.rclFrame.left, h.rclFrame.top, h.rclFrame.right, h.rclFrame.bottom})
        Put32(uint32_t(v));
    Put32(h.signature);
    Put32(h.version);
    Put32(0);          // nBytes, filled by Finish
    Put32(0);          // nRecords, filled by Finish
    // The u16 goes out as a u32 so that its upper half fills sReserved: 16 becomes 10 00 00 00.
    Put32(h.nHandles); // nHandles (u16) and sReserved (u16, 0)
    Put32(0);          // nDescription
    Put32(0);          // offDescription
    Put32(h.nPalEntries);
    Put32(uint32_t(h.szlDevice.x));
    Put32(uint32_t(h.szlDevice.y));
    Put32(uint32_t(h.szlMillimeters.x));
    Put32(uint32_t(h.szlMillimeters.y));
    Put32(0);                                    // cbPixelFormat
    Put32(0);                                    // offPixelFormat
    Put32(0);                                    // bOpenGL
    Put32(uint32_t(h.szlMillimeters.x) * 1000u); // szlMicrometers
    Put32(uint32_t(h.szlMillimeters.y) * 1000u);
    assert(bytes_.size() == kHeaderSize);
}

void EmfBuilder::Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes_.push_back(uint8_t(v >> (8 * i)));
}

void EmfBuilder::Patch32(uint32_t offset, uint32_t value) {
    assert(offset + 4 <= bytes_.size());
    for (int i = 0; i < 4; ++i)
        bytes_[offset + i] = uint8_t(value >> (8 * i));
}

RecordWriter EmfBuilder::Begin(uint32_t type) {
    assert(!open_ && "the previous record is still being written");
    open_ = true;
    records_++;
    const uint32_t start = Offset();
    Put32(type);
    Put32(0); // nSize, patched by End
    return RecordWriter(this, start);
}

uint32_t EmfBuilder::Record(uint32_t type, std::initializer_list<uint32_t> fields) {
    RecordWriter w = Begin(type);
    for (uint32_t f : fields)
        w.U32(f);
    return w.End();
}

uint32_t EmfBuilder::RawRecord(uint32_t type, uint32_t nSize, const std::vector<uint8_t> &body) {
    assert(!open_);
    records_++;
    const uint32_t start = Offset();
    Put32(type);
    Put32(nSize);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return start;
}

void EmfBuilder::Append(const std::vector<uint8_t> &bytes) {
    assert(!open_);
    // Leaves records_ alone, so Seal counts these bytes in nBytes but not in nRecords.
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> EmfBuilder::Seal() const {
    // Patches a copy: bytes_ keeps its zeros at 48 and 52, where nBytes and nRecords follow the
    // type, size, two rectangles, signature and version (8 + 32 + 8).
    std::vector<uint8_t> out = bytes_;
    if (hasHeader_ && out.size() >= kHeaderSize) {
        const uint32_t nBytes = uint32_t(out.size()), nRecords = records_;
        std::memcpy(out.data() + 48, &nBytes, 4);
        std::memcpy(out.data() + 52, &nRecords, 4);
    }
    return out;
}

std::vector<uint8_t> EmfBuilder::Finish() {
    assert(!open_);
    // Eight bytes of type and size plus three fields make the 20 bytes that the last field states.
    // The record stays in the builder, so a second Finish would append another.
    Begin(EMR_EOF).U32(0).U32(16).U32(kEofSize).End();
    return Seal();
}

std::vector<uint8_t> EmfBuilder::FinishWithoutEof() {
    assert(!open_);
    return Seal();
}

std::vector<uint8_t> MinimalEmf(const HeaderOptions &header) { return EmfBuilder(header).Finish(); }

} // namespace emftest
