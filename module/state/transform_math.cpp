// Transform arithmetic without floating point: float bits to ratios, the
// rational matrix product, and the ratios of the page transform.  Pure
// functions, free of input and host calls.
#include <emffilter/emffilter.h>

#include "state/dc_state.h"
#include "state/mapping.h"
#include "state/world_transform.h"

namespace emf {

namespace {

constexpr int64_t kNumMax = 32767, kNumMin = -32768, kDenMax = 32767;

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// |v| as an unsigned value: defined for -2^31 too.
uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - uint32_t(v) : uint32_t(v); }

struct Matrix {
    Rational m[3][2]; // column 2 is (0, 0, 1) for every block and is never needed
};

Matrix MatrixOf(const TransformBlock &b) {
    const Rational one = {1, 1}, zero = {0, 1};
    auto ratio = [&](uint32_t flag, PackedRatio r, Rational dflt) {
        return (b.flags & flag) != 0 ? UnpackRatio(r) : dflt;
    };
    auto offset = [&](uint32_t flag, int32_t v) {
        return (b.flags & flag) != 0 ? Rational{v, 1} : zero;
    };
    Matrix m;
    m.m[0][0] = ratio(TRANSFORM_SCALE_X, b.scaleX, one);
    m.m[0][1] = ratio(TRANSFORM_CROSS_Y, b.crossY, zero);
    m.m[1][0] = ratio(TRANSFORM_CROSS_X, b.crossX, zero);
    m.m[1][1] = ratio(TRANSFORM_SCALE_Y, b.scaleY, one);
    m.m[2][0] = offset(TRANSFORM_OFFSET_X, b.offsetX);
    m.m[2][1] = offset(TRANSFORM_OFFSET_Y, b.offsetY);
    return m;
}

// Column 2 of a block matrix.
Rational ColumnTwo(int row) { return row == 2 ? Rational{1, 1} : Rational{0, 1}; }

// R[i][j] of first * second, normalised after every term.  Bounds: ratio
// halves are at most 2^15 and offsets 2^31 in magnitude, so a row-2 sum
// stays below 2^62 + 2^61 and a ratio sum below 2^47: no 64-bit overflow.
Rational ProductElement(const Matrix &a, const Matrix &b, int i, int j) {
    Rational acc = {0, 1};
    for (int k = 0; k < 3; ++k) {
        const Rational lhs = k == 2 ? ColumnTwo(i) : a.m[i][k];
        acc = AddTerm(acc, MultiplyTerm(lhs, b.m[k][j]));
        acc = i == 2 ? NormaliseOffset(acc) : NormaliseRatio(acc);
    }
    return acc;
}

} // namespace

Rational UnpackRatio(PackedRatio r) {
    const int64_t den = int16_t(uint16_t(r));
    return {int16_t(uint16_t(r >> 16)), den == 0 ? 1 : den};
}

Rational MultiplyTerm(Rational a, Rational b) {
    const int64_t p = a.num * b.num, q = a.den * b.den;
    if (p % q == 0) return {p / q, 1};
    return {p, q};
}

Rational AddTerm(Rational acc, Rational term) {
    Rational r = {acc.num * term.den + term.num * acc.den, acc.den * term.den};
    if (r.den == 0) r.den = 1;
    return r;
}

Rational NormaliseRatio(Rational r) {
    if (r.num % r.den == 0)
        r = {r.num / r.den, 1};
    else if (r.den < 0)
        r = {-r.num, -r.den};
    while ((r.num > kNumMax || r.num < kNumMin || r.den > kDenMax) && r.den > 1) {
        r.num /= 2;
        r.den /= 2;
    }
    return {Clamp(r.num, kNumMin, kNumMax), r.den};
}

Rational NormaliseOffset(Rational r) {
    if (r.num % r.den == 0) return {r.num / r.den, 1};
    if (r.den < 0) r = {-r.num, -r.den};
    return r;
}

PackedRatio PackRatio(Rational r) { return PACKED_RATIO(r.num, r.den); }

int32_t OffsetValue(Rational r) { return int32_t(Clamp(r.num / r.den, INT32_MIN, INT32_MAX)); }

PackedRatio FloatBitsToRatio(uint32_t bits) {
    const bool negative = (bits >> 31) != 0;
    const uint32_t biased = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    const int e = int(biased) - 127;
    if (biased == 0xFF && mantissa != 0) return PACKED_RATIO_ZERO; // NaN
    if (e < -15) return PACKED_RATIO_ZERO;                         // zero, denormals, tiny

    const uint32_t significand = mantissa | 0x800000; // b0 (the hidden bit) at bit 23
    uint32_t n, d;
    if (e >= 15) {
        // 32768 and beyond (infinities too) do not fit 16 signed bits.
        n = negative ? 32768 : 32767;
        d = 1;
    } else if (e >= 0) {
        // b0..b14 hold |x| truncated, with 14 - e bits after the radix
        // point; trailing zero fraction bits are dropped from the denominator.
        n = significand >> 9;
        int fractionBits = 14 - e;
        while (fractionBits > 0 && (n & 1) == 0) {
            n >>= 1;
            --fractionBits;
        }
        d = 1u << fractionBits;
    } else {
        // |x| < 1: at most 14 places after the radix point.  The walk that
        // sizes the denominator starts at the exponent's lowest bit (bit 23)
        // and goes down the mantissa; the numerator is b0..b_min(c, 14-a)
        // scaled to that denominator.
        const int a = -e;
        int c = 0;
        for (int i = 0; i < 15 - a; ++i)
            if ((bits >> (23 - i)) & 1) c = i + 1;
        n = 0;
        for (int k = 0; k <= 14 - a && k <= c; ++k) {
            const uint32_t bk = k == 0 ? 1 : (bits >> (23 - k)) & 1;
            n += bk << (c - k);
        }
        const int t = a + c;
        d = 1u << t;
        if (t == 15) {
            n >>= 1;
            d >>= 1;
        }
    }
    const uint32_t num = negative ? 0u - n : n;
    return PACKED_RATIO(num, d);
}

TransformBlock CombineTransforms(const TransformBlock &first, const TransformBlock &second,
                                 EmfPoint origin) {
    const Matrix a = MatrixOf(first), b = MatrixOf(second);
    TransformBlock r;
    r.flags = TRANSFORM_ALL;
    r.originX = origin.x;
    r.originY = origin.y;
    r.offsetX = OffsetValue(ProductElement(a, b, 2, 0));
    r.offsetY = OffsetValue(ProductElement(a, b, 2, 1));
    r.scaleX = PackRatio(ProductElement(a, b, 0, 0));
    r.crossY = PackRatio(ProductElement(a, b, 0, 1));
    r.crossX = PackRatio(ProductElement(a, b, 1, 0));
    r.scaleY = PackRatio(ProductElement(a, b, 1, 1));
    r.reserved = 0;
    return r;
}

// ---- page transform ----

PackedRatio ExtentRatio(int32_t viewportExtent, int32_t windowExtent) {
    uint32_t a = Magnitude(viewportExtent), b = Magnitude(windowExtent);
    while (a > uint32_t(kDenMax) || b > uint32_t(kDenMax)) {
        a /= 2;
        b /= 2;
    }
    // Each half takes back its extent's sign, then a negative denominator
    // passes its sign to the numerator (one halved to 0 has none to pass).
    const bool negative = (viewportExtent < 0) != (windowExtent < 0 && b != 0);
    const int32_t num = negative ? -int32_t(a) : int32_t(a);
    if (b == 0) b = 1;
    return PACKED_RATIO(num, b);
}

PackedRatio MapModeRatio(uint8_t mapMode) {
    switch (mapMode) {
    case MM_LOMETRIC: return PACKED_RATIO(1, 254);
    case MM_HIMETRIC: return PACKED_RATIO(1, 2540);
    case MM_LOENGLISH: return PACKED_RATIO(1, 100);
    case MM_HIENGLISH: return PACKED_RATIO(1, 1000);
    case MM_TWIPS: return PACKED_RATIO(1, 1440);
    default: return PACKED_RATIO_ONE; // MM_TEXT and undefined modes
    }
}

} // namespace emf
