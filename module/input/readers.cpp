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

void ReadPoints16(FilterProc *p, EmfPoint *dst, uint32_t n) {
    HostInputStream *s = In(p);
    for (;;) {
        const uint32_t k = BufferedPoints(s, n, 4);
        const uint8_t *b = s->readPointer;
        for (uint32_t i = 0; i < k; ++i) {
            int16_t xy[2];
            std::memcpy(xy, b + 4 * i, 4);
            dst[i].x = xy[0];
            dst[i].y = xy[1];
        }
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
