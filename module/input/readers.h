// Little-endian field readers.  End of input inside a field is fatal
// (SOAbort 9); the common case, a field wholly inside the buffer, is a
// compare, a load and two pointer steps.
#pragma once

#include <cstdint>
#include <cstring>

#include "filter/instance.h"
#include "input/input_stream.h"

namespace emf {

inline HostInputStream *In(FilterProc *p) { return p->st.stream; }

[[noreturn]] void AbortEndOfInput(FilterProc *p);

// Byte-by-byte path for a field that straddles a refill or the end.
uint32_t ReadU16Slow(FilterProc *p);

inline uint16_t ReadU16(FilterProc *p) {
    HostInputStream *s = In(p);
    if (s->bytesLeft >= 2) {
        const uint8_t *b = s->readPointer;
        s->readPointer = b + 2;
        s->bytesLeft -= 2;
        return uint16_t(b[0] | (b[1] << 8));
    }
    return uint16_t(ReadU16Slow(p));
}

inline uint32_t ReadU32(FilterProc *p) {
    HostInputStream *s = In(p);
    if (s->bytesLeft >= 4) {
        uint32_t v;
        std::memcpy(&v, s->readPointer, 4); // little-endian host
        s->readPointer += 4;
        s->bytesLeft -= 4;
        return v;
    }
    uint32_t lo = ReadU16Slow(p);
    uint32_t hi = ReadU16Slow(p);
    return lo | (hi << 16);
}

inline int32_t ReadI32(FilterProc *p) { return int32_t(ReadU32(p)); }

// Absolute value; -2^31 has none and stays -2^31.
inline int32_t ReadAbs32(FilterProc *p) {
    uint32_t v = ReadU32(p);
    return int32_t(int32_t(v) < 0 ? 0u - v : v);
}

// The integer part (toward zero) of a stored IEEE single, without floating
// point.  Magnitudes beyond 32 bits saturate, NaN gives 0.  Bytes past the
// end of input count as 0xFF (no end-of-input report here).
int32_t FloatBitsToInt(uint32_t bits);

inline int32_t ReadFloatAsInt(FilterProc *p) {
    HostInputStream *s = In(p);
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= (GetByte(s) & 0xFFu) << (8 * i);
    return FloatBitsToInt(bits);
}

} // namespace emf
