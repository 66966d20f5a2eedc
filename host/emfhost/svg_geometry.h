// Geometry of the SVG renderer: the logical-to-device matrix built from the
// module's GOP_TRANSFORM blocks, and a path builder that turns figures,
// shapes and arcs into SVG path data in device space.
//
// Everything is transformed to device coordinates on the host side, so pen
// widths (which the module hands over already scaled) stay in device units
// and the SVG needs no nested transforms.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <emffilter/emffilter_payloads.h>

#include "emfhost/decimal.h"

namespace emfhost::svg {

struct Point {
    double x = 0, y = 0;
};

// x' = a x + c y + e, y' = b x + d y + f (the SVG matrix(a b c d e f)).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Point Apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    Point Apply(double x, double y) const { return Apply(Point{x, y}); }
    // The linear part only (for vectors: advances, widths).
    Point ApplyVector(double x, double y) const { return {a * x + c * y, b * x + d * y}; }
    // This after `first`: (this * first)(p) = this(first(p)).
    Matrix After(const Matrix &first) const;
    double Determinant() const { return a * d - b * c; }
    bool IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
};

// The value of a PackedRatio (a zero denominator counts as 1).
double RatioValue(PackedRatio r);

// The device resolution that fixed-ratio map modes scale with.
struct DeviceResolution {
    double x = 96, y = 96; // dots per inch; 96 when the header gives none
};

// One TransformBlock as a matrix.
//
// A page block maps p to origin + (p - origin) * scale + offset, which is
// viewport origin + (p - window origin) * viewport extent / window extent.
// The fixed-ratio map modes (metric, English, twips) arrive as the ratio of
// inches per logical unit on both axes (1/254, 1/2540, 1/100, 1/1000,
// 1/1440): those are multiplied by the device resolution and get a y axis
// pointing up, as the file's author saw them.
//
// A world block is the XFORM: x' = eM11 x + eM21 y + eDx, y' = eM12 x + eM22
// y + eDy.  Its origin fields only record the window origin of the moment;
// the matrix itself is origin-free (the module combines world blocks that
// way too).
Matrix PageBlockMatrix(const TransformBlock &block, const DeviceResolution &res,
                       bool *fixedRatio = nullptr);
Matrix WorldBlockMatrix(const TransformBlock &block);

// The whole logical-to-device transform of a GOP_TRANSFORM payload (one
// block: the page block, or the world block when the page is the identity;
// two: world then page).  `size` is the payload size; a
// payload that is too short or names another count gives identity and
// false.
bool TransformFromPayload(const void *payload, uint32_t size, const DeviceResolution &res,
                          Matrix *out, bool *fixedRatio = nullptr);

// Formats a coordinate compactly: at most two decimals, no trailing zeros,
// no "-0"; what cannot be a number (NaN, infinities, values too large for
// kNumberChars) gives "0".  WriteNumber writes it at dst, which has room
// for kNumberChars, and returns its end.
inline constexpr size_t kNumberChars = 48;

namespace number_detail {

char *WriteWideNumber(char *dst, double x);

// The length of ".dd" with the trailing zeros of hundredths f dropped
// (none at all for 0), looked up: the branch mispredicted often.
inline constexpr std::array<uint8_t, 100> kFractionLength = [] {
    std::array<uint8_t, 100> n{};
    for (uint32_t f = 1; f < 100; ++f)
        n[f] = f % 10 == 0 ? 2 : 3;
    return n;
}();

// The digits of w < 10000 as they lie in memory (little-endian only), its
// leading zeros dropped: the bytes past its length are 0.  40 KB, of which
// the coordinates of a picture touch the first few.
inline constexpr std::array<uint32_t, 10000> kWholeDigits = [] {
    std::array<uint32_t, 10000> t{};
    for (uint32_t w = 0; w < 10000; ++w) {
        uint32_t word = 0;
        const uint32_t n = w >= 1000 ? 4 : w >= 100 ? 3 : w >= 10 ? 2 : 1;
        for (uint32_t i = n, v = w; i-- > 0; v /= 10)
            word |= uint32_t('0' + v % 10) << (8 * i);
        t[w] = word;
    }
    return t;
}();

// The two digits of i < 100 as they lie in memory (little-endian only).
inline uint32_t Pair(uint32_t i) {
    uint16_t w;
    std::memcpy(&w, kDigitPairs + 2 * i, 2);
    return w;
}

// The bytes of a kWholeDigits word that are not 0 (the word never is).
inline unsigned WholeDigitsLength(uint32_t digits) {
    return unsigned(39 - __builtin_clz(digits)) / 8;
}

// The text of q quarters, q < 40000 ("9999.75" at most), as it lies in
// memory (little-endian only), its length in the top byte.  320 KB, of
// which the coordinates of a picture touch the first few pages: one load
// and one store a number.  (Made once, in svg_geometry.cpp.)
inline constexpr size_t kQuarterWords = 40000;
extern const std::array<uint64_t, kQuarterWords> kQuarterText;

} // namespace number_detail

// Writes k hundredths, |k| < 9e15, as WriteNumber writes k / 100.
inline char *WriteHundredths(char *dst, int64_t k) {
    using namespace number_detail;
    const uint64_t m = k < 0 ? uint64_t(-k) : uint64_t(k);
    char *p = dst;
    if (k < 0) *p++ = '-';
    if (std::endian::native == std::endian::little && m < 1000000) {
        // Below ten thousand, as nearly every coordinate is: the integer
        // part's digits looked up in one word, and the fraction written
        // whole and counted.  No branch on either length: a loop over the
        // digits mispredicted about once a number, a fifth of the time of
        // a polyline.
        const uint32_t m32 = uint32_t(m), whole = m32 / 100, frac = m32 % 100;
        const uint32_t digits = kWholeDigits[whole];
        std::memcpy(p, &digits, 4);
        p += WholeDigitsLength(digits);
        const uint32_t f = uint32_t('.') | Pair(frac) << 8;
        std::memcpy(p, &f, 4);
        return p + kFractionLength[frac];
    }
    unsigned frac;
    if (m <= UINT32_MAX) {
        const uint32_t m32 = uint32_t(m);
        frac = m32 % 100;
        p = WriteDecimal(p, m32 / 100);
    } else {
        frac = unsigned(m % 100);
        p = WriteDecimal(p, m / 100);
    }
    if (frac != 0) {
        *p++ = '.';
        *p++ = kDigitPairs[2 * frac];
        if (frac % 10 != 0) *p++ = kDigitPairs[2 * frac + 1];
    }
    return p;
}

// Writes n quarters, |n| < 2^48, as WriteHundredths writes 25 n: below ten
// thousand, looked up whole.  dst has room for kNumberChars.
inline char *WriteQuarters(char *dst, int64_t n) {
    using namespace number_detail;
    if (std::endian::native != std::endian::little) return WriteHundredths(dst, 25 * n);
    // (the store's top byte is overwritten next, or lies past the end)
    if (uint64_t(n) < kQuarterWords) { // as nearly every coordinate is
        const uint64_t word = kQuarterText[size_t(n)];
        std::memcpy(dst, &word, 8);
        return dst + (word >> 56);
    }
    const uint64_t m = n < 0 ? uint64_t(-n) : uint64_t(n);
    if (m >= kQuarterWords) return WriteHundredths(dst, 25 * n);
    *dst = '-';
    const uint64_t word = kQuarterText[m];
    std::memcpy(dst + 1, &word, 8);
    return dst + 1 + (word >> 56);
}

// Inline: text and paths write one for nearly every character and point.
inline char *WriteNumber(char *dst, double v) {
    // Two decimals are a hundredth of a device pixel: plenty.  Formatted
    // from the integer count of hundredths (printf's float formatting was
    // most of the renderer's time); the text is what "%.2f" gives, trailing
    // zeros dropped.
    const double x = v * 100;
    if (!(std::fabs(x) < 9e15)) return number_detail::WriteWideNumber(dst, x); // and NaN
    // Rounded half away from zero as std::round does, without its call:
    // the part after the point of a double is exact.
    int64_t k = int64_t(x);
    const double rest = x - double(k);
    if (rest >= 0.5) ++k;
    if (rest <= -0.5) --k;
    return WriteHundredths(dst, k);
}

// One axis of a matrix without cross terms, x' = s x + o, when s and o are
// whole quarters (|4 s| <= 2^16, |4 o| <= 2^46): then for every integer x
// with |x| < 2^31 the doubles of WriteNumber hold s x + o and its hundredths
// exactly, and the count of quarters is 4 s x + 4 o in integers.
struct QuarterAxis {
    int64_t scale = 0, offset = 0; // in quarters
    // False when the axis is not of that kind.
    bool Set(double s, double o) {
        const double s4 = s * 4, o4 = o * 4; // exact: a power of two
        if (!(std::fabs(s4) <= 65536 && std::fabs(o4) <= 70368744177664.0)) return false; // 2^46
        scale = int64_t(s4);
        offset = int64_t(o4);
        return double(scale) == s4 && double(offset) == o4; // whole
    }
    // The quarters of s x + o.
    int64_t Quarters(int64_t x) const { return scale * x + offset; }
};

void AppendNumber(std::string &out, double v);
std::string Number(double v);

// Builds SVG path data in device space from logical coordinates.
//
// A command that repeats the one before it (line-to after line-to, curve
// after curve) leaves its letter out: SVG takes further coordinates as the
// same command again.  A move keeps its letter, as coordinates after one
// would be line-tos.
class PathBuilder {
  public:
    explicit PathBuilder(const Matrix *m) : m_(m) {}
    void SetMatrix(const Matrix *m) { m_ = m; }

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    // Line-tos through the n points in turn (a move to the first when there
    // is no current point), formatted in one pass.
    void LineTos(const Point *pts, size_t n);
    // The same through logical integer points, as the doubles would draw
    // them.
    void LineTos(const EmfPoint *pts, size_t n);
    void CubicTo(double x1, double y1, double x2, double y2, double x3, double y3);
    // Béziers through the points, three a curve (a move to the first when
    // there is no current point); points short of a whole curve are left.
    void CubicTos(const Point *pts, size_t n);
    void CubicTos(const EmfPoint *pts, size_t n);
    void Close();
    // An elliptic arc of the ellipse centred at (cx, cy) with radii (rx, ry),
    // from parameter angle t0 to t1 (radians, y down: x = cx + rx cos t,
    // y = cy + ry sin t), as cubic Béziers.  Starts with a line to the
    // arc's first point unless `move` asks for a move there.
    void Arc(double cx, double cy, double rx, double ry, double t0, double t1, bool move);

    bool empty() const { return d_.empty(); }
    bool hasCurrent() const { return hasCurrent_; }
    Point current() const { return last_; } // logical
    Point figureStart() const { return start_; }
    const std::string &data() const { return d_; }
    std::string Take();
    // Empties it as Take does, keeping the data's room for the next figure.
    void Clear();
    // Takes the data into `out`, which gives its room in exchange.
    void TakeInto(std::string &out) {
        out.clear();
        out.swap(d_);
        Clear();
    }
    void Append(const PathBuilder &other); // appends the other's data

  private:
    // Commands `op` through the n points (a curve takes three).
    template <typename P> void Put(char op, const P *pts, size_t n);
    template <typename P> void PutLines(const P *pts, size_t n);
    template <typename P> void PutCubics(const P *pts, size_t n);
    // The curves of an arc of up to a turn: n of them, their ends' cosines
    // and sines, and the length of their tangents (k); the last few arcs'
    // are kept, since shapes repeat theirs.  Null for a longer arc.
    static constexpr int kArcStepCurves = 4, kArcSteps = 8;
    struct ArcSteps {
        uint64_t t0 = 0, t1 = 0; // the bits of the arc's angles
        int n = 0;               // 0: none yet
        double k = 0;
        double cos[kArcStepCurves + 1] = {}, sin[kArcStepCurves + 1] = {};
    };
    const ArcSteps *Steps(double t0, double t1);
    ArcSteps arcSteps_[kArcSteps];
    unsigned arcNext_ = 0;
    const Matrix *m_;
    // The matrix last written with, and whether it counts integer points
    // in quarters (by qx_ and qy_).
    Matrix quarterMatrix_;
    bool quarterKnown_ = false, quarters_ = false;
    QuarterAxis qx_, qy_;
    std::string d_;
    bool hasCurrent_ = false;
    bool closed_ = false; // the last command was a close
    char lastOp_ = 0;     // the last command's letter (0: none yet)
    Point last_{}, start_{};
};

// Shapes in logical coordinates, appended as closed figures.
void AddRectangle(PathBuilder &p, double l, double t, double r, double b);
void AddRoundRect(PathBuilder &p, double l, double t, double r, double b, double cw, double ch);
void AddEllipse(PathBuilder &p, double l, double t, double r, double b);

enum class ArcShape { Arc, Chord, Pie };
// An arc of the ellipse inscribed in the box, from the ray through
// (xs, ys) to the ray through (xe, ye), counter-clockwise as seen on a
// y-down page unless `clockwise`.  Arc: an open curve (joined to the
// current figure when `join`); Chord and Pie: closed figures.
void AddBoxArc(PathBuilder &p, const EmfRect &box, double xs, double ys, double xe, double ye,
               bool clockwise, ArcShape shape, bool join);
// An angle arc: the circle inscribed in the box, from `startTenths` to
// `endTenths` (tenths of a degree, counter-clockwise on a y-down page);
// `clockwise` reverses the sweep.
void AddAngleArc(PathBuilder &p, const EmfRect &box, int32_t startTenths, int32_t endTenths,
                 bool clockwise, bool join);

} // namespace emfhost::svg
