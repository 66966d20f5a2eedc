// Little-endian field readers.  End of input inside a field is fatal
// (SOAbort 9); the common case, a field wholly inside the buffer, is a
// compare, a load and two pointer steps.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "filter/instance.h"
#include "input/input_stream.h"

namespace emf {

// Fields are copied straight out of the buffer.
static_assert(std::endian::native == std::endian::little,
              "the readers assume a little-endian host");

inline HostInputStream *In(FilterProc *p) { return p->st.stream; }

[[noreturn]] void AbortEndOfInput(FilterProc *p);

// Byte-by-byte paths for a field that straddles a refill or the end.
uint32_t ReadU16Slow(FilterProc *p);
uint32_t ReadU32Slow(FilterProc *p);

// The fast paths take the bytes-left count down first and test its sign, so
// a field inside the buffer costs a decrement, a compare and a load; the
// slow paths stay out of line to keep every call site small.
inline uint16_t ReadU16(FilterProc *p) {
    HostInputStream *s = In(p);
    const int32_t left = s->bytesLeft - 2;
    if (left >= 0) [[likely]] {
        const uint8_t *b = s->readPointer;
        s->bytesLeft = left;
        s->readPointer = b + 2;
        uint16_t v;
        std::memcpy(&v, b, 2);
        return v;
    }
    return uint16_t(ReadU16Slow(p));
}

inline uint32_t ReadU32(FilterProc *p) {
    HostInputStream *s = In(p);
    const int32_t left = s->bytesLeft - 4;
    if (left >= 0) [[likely]] {
        const uint8_t *b = s->readPointer;
        s->bytesLeft = left;
        s->readPointer = b + 4;
        uint32_t v;
        std::memcpy(&v, b, 4);
        return v;
    }
    return ReadU32Slow(p);
}

inline int32_t ReadI32(FilterProc *p) { return int32_t(ReadU32(p)); }

// A POINTL: x, y.
inline EmfPoint ReadPoint(FilterProc *p) {
    EmfPoint pt;
    pt.x = ReadI32(p);
    pt.y = ReadI32(p);
    return pt;
}

// A RECTL: left, top, right, bottom.
inline EmfRect ReadRect(FilterProc *p) {
    EmfRect r;
    r.left = ReadI32(p);
    r.top = ReadI32(p);
    r.right = ReadI32(p);
    r.bottom = ReadI32(p);
    return r;
}

// n points into dst, exactly as n pairs of sign-extended ReadU16 (or of
// ReadI32) would read them, end of input included; the points that lie
// wholly in the buffer are decoded in one pass, for point lists that are
// too long to pay the field readers' bookkeeping per coordinate.
void ReadPoints16(FilterProc *p, EmfPoint *dst, uint32_t n);
void ReadPoints32(FilterProc *p, EmfPoint *dst, uint32_t n);

// Absolute value; -2^31 has none and stays -2^31.
inline int32_t ReadAbs32(FilterProc *p) {
    uint32_t v = ReadU32(p);
    return int32_t(int32_t(v) < 0 ? 0u - v : v);
}

// Bytes of the current record from the input's position to its end, and
// never more than the file holds from there (0 once past either).  nSize is
// only what the record claims; a handler that allocates in proportion to a
// count the record gives bounds the count by this first, so no allocation
// outgrows the file.  Asks the host for the file's size (once per stream)
// only when the record reaches beyond the buffered data.
uint32_t RecordDataLeft(FilterProc *p);

// The integer part (toward zero) of a stored IEEE single, without floating
// point.  Magnitudes beyond 32 bits saturate, NaN gives 0.  Bytes past the
// end of input count as 0xFF (no end-of-input report here).
int32_t FloatBitsToInt(uint32_t bits);

inline int32_t ReadFloatAsInt(FilterProc *p) {
    HostInputStream *s = In(p);
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= (GetByte(s) & 0xFFu) << (8 * i);
    return FloatBitsToInt(bits);
}

} // namespace emf
