// Bitmap records for the image tests: one writer for the seven bitmap
// transfer types, with an optional BITMAPINFO and bits behind the fields.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "emf_builder.h"
#include "recording.h"

namespace imgtest {

using emftest::Call;
using emftest::EmfBuilder;

// A device-independent bitmap as a record carries it.
struct Dib {
    int32_t width = 4, height = 2;
    uint16_t bitCount = 24;
    uint32_t compression = 0, clrUsed = 0;
    uint32_t cbBmi = 40;  // header and whatever follows it in the record
    uint32_t cbBits = 24; // 4 x 2 pixels of 24 bits, rows of 12 bytes
};

// The BITMAPINFO bytes: the 40-byte header, then (cbBmi - 40) table bytes
// 0xA0, 0xA1, ...
inline std::vector<uint8_t> InfoBytes(const Dib &d) {
    std::vector<uint8_t> b(d.cbBmi < 40 ? 40 : d.cbBmi);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    put32(0, 40);
    put32(4, uint32_t(d.width));
    put32(8, uint32_t(d.height));
    b[12] = 1;
    std::memcpy(&b[14], &d.bitCount, 2);
    put32(16, d.compression);
    put32(32, d.clrUsed);
    for (size_t i = 40; i < b.size(); ++i)
        b[i] = uint8_t(0xA0 + i - 40);
    b.resize(d.cbBmi);
    return b;
}

// The bits: byte k is (7k + 3) mod 256.
inline std::vector<uint8_t> BitsBytes(const Dib &d) {
    std::vector<uint8_t> b(d.cbBits);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i * 7 + 3);
    return b;
}

// The fields of a bitmap record; each type writes those it has.
struct Blt {
    uint32_t type = EMR_BITBLT;
    int32_t xDest = 0, yDest = 0, cxDest = 0, cyDest = 0;
    uint32_t rop = ROP_SRCCOPY;
    int32_t xSrc = 0, ySrc = 0, cxSrc = 0, cySrc = 0;
    EmfPoint points[3] = {}; // EMR_PLGBLT
    uint32_t cScans = 0;     // EMR_SETDIBITSTODEVICE
    std::optional<Dib> dib;
};

// Record offset of offBmiSrc, by type (the layouts of the record format).
inline uint32_t OffBmiField(uint32_t type) {
    switch (type) {
    case EMR_PLGBLT: return 96;
    case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS: return 48;
    default: return 84;
    }
}

// Writes the record; returns its offset.
inline uint32_t AddBlt(EmfBuilder &b, const Blt &t) {
    emftest::RecordWriter w = b.Begin(t.type);
    w.Rect(0, 0, 0, 0);
    auto xform = [&] { w.F32(1.0).F32(0.0).F32(0.0).F32(1.0).F32(0.0).F32(0.0); };
    // The four bitmap fields, given the size of everything before the
    // BITMAPINFO (which follows the record's own fields).
    uint32_t fixed = 0;
    auto bitmapFields = [&] {
        if (!t.dib) {
            w.U32(0).U32(0).U32(0).U32(0);
            return;
        }
        w.U32(fixed).U32(t.dib->cbBmi).U32(fixed + t.dib->cbBmi).U32(t.dib->cbBits);
    };
    switch (t.type) {
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_ALPHABLEND:
    case EMR_MASKBLT:
        fixed = t.type == EMR_BITBLT ? 100 : t.type == EMR_MASKBLT ? 128 : 108;
        w.I32(t.xDest).I32(t.yDest).I32(t.cxDest).I32(t.cyDest).U32(t.rop).I32(t.xSrc).I32(t.ySrc);
        xform();
        w.U32(0).U32(0); // crBkColorSrc, iUsageSrc
        bitmapFields();
        if (t.type == EMR_STRETCHBLT || t.type == EMR_ALPHABLEND) w.I32(t.cxSrc).I32(t.cySrc);
        if (t.type == EMR_MASKBLT) w.Pad(28);
        break;
    case EMR_PLGBLT:
        fixed = 140;
        for (const EmfPoint &p : t.points)
            w.Point(p.x, p.y);
        w.I32(t.xSrc).I32(t.ySrc).I32(t.cxSrc).I32(t.cySrc);
        xform();
        w.U32(0).U32(0);
        bitmapFields();
        w.Pad(28);
        break;
    case EMR_SETDIBITSTODEVICE:
        fixed = 76;
        w.I32(t.xDest).I32(t.yDest).I32(t.xSrc).I32(t.ySrc).I32(t.cxSrc).I32(t.cySrc);
        bitmapFields();
        w.U32(0).U32(0).U32(t.cScans);
        break;
    case EMR_STRETCHDIBITS:
        fixed = 80;
        w.I32(t.xDest).I32(t.yDest).I32(t.xSrc).I32(t.ySrc).I32(t.cxSrc).I32(t.cySrc);
        bitmapFields();
        w.U32(0).U32(t.rop).I32(t.cxDest).I32(t.cyDest);
        break;
    default: ADD_FAILURE() << "not a bitmap record type: " << t.type;
    }
    if (t.dib) {
        EXPECT_EQ(w.Size(), fixed) << "fields of type " << t.type;
        w.Bytes(InfoBytes(*t.dib)).Bytes(BitsBytes(*t.dib));
    }
    return w.End();
}

// A sink that also keeps what the gradient and image routines point at.
struct CapturingSink : emftest::RecordingSink {
    std::vector<std::vector<uint8_t>> taggedFirst, taggedSecond; // 20 and 28 bytes
    void PutTaggedRecords(uint32_t tag, const void *first, const void *second) override {
        RecordingSink::PutTaggedRecords(tag, first, second);
        const auto *f = static_cast<const uint8_t *>(first);
        const auto *s = static_cast<const uint8_t *>(second);
        taggedFirst.emplace_back(f, f + sizeof(GradientAngleBlock));
        taggedSecond.emplace_back(s, s + sizeof(GradientDescriptor));
    }
};

// The host calls one record adds, found by running the file with and
// without it: `setup` writes the records before it, `record` the record.
// Break signals are left out.  `status` receives the run's status.
inline std::vector<Call> CallsOfRecord(const std::function<void(EmfBuilder &)> &setup,
                                       const std::function<void(EmfBuilder &)> &record,
                                       emfhost::RunResult::Status *status = nullptr) {
    EmfBuilder a, b;
    setup(a);
    setup(b);
    record(b);
    const emftest::Recording ra = emftest::RunBytes(a.Finish());
    const emftest::Recording rb = emftest::RunBytes(b.Finish());
    EXPECT_EQ(ra.result.status, emfhost::RunResult::Status::Ok) << ra.result.Describe();
    if (status != nullptr) *status = rb.result.status;
    std::vector<Call> ca = emftest::Without(ra.ReadCalls(), SO_SIGNAL_BREAK);
    std::vector<Call> cb = emftest::Without(rb.ReadCalls(), SO_SIGNAL_BREAK);
    if (cb.size() < ca.size() || !std::equal(ca.begin(), ca.end(), cb.begin())) {
        ADD_FAILURE() << "the record changed the calls of the records before it";
        return cb;
    }
    return std::vector<Call>(cb.begin() + std::ptrdiff_t(ca.size()), cb.end());
}

// The last payload the setup records sent for an attribute code.
inline std::vector<uint8_t> LastAttr(const std::function<void(EmfBuilder &)> &setup,
                                     uint32_t code) {
    EmfBuilder a;
    setup(a);
    const std::vector<Call> calls =
        emftest::Of(emftest::RunBytes(a.Finish()).ReadCalls(), SO_EMIT_GRAPHIC_ATTR, code);
    if (calls.empty()) return {};
    return calls.back().payload;
}

} // namespace imgtest
