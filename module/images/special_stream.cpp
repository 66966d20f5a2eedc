// The bitmap sub-stream.  VwDoSpecial opens it on the two offsets a bitmap
// record announced; it presents the record's BITMAPINFO followed directly by
// its bits (a packed DIB) and reads them through the instance's own input,
// holding no copy.
//
// Nothing here reports through SOAbort: the host may open and read a
// sub-stream from inside a host routine or between reads, where an abort
// would end the conversion for a bitmap's sake.  Bytes beyond the end of the
// input read as the low byte of the end-of-input value, and the host judges
// the data.
#include <cstring>

#include "filter/export.h"
#include "filter/heap.h"
#include "images/images.h"
#include "input/input_stream.h"

namespace emf {

namespace {

constexpr uint32_t kBiBitfields = 3;      // BI_BITFIELDS: three masks follow
constexpr uint32_t kBiAlphaBitfields = 6; // BI_ALPHABITFIELDS: four masks
constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER

// Copies n bytes from the input, from the buffer where it can.
void CopyInput(HostInputStream *s, uint8_t *dst, uint32_t n) {
    while (n != 0) {
        if (s->bytesLeft > 0) {
            uint32_t k = uint32_t(s->bytesLeft);
            if (k > n) k = n;
            std::memcpy(dst, s->readPointer, k);
            s->readPointer += k;
            s->bytesLeft -= int32_t(k);
            dst += k;
            n -= k;
        } else {
            *dst++ = uint8_t(GetByte(s));
            --n;
        }
    }
}

uint32_t InputU32(HostInputStream *s) {
    uint8_t b[4];
    CopyInput(s, b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint32_t InputU16(HostInputStream *s) {
    uint8_t b[2];
    CopyInput(s, b, 2);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8;
}

VwRoutine AsRoutine(auto fn) { return reinterpret_cast<VwRoutine>(fn); }

} // namespace

uint32_t BitmapInfoLength(uint32_t cbBmi, uint32_t biSize, uint32_t biBitCount,
                          uint32_t biCompression, uint32_t biClrUsed) {
    uint64_t limit;
    if (biClrUsed != 0) {
        limit = uint64_t(biSize) + 4 * uint64_t(biClrUsed);
    } else if (biBitCount < 16) {
        limit = uint64_t(biSize) + (uint64_t(4) << biBitCount);
    } else if (biSize == kInfoHeaderSize &&
               (biCompression == kBiBitfields || biCompression == kBiAlphaBitfields)) {
        // The colour masks follow a plain header; without them the bits
        // cannot be decoded.
        limit = uint64_t(biSize) + (biCompression == kBiBitfields ? 12 : 16);
    } else {
        return biSize;
    }
    return limit < cbBmi ? uint32_t(limit) : cbBmi;
}

} // namespace emf

using namespace emf;

EMF_EXPORT int32_t EmfSpecialClose(void *object) {
    MemFree(static_cast<EmfSpecialStream *>(object)->self);
    return 0;
}

EMF_EXPORT int32_t EmfSpecialRead(void *object, void *buffer, uint32_t count, uint32_t *gotOut) {
    auto *o = static_cast<EmfSpecialStream *>(object);
    HostInputStream *s = o->proc->st.stream;
    auto *dst = static_cast<uint8_t *>(buffer);
    uint32_t n = count;
    if (uint64_t(o->pos) + count > o->total) n = o->total - o->pos;
    uint32_t done = 0;
    if (n != 0 && o->pos < o->bmiLen) {
        uint32_t k = o->bmiLen - o->pos;
        if (k > n) k = n;
        SeekTo(s, o->bmiPos + o->pos);
        CopyInput(s, dst, k);
        o->pos += k;
        done = k;
    }
    if (done < n) { // pos >= bmiLen now
        SeekTo(s, o->bitsPos + (o->pos - o->bmiLen));
        CopyInput(s, dst + done, n - done);
        o->pos += n - done;
        done = n;
    }
    *gotOut = done;
    return 0;
}

EMF_EXPORT int32_t EmfSpecialSeek(void *object, uint16_t origin, int32_t offset) {
    auto *o = static_cast<EmfSpecialStream *>(object);
    int64_t target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t(o->pos) + offset; break;
    case 2: target = int64_t(o->total) + offset; break;
    default: return 0;
    }
    if (target < 0 || target > int64_t(o->total)) return -8;
    o->pos = uint32_t(target);
    return 0;
}

EMF_EXPORT int32_t EmfSpecialTell(void *object, uint32_t *posOut) {
    *posOut = static_cast<EmfSpecialStream *>(object)->pos;
    return 0;
}

EMF_EXPORT int32_t EmfSpecialGetInfo(void) { return -7; }

EMF_EXPORT uint32_t VwDoSpecial(HostInputStream *hostStream, uint32_t base, void **objectOut,
                                uint32_t position, uint32_t, uint32_t, FilterProc *proc) {
    auto *o = static_cast<EmfSpecialStream *>(MemCalloc(1, sizeof(EmfSpecialStream)));
    if (o == nullptr) return ERR_NO_MEMORY;
    o->slots[0] = AsRoutine(&EmfSpecialClose);
    o->slots[1] = AsRoutine(&EmfSpecialRead);
    o->slots[3] = AsRoutine(&EmfSpecialSeek);
    o->slots[4] = AsRoutine(&EmfSpecialTell);
    o->slots[5] = AsRoutine(&EmfSpecialGetInfo);
    o->slots[6] = hostStream->file->slot6;
    o->self = o;
    o->proc = proc;

    // The record's four bitmap fields, then the header fields that size the
    // colour table.  File offsets are 32-bit and wrap as such.
    HostInputStream *s = proc->st.stream;
    SeekTo(s, position);
    const uint32_t offBmi = InputU32(s);
    const uint32_t cbBmi = InputU32(s);
    const uint32_t offBits = InputU32(s);
    const uint32_t cbBits = InputU32(s);
    o->bmiPos = offBmi + base;
    o->bitsPos = offBits + base;
    o->bitsLen = cbBits;

    SeekTo(s, o->bmiPos);
    const uint32_t biSize = InputU32(s);
    Skip(s, 10); // biWidth, biHeight, biPlanes
    const uint32_t biBitCount = InputU16(s);
    const uint32_t biCompression = InputU32(s);
    Skip(s, 12); // biSizeImage, biXPelsPerMeter, biYPelsPerMeter
    const uint32_t biClrUsed = InputU32(s);
    o->bmiLen = BitmapInfoLength(cbBmi, biSize, biBitCount, biCompression, biClrUsed);

    // Positions are 32-bit: a length that would pass 2^32 - 1 stops there.
    const uint64_t total = uint64_t(o->bmiLen) + o->bitsLen;
    o->total = total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
    o->pos = 0;
    *objectOut = o;
    return EMF_OK;
}
