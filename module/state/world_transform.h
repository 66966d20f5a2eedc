// The world transform: stored floats become 16-bit ratios by bit
// manipulation, and transforms are combined as 3x3 matrices of rational
// numbers in integer arithmetic.
//
// Matrix of a block, for row vectors (x, y, 1):
//     | scaleX  crossY  0 |
//     | crossX  scaleY  0 |
//     | offsetX offsetY 1 |
// so x' = x*scaleX + y*crossX + offsetX and y' = x*crossY + y*scaleY +
// offsetY, as the host applies a block.  A field whose flag bit is clear
// holds the identity element.
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

#include "filter/instance.h"

namespace emf {

// ---- ratios ------------------------------------------------------------

// One matrix element during a combination.  64 bits wide so that no product
// or sum of 16-bit ratios and 32-bit offsets can overflow.
struct Rational {
    int64_t num;
    int64_t den; // never 0
};

// A packed ratio as a matrix element: both halves are signed 16-bit (a
// stored denominator 0xFFFF reads as -1); a denominator of 0, which no
// computation produces, reads as 1.
Rational UnpackRatio(PackedRatio r);

// first * second, reduced to n/1 when the quotient is exact.
Rational MultiplyTerm(Rational a, Rational b);

// acc + term, without normalising.
Rational AddTerm(Rational acc, Rational term);

// A ratio brought into what a PackedRatio holds: n/1 when exact, the sign on
// the numerator, both halved together until the numerator fits 16 signed
// bits and the denominator 1..32767; a numerator that still does not fit
// over a denominator of 1 saturates.
Rational NormaliseRatio(Rational r);

// An offset element: exact, only reduced and given a positive denominator.
Rational NormaliseOffset(Rational r);

// Packs a normalised ratio.
PackedRatio PackRatio(Rational r);

// The integer part of an offset element, truncated toward zero and
// saturated to 32 bits.
int32_t OffsetValue(Rational r);

// ---- floats ------------------------------------------------------------

// Converts the bits of an IEEE single to a PackedRatio: the magnitude
// truncated to 15 significant bits over a power-of-two denominator
// (at most 16384), the sign on the numerator.  Magnitudes of 32768 and more
// saturate to +-32767 (-32768); NaN, zero and magnitudes below 2^-15 give 0.
PackedRatio FloatBitsToRatio(uint32_t bits);

// Reads a little-endian IEEE single and converts it.  Also used to step over
// the XFORM of the bitmap records.
PackedRatio FloatToRatio(FilterProc *p);

// ---- blocks ------------------------------------------------------------

// matrix(first) * matrix(second): first applies before second.  The result
// carries every field (flags TRANSFORM_ALL) and `origin` as its origin.
TransformBlock CombineTransforms(const TransformBlock &first, const TransformBlock &second,
                                 EmfPoint origin);

// Sends the world block and, when it is set, the page block (EMR_SETWORLD-
// TRANSFORM and EMR_MODIFYWORLDTRANSFORM).
void SendWorldTransform(FilterProc *p);

void HandleSetWorldTransform(FilterProc *p);
void HandleModifyWorldTransform(FilterProc *p);

} // namespace emf
