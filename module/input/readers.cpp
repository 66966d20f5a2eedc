#include "input/readers.h"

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

int32_t FloatBitsToInt(uint32_t bits) {
    const bool negative = (bits >> 31) != 0;
    const int e = int((bits >> 23) & 0xFF) - 127;
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (e < 0) return 0; // below 1, zeros, denormals
    if (e == 128) {       // infinities and NaNs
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
