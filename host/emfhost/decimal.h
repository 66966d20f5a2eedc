// Decimal integers written in place, two digits at a time from a table.
// The trace and the renderer write one or more numbers for nearly every
// host call; printf was most of their time.
#pragma once

#include <bit>
#include <cstdint>

namespace emfhost {

inline constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324"
                                      "25262728293031323334353637383940414243444546474849"
                                      "50515253545556575859606162636465666768697071727374"
                                      "75767778798081828384858687888990919293949596979899";

// The number of decimal digits of u (0 has one): the power of ten just
// below the top bit (1233 / 4096 is just above log10 2), then one
// comparison.  u | 1 has as many digits as u and gives 0 its one digit.
inline unsigned DecimalDigits(uint32_t u) {
    static constexpr uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000, 1000000000};
    u |= 1;
    const unsigned t = unsigned(std::bit_width(u) * 1233) >> 12;
    return t + 1 - (u < kPowers[t]);
}
inline unsigned DecimalDigits(uint64_t u) {
    if (u <= UINT32_MAX) return DecimalDigits(uint32_t(u));
    unsigned n = 10;
    for (uint64_t t = u / 10000000000u; t != 0; t /= 10)
        ++n;
    return n;
}

// The digits of v at p (what "%u" gives); returns their end.  32-bit
// arithmetic is the cheaper one, and nearly every number fits.
template <typename U> inline char *WriteDecimal(char *p, U v) {
    static_assert(sizeof(U) == 4 || sizeof(U) == 8);
    char *const end = p + DecimalDigits(v);
    char *q = end;
    while (v >= 100) {
        const unsigned pair = unsigned(v % 100);
        v /= 100;
        *--q = kDigitPairs[2 * pair + 1];
        *--q = kDigitPairs[2 * pair];
    }
    if (v >= 10) {
        *--q = kDigitPairs[2 * v + 1];
        *--q = kDigitPairs[2 * v];
    } else {
        *--q = char('0' + v);
    }
    return end;
}

} // namespace emfhost
