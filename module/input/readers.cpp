#include "input/readers.h"

#include <cstring>

namespace emf {

void AbortEndOfInput(FilterProc *p) { Abort(p, ABORT_BAD_DATA); }

uint32_t ReadU16Slow(FilterProc *p) {
    HostInputStream *s = In(p);
    uint32_t b0 = GetByte(s);
    if (b0 == kEndOfInput) AbortEndOfInput(p);
    uint32_t b1 = GetByte(s);
    if (b1 == kEndOfInput) AbortEndOfInput(p);
    return b0 | (b1 << 8);
}

uint32_t ReadU32Slow(FilterProc *p) {
    const uint32_t lo = ReadU16Slow(p);
    return lo | (ReadU16Slow(p) << 16);
}

// Points of `size` bytes wholly in the buffer, at most n.
static inline uint32_t BufferedPoints(const HostInputStream *s, uint32_t n, uint32_t size) {
    const uint32_t whole = s->bytesLeft > 0 ? uint32_t(s->bytesLeft) / size : 0;
    return whole < n ? whole : n;
}

// count 16-bit values sign-extended to 32 bits; written so that it
// vectorises (the coordinates of a point are two such values in a row).
static void Widen16(const uint8_t *__restrict from, uint8_t *__restrict to, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        int16_t v;
        std::memcpy(&v, from + 2 * i, 2);
        const int32_t w = v;
        std::memcpy(to + 4 * i, &w, 4);
    }
}

void ReadPoints16(FilterProc *p, EmfPoint *dst, uint32_t n) {
    HostInputStream *s = In(p);
    for (;;) {
        const uint32_t k = BufferedPoints(s, n, 4);
        const uint8_t *b = s->readPointer;
        Widen16(b, reinterpret_cast<uint8_t *>(dst), 2 * k);
        if (k != 0) {
            s->readPointer = b + 4 * k;
            s->bytesLeft -= int32_t(4 * k);
        }
        dst += k;
        n -= k;
        if (n == 0) return;
        // A point across the buffer's end: refills (or the end of input).
        dst->x = int16_t(ReadU16(p));
        dst->y = int16_t(ReadU16(p));
        ++dst;
        --n;
    }
}

void ReadPoints32(FilterProc *p, EmfPoint *dst, uint32_t n) {
    HostInputStream *s = In(p);
    for (;;) {
        const uint32_t k = BufferedPoints(s, n, 8);
        if (k != 0) {
            std::memcpy(dst, s->readPointer, 8 * size_t(k));
            s->readPointer += 8 * k;
            s->bytesLeft -= int32_t(8 * k);
        }
        dst += k;
        n -= k;
        if (n == 0) return;
        dst->x = ReadI32(p);
        dst->y = ReadI32(p);
        ++dst;
        --n;
    }
}

// The host's file size, or UINT32_MAX when it cannot say.  Seeking to the
// end moves the file's position; every refill checks that position before it
// reads, so the input stays where it was.
static uint32_t FileSize(FilterProc *p) {
    StreamState &st = p->st;
    if (st.fileSizeState == 0) {
        HostFile *f = In(p)->file;
        uint32_t size = 0;
        st.fileSizeState = 2;
        if (f->seek(f, 2, 0) == 0 && f->tell(f, &size) == 0) {
            st.fileSize = size;
            st.fileSizeState = 1;
        }
    }
    return st.fileSizeState == 1 ? st.fileSize : UINT32_MAX;
}

uint32_t RecordDataLeft(FilterProc *p) {
    const HostInputStream *s = In(p);
    const uint64_t cur = CurrentOffset(s);
    const uint64_t end = uint64_t(p->st.recordStart) + p->st.recordSize;
    if (cur >= end) return 0;
    if (end <= uint64_t(s->bufferOffset) + s->bytesInBuffer) return uint32_t(end - cur);
    const uint64_t size = FileSize(p);
    const uint64_t last = end < size ? end : size;
    return last > cur ? uint32_t(last - cur) : 0;
}

int32_t FloatBitsToInt(uint32_t bits) {
    const bool negative = (bits >> 31) != 0;
    const int e = int((bits >> 23) & 0xFF) - 127;
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (e < 0) return 0; // below 1, zeros, denormals
    if (e == 128) {      // infinities and NaNs
        if (mantissa != 0) return 0;
        return negative ? INT32_MIN : INT32_MAX;
    }
    const uint32_t significand = mantissa | 0x800000; // hidden bit
    uint64_t magnitude;
    if (e <= 23) {
        magnitude = significand >> (23 - e);
    } else if (e < 40) {
        magnitude = uint64_t(significand) << (e - 23);
    } else {
        magnitude = UINT64_MAX;
    }
    if (negative) {
        if (magnitude >= 0x80000000u) return INT32_MIN;
        return -int32_t(magnitude);
    }
    if (magnitude > 0x7FFFFFFFu) return INT32_MAX;
    return int32_t(magnitude);
}

} // namespace emf
