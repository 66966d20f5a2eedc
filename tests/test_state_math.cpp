// The pure arithmetic of the drawing state: float bits to ratios, the
// rational matrix product and its renormalisation, extent ratios, map-mode
// ratios and the text-alignment merge.
#include <bit>
#include <cstdint>

#include <gtest/gtest.h>

#include "state/transform_math.cpp"

namespace {

using namespace emf;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// A block with the given scales, cross terms and offsets, all present.
TransformBlock Block(PackedRatio sx, PackedRatio sy, PackedRatio cx, PackedRatio cy, int32_t ox,
                     int32_t oy) {
    return {TRANSFORM_ALL, 0, 0, ox, oy, sx, sy, cx, cy, 0};
}

const PackedRatio kOne = PACKED_RATIO_ONE, kZero = PACKED_RATIO_ZERO;

// ---- FloatBitsToRatio ------------------------------------------------------

struct FloatCase {
    uint32_t bits;
    PackedRatio expected;
    const char *what;
};

TEST(FloatToRatio, ListedValues) {
    const FloatCase cases[] = {
        {Bits(1.0f), 0x00010001, "1.0"},
        {Bits(0.5f), 0x00010002, "0.5"},
        {Bits(0.75f), 0x00060008, "0.75"},
        {Bits(0.25f), 0x00020008, "0.25 (not the smallest denominator)"},
        {Bits(-1.5f), 0xFFFD0002, "-1.5"},
        {Bits(100.25f), 0x01910004, "100.25"},
        {Bits(0.1f), 0x06664000, "0.1 = 1638/16384"},
        {Bits(3.14159f), 0x64872000, "3.14159 = 25735/8192"},
        {Bits(16383.9f), 0x7FFF0002, "16383.9"},
        {Bits(0.0f), 0x00000001, "0.0"},
        {Bits(1e-5f), 0x00000001, "1e-5"},
    };
    for (const FloatCase &c : cases)
        EXPECT_EQ(FloatBitsToRatio(c.bits), c.expected)
            << c.what << std::hex << " got 0x" << FloatBitsToRatio(c.bits);
}

// Magnitudes of 32768 and more saturate instead of wrapping modulo 32768
// (40000 would otherwise become 7232, and 32768 would become 0).
TEST(FloatToRatio, LargeMagnitudesSaturate) {
    EXPECT_EQ(FloatBitsToRatio(Bits(40000.0f)), PACKED_RATIO(32767, 1));
    EXPECT_EQ(FloatBitsToRatio(Bits(32768.0f)), PACKED_RATIO(32767, 1));
    EXPECT_EQ(FloatBitsToRatio(Bits(-32768.0f)), PACKED_RATIO(-32768, 1));
    EXPECT_EQ(FloatBitsToRatio(Bits(-1e30f)), PACKED_RATIO(-32768, 1));
    EXPECT_EQ(FloatBitsToRatio(0x7F800000), PACKED_RATIO(32767, 1));  // +inf
    EXPECT_EQ(FloatBitsToRatio(0xFF800000), PACKED_RATIO(-32768, 1)); // -inf
    EXPECT_EQ(FloatBitsToRatio(0x7FC00000), PACKED_RATIO_ZERO);       // NaN
    EXPECT_EQ(FloatBitsToRatio(0xFFFFFFFF), PACKED_RATIO_ZERO);       // NaN
}

// Both ends of every exponent branch: e < -15, -15..-1, 0..13, 14, 15 and up.
TEST(FloatToRatio, ExponentBranchBoundaries) {
    const FloatCase cases[] = {
        // e = -16: the largest magnitude that still gives 0.
        {0x37800000, 0x00000001, "2^-16"},
        {0x37FFFFFF, 0x00000001, "just below 2^-15"},
        {0x80000000, 0x00000001, "-0.0"},
        {0x00000001, 0x00000001, "smallest denormal"},
        // e = -15: no bit is walked; 1/2 over 2^15 halves to 0/16384.
        {0x38000000, 0x00004000, "2^-15"},
        {0x387FFFFF, 0x00004000, "just below 2^-14"},
        // e = -14: one bit walked (the exponent's lowest, which is 1 here).
        {0x38800000, 0x00014000, "2^-14"},
        {0xB8800000, 0xFFFF4000, "-2^-14"},
        // e = -1: fourteen bits walked; the largest truncates to 16383/16384.
        {0x3F000000, 0x00010002, "0.5"},
        {0x3F7FFFFF, 0x3FFF4000, "just below 1"},
        {0xBF7FFFFF, 0xC0014000, "just above -1"},
        // e = 0: 14 fraction bits.
        {0x3F800000, 0x00010001, "1.0"},
        {0x3FFFFFFF, 0x7FFF4000, "just below 2"},
        // e = 13: one fraction bit left.
        {0x46000000, 0x20000001, "8192.0"},
        {0x467FFFFF, 0x7FFF0002, "just below 16384"},
        // e = 14: the integer part alone, 15 bits.
        {0x46800000, 0x40000001, "16384.0"},
        {0x46FFFFFF, 0x7FFF0001, "just below 32768"},
        {0xC6FFFFFF, 0x80010001, "just above -32768"},
        // e = 15: saturated.
        {0x47000000, 0x7FFF0001, "32768.0"},
    };
    for (const FloatCase &c : cases)
        EXPECT_EQ(FloatBitsToRatio(c.bits), c.expected)
            << c.what << std::hex << " bits 0x" << c.bits << " got 0x" << FloatBitsToRatio(c.bits);
}

// ---- ratio arithmetic --------------------------------------------------------

TEST(RatioArithmetic, UnpackReadsBothHalvesSigned) {
    EXPECT_EQ(UnpackRatio(0x0000FFFF).den, -1);
    EXPECT_EQ(UnpackRatio(0x0000FFFF).num, 0);
    EXPECT_EQ(UnpackRatio(0xFE0C03E8).num, -500);
    EXPECT_EQ(UnpackRatio(0xFE0C03E8).den, 1000);
    EXPECT_EQ(UnpackRatio(0x00050000).den, 1); // a zero denominator never divides
}

TEST(RatioArithmetic, TermsReduceWhenExact) {
    Rational t = MultiplyTerm({6, 4}, {2, 3}); // 12/12
    EXPECT_EQ(t.num, 1);
    EXPECT_EQ(t.den, 1);
    t = MultiplyTerm({3, 4}, {1, 2});
    EXPECT_EQ(t.num, 3);
    EXPECT_EQ(t.den, 8);
    // -2^31 over -1 is 2^31: no trap, no wrap.
    t = MultiplyTerm({INT32_MIN, 1}, {1, -1});
    EXPECT_EQ(t.num, int64_t(1) << 31);
    EXPECT_EQ(t.den, 1);
}

TEST(RatioArithmetic, NormaliseIntoPackedRanges) {
    struct Case {
        Rational in, out;
    } cases[] = {
        {{24157225, 268435456}, {1474, 16384}}, // 0.3 * 0.3, halved 14 times
        {{12, 4}, {3, 1}},                      // exact
        {{3, -4}, {-3, 4}},                     // the sign goes to the numerator
        {{-1000000, 65536}, {-31250, 2048}},    // negative numerators are bounded too
        {{100000, 3}, {32767, 1}},              // does not fit: saturates at 1
        {{-40000, 1}, {-32768, 1}},
        {{40000, 1}, {32767, 1}},
        {{int64_t(1) << 46, (int64_t(1) << 30) + 1}, {32767, 1}},
    };
    for (const Case &c : cases) {
        const Rational r = NormaliseRatio(c.in);
        EXPECT_EQ(r.num, c.out.num) << c.in.num << "/" << c.in.den;
        EXPECT_EQ(r.den, c.out.den) << c.in.num << "/" << c.in.den;
        EXPECT_GE(r.den, 1);
        EXPECT_LE(r.den, 32767);
    }
}

TEST(RatioArithmetic, OffsetsKeepTheirRange) {
    Rational r = NormaliseOffset({80000, 2});
    EXPECT_EQ(r.num, 40000);
    EXPECT_EQ(r.den, 1);
    r = NormaliseOffset({-7, -2});
    EXPECT_EQ(OffsetValue(r), 3);
    EXPECT_EQ(OffsetValue({-7, 2}), -3); // toward zero
    EXPECT_EQ(OffsetValue({int64_t(1) << 40, 1}), INT32_MAX);
    EXPECT_EQ(OffsetValue({-(int64_t(1) << 40), 1}), INT32_MIN);
}

// ---- CombineTransforms -------------------------------------------------------

// Applies a block to a point as the host does (origins 0 here), in
// integers: the point comes in multiplied by `scale` and goes out so.
struct Scaled {
    int64_t x, y;
};
Scaled Apply(const TransformBlock &b, int64_t x, int64_t y, int64_t scale) {
    auto term = [](PackedRatio r, int64_t v) {
        return v * PackedRatioNum(r) / int64_t(PackedRatioDen(r));
    };
    return {term(b.scaleX, x) + term(b.crossX, y) + b.offsetX * scale,
            term(b.crossY, x) + term(b.scaleY, y) + b.offsetY * scale};
}

TEST(CombineTransforms, ScaleThenScaleWithOffsets) {
    // (2, 3) with offset (10, -20), then 0.5 with offset (100, 200).
    const TransformBlock first =
        Block(PACKED_RATIO(2, 1), PACKED_RATIO(3, 1), kZero, kZero, 10, -20);
    const TransformBlock second =
        Block(PACKED_RATIO(1, 2), PACKED_RATIO(1, 2), kZero, kZero, 100, 200);
    const TransformBlock r = CombineTransforms(first, second, {7, 8});
    EXPECT_EQ(r.flags, TRANSFORM_ALL);
    EXPECT_EQ(r.scaleX, PACKED_RATIO(1, 1));
    EXPECT_EQ(r.scaleY, PACKED_RATIO(3, 2));
    EXPECT_EQ(r.crossX, kZero);
    EXPECT_EQ(r.crossY, kZero);
    EXPECT_EQ(r.offsetX, 105);
    EXPECT_EQ(r.offsetY, 190);
    EXPECT_EQ(r.originX, 7);
    EXPECT_EQ(r.originY, 8);
    EXPECT_EQ(r.reserved, 0u);
}

TEST(CombineTransforms, TwoScalesOfPointThree) {
    const PackedRatio s = FloatBitsToRatio(Bits(0.3f));
    const TransformBlock b = Block(s, s, kZero, kZero, 0, 0);
    const TransformBlock r = CombineTransforms(b, b, {0, 0});
    EXPECT_EQ(r.scaleX, 0x05C24000u); // 1474/16384
    EXPECT_EQ(r.scaleY, 0x05C24000u);
}

// A rotation and a scale or translation compose in the order given: the
// combined block maps a point as the two blocks do one after the other.
TEST(CombineTransforms, ComposesInOrderWithCrossTerms) {
    // x' = -y, y' = x: crossX (y into x') -1, crossY (x into y') 1.
    const TransformBlock rotate =
        Block(kZero, kZero, PACKED_RATIO(-1, 1), PACKED_RATIO(1, 1), 0, 0);
    const TransformBlock scale = Block(PACKED_RATIO(2, 1), kOne, kZero, kZero, 5, 0);
    const TransformBlock shift = Block(kOne, kOne, kZero, kZero, 10, 0);
    const TransformBlock shear = Block(kOne, kOne, PACKED_RATIO(1, 2), kZero, 0, 0);
    const TransformBlock pairs[][2] = {{rotate, scale}, {scale, rotate}, {shift, rotate},
                                       {rotate, shift}, {shear, rotate}, {rotate, shear}};
    const int64_t points[][2] = {{3, 4}, {-7, 2}, {0, 9}};
    for (const auto &pair : pairs) {
        const TransformBlock r = CombineTransforms(pair[0], pair[1], {0, 0});
        for (const auto &pt : points) {
            // Points times 2 so that every half stays an integer.
            const Scaled once = Apply(pair[0], 2 * pt[0], 2 * pt[1], 2);
            const Scaled twice = Apply(pair[1], once.x, once.y, 2);
            const Scaled combined = Apply(r, 2 * pt[0], 2 * pt[1], 2);
            EXPECT_EQ(combined.x, twice.x);
            EXPECT_EQ(combined.y, twice.y);
        }
    }
    const TransformBlock r = CombineTransforms(rotate, scale, {0, 0});
    EXPECT_EQ(r.crossX, PACKED_RATIO(-2, 1)); // x'' = -2y + 5
    EXPECT_EQ(r.crossY, PACKED_RATIO(1, 1));  // y'' = x
    EXPECT_EQ(r.scaleX, kZero);
    EXPECT_EQ(r.offsetX, 5);
    const TransformBlock t = CombineTransforms(shift, rotate, {0, 0});
    EXPECT_EQ(t.offsetX, 0);
    EXPECT_EQ(t.offsetY, 10);
}

TEST(CombineTransforms, OffsetsKeepTheirFullRange) {
    const TransformBlock shift = Block(kOne, kOne, kZero, kZero, 40000, -40000);
    const TransformBlock id = Block(kOne, kOne, kZero, kZero, 0, 0);
    TransformBlock r = CombineTransforms(shift, id, {0, 0});
    EXPECT_EQ(r.offsetX, 40000);
    EXPECT_EQ(r.offsetY, -40000);

    // 100000 * 30000 does not fit 32 bits; the result over 32767 does.
    const TransformBlock far = Block(kOne, kOne, kZero, kZero, 100000, INT32_MIN);
    const TransformBlock shrink =
        Block(PACKED_RATIO(30000, 32767), PACKED_RATIO(1, 2), kZero, kZero, 0, 0);
    r = CombineTransforms(far, shrink, {0, 0});
    EXPECT_EQ(r.offsetX, 91555);
    EXPECT_EQ(r.offsetY, INT32_MIN / 2);

    // Beyond 32 bits the offset saturates instead of wrapping.
    const TransformBlock grow = Block(PACKED_RATIO(2, 1), PACKED_RATIO(2, 1), kZero, kZero, 0, 0);
    r = CombineTransforms(Block(kOne, kOne, kZero, kZero, INT32_MAX, INT32_MIN), grow, {0, 0});
    EXPECT_EQ(r.offsetX, INT32_MAX);
    EXPECT_EQ(r.offsetY, INT32_MIN);
}

TEST(CombineTransforms, HostileRatiosNeitherOverflowNorTrap) {
    // Denominators 0xFFFF read as -1: -2^31 / -1 and the like.
    const TransformBlock minus =
        Block(0x0001FFFF, 0x8000FFFF, 0x8000FFFF, 0x7FFFFFFF, INT32_MIN, INT32_MIN);
    const TransformBlock big =
        Block(0x80000001, 0x80000001, 0x7FFF0001, 0x80000001, INT32_MAX, INT32_MIN);
    const TransformBlock blocks[] = {minus, big};
    for (const TransformBlock &a : blocks)
        for (const TransformBlock &b : blocks) {
            const TransformBlock r = CombineTransforms(a, b, {0, 0});
            for (PackedRatio v : {r.scaleX, r.scaleY, r.crossX, r.crossY}) {
                EXPECT_GE(PackedRatioDen(v), 1u);
                EXPECT_LE(PackedRatioDen(v), 32767u);
            }
        }
    // -2^31 * (1 / -1) = 2^31, which saturates.
    const TransformBlock r = CombineTransforms(Block(kOne, kOne, kZero, kZero, INT32_MIN, 0),
                                               Block(0x0001FFFF, kOne, kZero, kZero, 0, 0), {0, 0});
    EXPECT_EQ(r.offsetX, INT32_MAX);
    // Numerators beyond 16 bits saturate with their sign.
    const TransformBlock s = CombineTransforms(
        Block(PACKED_RATIO(-200, 1), PACKED_RATIO(200, 1), kZero, kZero, 0, 0),
        Block(PACKED_RATIO(200, 1), PACKED_RATIO(200, 1), kZero, kZero, 0, 0), {0, 0});
    EXPECT_EQ(s.scaleX, PACKED_RATIO(-32768, 1));
    EXPECT_EQ(s.scaleY, PACKED_RATIO(32767, 1));
}

TEST(CombineTransforms, ClearFlagsReadAsIdentity) {
    TransformBlock identity = {TRANSFORM_IDENTITY, 0,          0,          0,          0,
                               0x12345678,         0x12345678, 0x12345678, 0x12345678, 0};
    const TransformBlock b = Block(PACKED_RATIO(3, 2), PACKED_RATIO(5, 4), kZero, kZero, 9, -9);
    const TransformBlock r = CombineTransforms(identity, b, {0, 0});
    EXPECT_EQ(r.scaleX, PACKED_RATIO(3, 2));
    EXPECT_EQ(r.scaleY, PACKED_RATIO(5, 4));
    EXPECT_EQ(r.crossX, kZero);
    EXPECT_EQ(r.offsetX, 9);
    EXPECT_EQ(r.offsetY, -9);
}

// ---- page transform ratios ----------------------------------------------------

TEST(ExtentRatio, SignsHalvingAndExtremes) {
    struct Case {
        int32_t viewport, window;
        PackedRatio expected;
    } cases[] = {
        {500, 1000, 0x01F403E8},
        {500, -1000, 0xFE0C03E8},
        {-500, -1000, 0x01F403E8},
        {100000, 10, PACKED_RATIO(25000, 2)},
        {10, 100000, PACKED_RATIO(2, 25000)},
        {32767, 32767, PACKED_RATIO(32767, 32767)},
        {32768, 1, PACKED_RATIO(16384, 1)}, // the denominator halves to 0, then 1
        {7, 0, PACKED_RATIO(7, 1)},
        {INT32_MIN, INT32_MIN, PACKED_RATIO(16384, 16384)},
        {INT32_MIN, INT32_MAX, PACKED_RATIO(-16384, 16383)},
        {INT32_MAX, INT32_MIN, PACKED_RATIO(-16383, 16384)},
        {INT32_MIN, 1, PACKED_RATIO(-16384, 1)},
        {100000, -1, PACKED_RATIO(25000, 1)}, // a denominator halved to 0 has no sign
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExtentRatio(c.viewport, c.window), c.expected)
            << c.viewport << " over " << c.window << std::hex << " got 0x"
            << ExtentRatio(c.viewport, c.window);
}

TEST(MapModeRatio, EveryMode) {
    const PackedRatio expected[] = {0x00010001, 0x00010001, 0x000100FE, 0x000109EC,
                                    0x00010064, 0x000103E8, 0x000105A0};
    for (uint8_t mode = 0; mode <= MM_TWIPS; ++mode)
        EXPECT_EQ(MapModeRatio(mode), expected[mode]) << int(mode);
    for (uint8_t mode : {uint8_t(9), uint8_t(12), uint8_t(255)})
        EXPECT_EQ(MapModeRatio(mode), PACKED_RATIO_ONE) << int(mode);
}

} // namespace
