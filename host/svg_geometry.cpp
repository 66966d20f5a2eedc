// Matrices from transform blocks, and SVG path data from logical figures.
#include "emfhost/svg_geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace emfhost::svg {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The page scales of the fixed-ratio map modes: inches per logical unit.
constexpr PackedRatio kFixedRatios[] = {
    PACKED_RATIO(1, 254),  // 0.1 mm
    PACKED_RATIO(1, 2540), // 0.01 mm
    PACKED_RATIO(1, 100),  // 0.01 inch
    PACKED_RATIO(1, 1000), // 0.001 inch
    PACKED_RATIO(1, 1440), // twips
};

bool IsFixedRatio(PackedRatio r) {
    for (PackedRatio f : kFixedRatios)
        if (r == f) return true;
    return false;
}

} // namespace

Matrix Matrix::After(const Matrix &m) const {
    Matrix r;
    r.a = a * m.a + c * m.b;
    r.b = b * m.a + d * m.b;
    r.c = a * m.c + c * m.d;
    r.d = b * m.c + d * m.d;
    r.e = a * m.e + c * m.f + e;
    r.f = b * m.e + d * m.f + f;
    return r;
}

double RatioValue(PackedRatio r) {
    const uint32_t den = PackedRatioDen(r);
    return double(PackedRatioNum(r)) / double(den == 0 ? 1 : den);
}

Matrix PageBlockMatrix(const TransformBlock &blk, const DeviceResolution &res, bool *fixed) {
    if (fixed != nullptr) *fixed = false;
    Matrix m;
    if (blk.flags == TRANSFORM_IDENTITY) return m;
    double sx = 1, sy = 1;
    if (blk.flags & TRANSFORM_SCALE_X) sx = RatioValue(blk.scaleX);
    if (blk.flags & TRANSFORM_SCALE_Y) sy = RatioValue(blk.scaleY);
    if ((blk.flags & TRANSFORM_PAGE_SCALE) == TRANSFORM_PAGE_SCALE && blk.scaleX == blk.scaleY &&
        IsFixedRatio(blk.scaleX)) {
        sx *= res.x;
        sy *= -res.y;
        if (fixed != nullptr) *fixed = true;
    }
    const double ox = blk.originX, oy = blk.originY;
    const double dx = (blk.flags & TRANSFORM_OFFSET_X) ? double(blk.offsetX) : 0.0;
    const double dy = (blk.flags & TRANSFORM_OFFSET_Y) ? double(blk.offsetY) : 0.0;
    // Without its origin step a block has origin 0 (the fields stay 0).
    m.a = sx;
    m.d = sy;
    m.e = ox - ox * sx + dx;
    m.f = oy - oy * sy + dy;
    return m;
}

Matrix WorldBlockMatrix(const TransformBlock &blk) {
    Matrix m;
    if (blk.flags == TRANSFORM_IDENTITY) return m;
    if (blk.flags & TRANSFORM_SCALE_X) m.a = RatioValue(blk.scaleX);
    if (blk.flags & TRANSFORM_SCALE_Y) m.d = RatioValue(blk.scaleY);
    if (blk.flags & TRANSFORM_CROSS_X) m.c = RatioValue(blk.crossX); // eM21
    if (blk.flags & TRANSFORM_CROSS_Y) m.b = RatioValue(blk.crossY); // eM12
    if (blk.flags & TRANSFORM_OFFSET_X) m.e = blk.offsetX;
    if (blk.flags & TRANSFORM_OFFSET_Y) m.f = blk.offsetY;
    return m;
}

bool TransformFromPayload(const void *payload, uint32_t size, const DeviceResolution &res,
                          Matrix *out, bool *fixed) {
    *out = Matrix{};
    if (fixed != nullptr) *fixed = false;
    if (payload == nullptr || size < TRANSFORM_PAYLOAD_SIZE(1)) return false;
    TransformPayload t{};
    std::memcpy(&t, payload, size < sizeof t ? size : sizeof t);
    if (t.count == 1) {
        // One block is the page block, or the world block alone when the
        // page is the identity: only world blocks carry cross terms.
        const TransformBlock &b = t.blocks[0];
        if (b.flags != TRANSFORM_IDENTITY && (b.flags & (TRANSFORM_CROSS_X | TRANSFORM_CROSS_Y)))
            *out = WorldBlockMatrix(b);
        else
            *out = PageBlockMatrix(b, res, fixed);
        return true;
    }
    if (t.count == 2 && size >= TRANSFORM_PAYLOAD_SIZE(2)) {
        *out = PageBlockMatrix(t.blocks[1], res, fixed).After(WorldBlockMatrix(t.blocks[0]));
        return true;
    }
    return false;
}

namespace number_detail {

constinit const std::array<uint64_t, kQuarterWords> kQuarterText = [] {
    std::array<uint64_t, kQuarterWords> t{};
    for (uint32_t q = 0; q < kQuarterWords; ++q) {
        char text[8] = {};
        uint32_t n = 0, w = q / 4;
        char digits[4];
        uint32_t k = 0;
        do {
            digits[k++] = char('0' + w % 10);
            w /= 10;
        } while (w != 0);
        while (k > 0)
            text[n++] = digits[--k];
        constexpr const char *kFractions[4] = {"", ".25", ".5", ".75"};
        for (const char *f = kFractions[q % 4]; *f != 0; ++f)
            text[n++] = *f;
        uint64_t word = uint64_t(n) << 56;
        for (uint32_t i = 0; i < n; ++i)
            word |= uint64_t(uint8_t(text[i])) << (8 * i);
        t[q] = word;
    }
    return t;
}();

} // namespace number_detail

// Beyond the integers of a double: printf's "%.2f" (huge values, never
// seen in a real picture).
char *number_detail::WriteWideNumber(char *dst, double x) {
    if (!std::isfinite(x)) { // not a number, or past the doubles once scaled
        *dst = '0';
        return dst + 1;
    }
    double r = std::round(x) / 100;
    if (r == 0) r = 0; // no "-0"
    char buf[kNumberChars];
    int n = std::snprintf(buf, sizeof buf, "%.2f", r);
    if (n <= 0 || n >= int(sizeof buf)) {
        *dst = '0';
        return dst + 1;
    }
    while (n > 0 && buf[n - 1] == '0')
        --n;
    if (n > 0 && buf[n - 1] == '.') --n;
    std::memcpy(dst, buf, size_t(n));
    return dst + n;
}

void AppendNumber(std::string &out, double v) {
    char buf[kNumberChars];
    out.append(buf, size_t(WriteNumber(buf, v) - buf));
}

std::string Number(double v) {
    std::string s;
    AppendNumber(s, v);
    return s;
}

namespace {

inline Point AsDouble(const Point &p) { return p; }
inline Point AsDouble(const EmfPoint &p) { return {double(p.x), double(p.y)}; }

// The point at p under m, as WriteNumber writes its two coordinates.
inline char *WriteTransformed(char *p, const Matrix &m, Point pt) {
    const Point q = m.Apply(pt);
    p = WriteNumber(p, q.x);
    *p++ = ' ';
    return WriteNumber(p, q.y);
}

// The same for a point counted in quarters on both axes: for an integer
// point, (s x + o) in quarters is exact in integers.
inline char *WriteQuarterPoint(char *p, const QuarterAxis &qx, const QuarterAxis &qy, int64_t x,
                               int64_t y) {
    p = WriteQuarters(p, qx.Quarters(x));
    *p++ = ' ';
    return WriteQuarters(p, qy.Quarters(y));
}

inline char *WritePoint(char *p, const Matrix &m, bool quarters, const QuarterAxis &qx,
                        const QuarterAxis &qy, const Point &pt) {
    const double x = pt.x, y = pt.y;
    if (quarters && std::fabs(x) < 2147483648.0 && std::fabs(y) < 2147483648.0) {
        const int64_t xi = int64_t(x), yi = int64_t(y);
        if (double(xi) == x && double(yi) == y) return WriteQuarterPoint(p, qx, qy, xi, yi);
    }
    return WriteTransformed(p, m, pt);
}

inline char *WritePoint(char *p, const Matrix &m, bool quarters, const QuarterAxis &qx,
                        const QuarterAxis &qy, const EmfPoint &pt) {
    if (quarters) return WriteQuarterPoint(p, qx, qy, pt.x, pt.y);
    return WriteTransformed(p, m, AsDouble(pt));
}

} // namespace

template <typename P> void PathBuilder::Put(char op, const P *pts, size_t n) {
    closed_ = false;
    const Matrix m = *m_;
    // Formatted in place, a block of points at a time, and appended at
    // once; the letter only where the command changes.
    constexpr size_t kBlock = 64;
    constexpr size_t kPointMax = 2 * (kNumberChars + 1);
    char buf[2 + kBlock * kPointMax];
    char *p = buf;
    if (!d_.empty()) *p++ = ' ';
    if (op == 'M' || op != lastOp_) *p++ = op;
    lastOp_ = op;
    // Integer points under a scale and offset of whole quarters (0.5 a
    // pixel a unit, say: the common case) are counted in integers, with
    // the very text the doubles give.  Whether the matrix is of that kind
    // is kept while it stays (lines come a point a call).
    if (std::memcmp(&m, &quarterMatrix_, sizeof m) != 0 || !quarterKnown_) {
        quarterMatrix_ = m;
        quarterKnown_ = true;
        quarters_ = m.b == 0 && m.c == 0 && qx_.Set(m.a, m.e) && qy_.Set(m.d, m.f);
    }
    const bool quarters = quarters_;
    const QuarterAxis qx = qx_, qy = qy_;
    if (n != 0) p = WritePoint(p, m, quarters, qx, qy, pts[0]);
    for (size_t i = 1; i < n;) {
        const size_t end = i + std::min(kBlock, n - i);
        if constexpr (std::is_same_v<P, EmfPoint>) {
            if (quarters) { // the loop of nearly every polyline: no check a point
                for (; i < end; ++i) {
                    *p++ = ' ';
                    p = WriteQuarterPoint(p, qx, qy, pts[i].x, pts[i].y);
                }
            }
        }
        for (; i < end; ++i) {
            *p++ = ' ';
            p = WritePoint(p, m, quarters, qx, qy, pts[i]);
        }
        d_.append(buf, size_t(p - buf));
        p = buf;
    }
    if (p != buf) d_.append(buf, size_t(p - buf));
}

void PathBuilder::MoveTo(double x, double y) {
    const Point pt{x, y};
    Put('M', &pt, 1);
    hasCurrent_ = true;
    last_ = start_ = pt;
}

void PathBuilder::LineTo(double x, double y) {
    if (!hasCurrent_) return MoveTo(x, y);
    const Point pt{x, y};
    Put('L', &pt, 1);
    last_ = pt;
}

template <typename P> void PathBuilder::PutLines(const P *pts, size_t n) {
    if (n == 0) return;
    if (!hasCurrent_) {
        const Point first = AsDouble(pts[0]);
        MoveTo(first.x, first.y);
        ++pts, --n;
        if (n == 0) return;
    }
    Put('L', pts, n);
    last_ = AsDouble(pts[n - 1]);
}

void PathBuilder::LineTos(const Point *pts, size_t n) { PutLines(pts, n); }
void PathBuilder::LineTos(const EmfPoint *pts, size_t n) { PutLines(pts, n); }

void PathBuilder::CubicTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!hasCurrent_) MoveTo(x1, y1);
    const Point pts[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
    Put('C', pts, 3);
    last_ = pts[2];
}

template <typename P> void PathBuilder::PutCubics(const P *pts, size_t n) {
    n -= n % 3;
    if (n == 0) return;
    if (!hasCurrent_) {
        const Point first = AsDouble(pts[0]);
        MoveTo(first.x, first.y);
    }
    Put('C', pts, n);
    last_ = AsDouble(pts[n - 1]);
}

void PathBuilder::CubicTos(const Point *pts, size_t n) { PutCubics(pts, n); }
void PathBuilder::CubicTos(const EmfPoint *pts, size_t n) { PutCubics(pts, n); }

void PathBuilder::Close() {
    if (!hasCurrent_ || closed_) return;
    d_ += " Z";
    lastOp_ = 'Z';
    last_ = start_;
    closed_ = true;
}

namespace {

// How many curves an arc of `sweep` takes: one a quarter turn.
int ArcCurves(double sweep) {
    const int n = int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9));
    return n < 1 ? 1 : n > 64 ? 64 : n; // multiple turns draw over themselves
}

} // namespace

const PathBuilder::ArcSteps *PathBuilder::Steps(double t0, double t1) {
    const uint64_t a = std::bit_cast<uint64_t>(t0), b = std::bit_cast<uint64_t>(t1);
    for (const ArcSteps &s : arcSteps_)
        if (s.n != 0 && s.t0 == a && s.t1 == b) return &s;
    const double sweep = t1 - t0;
    const int n = ArcCurves(sweep);
    if (n > kArcStepCurves) return nullptr;
    ArcSteps &s = arcSteps_[arcNext_];
    arcNext_ = (arcNext_ + 1) % kArcSteps;
    s.t0 = a, s.t1 = b, s.n = n;
    const double step = sweep / n;
    s.k = 4.0 / 3.0 * std::tan(step / 4);
    double t = t0;
    for (int i = 0; i <= n; ++i) {
        s.cos[i] = std::cos(t), s.sin[i] = std::sin(t);
        t += step;
    }
    return &s;
}

void PathBuilder::Arc(double cx, double cy, double rx, double ry, double t0, double t1, bool move) {
    const double x0 = cx + rx * std::cos(t0), y0 = cy + ry * std::sin(t0);
    if (move || !hasCurrent_)
        MoveTo(x0, y0);
    else
        LineTo(x0, y0);
    // The curves written a few at a time (a whole turn is four).
    constexpr int kCurves = 4;
    Point pts[3 * kCurves];
    auto curve = [&](Point *q, double k, double ca, double sa, double cb, double sb) {
        q[0] = {cx + rx * (ca - k * sa), cy + ry * (sa + k * ca)};
        q[1] = {cx + rx * (cb + k * sb), cy + ry * (sb - k * cb)};
        q[2] = {cx + rx * cb, cy + ry * sb};
    };
    // The sines and cosines of a shape's arcs are the same for every one of
    // it: worked out once.
    if (const ArcSteps *st = Steps(t0, t1)) {
        static_assert(kArcStepCurves <= kCurves);
        for (int i = 0; i < st->n; ++i)
            curve(pts + 3 * i, st->k, st->cos[i], st->sin[i], st->cos[i + 1], st->sin[i + 1]);
        CubicTos(pts, size_t(3 * st->n));
        return;
    }
    const double sweep = t1 - t0;
    const int n = ArcCurves(sweep);
    const double step = sweep / n;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double t = t0;
    for (int i = 0; i < n;) {
        const int end = std::min(n, i + kCurves);
        Point *q = pts;
        for (; i < end; ++i, q += 3) {
            const double ta = t, tb = t + step;
            curve(q, k, std::cos(ta), std::sin(ta), std::cos(tb), std::sin(tb));
            t = tb;
        }
        CubicTos(pts, size_t(q - pts));
    }
}

std::string PathBuilder::Take() {
    std::string d;
    d.swap(d_);
    Clear();
    return d;
}

void PathBuilder::Clear() {
    d_.clear();
    hasCurrent_ = false;
    closed_ = false;
    lastOp_ = 0;
}

void PathBuilder::Append(const PathBuilder &o) {
    if (o.d_.empty()) return;
    if (!d_.empty()) d_ += ' ';
    d_ += o.d_; // it starts with its letter
    lastOp_ = o.lastOp_;
    if (o.hasCurrent_) {
        hasCurrent_ = true;
        last_ = o.last_;
        start_ = o.start_;
    }
    closed_ = o.closed_;
}

void AddRectangle(PathBuilder &p, double l, double t, double r, double b) {
    p.MoveTo(l, t);
    const Point corners[3] = {{r, t}, {r, b}, {l, b}};
    p.LineTos(corners, 3);
    p.Close();
}

void AddRoundRect(PathBuilder &p, double l, double t, double r, double b, double cw, double ch) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    double rx = std::fabs(cw) / 2, ry = std::fabs(ch) / 2;
    if (rx > (r - l) / 2) rx = (r - l) / 2;
    if (ry > (b - t) / 2) ry = (b - t) / 2;
    if (rx <= 0 || ry <= 0) return AddRectangle(p, l, t, r, b);
    p.Arc(r - rx, t + ry, rx, ry, -kPi / 2, 0, true);
    p.Arc(r - rx, b - ry, rx, ry, 0, kPi / 2, false);
    p.Arc(l + rx, b - ry, rx, ry, kPi / 2, kPi, false);
    p.Arc(l + rx, t + ry, rx, ry, kPi, 1.5 * kPi, false);
    p.Close();
}

void AddEllipse(PathBuilder &p, double l, double t, double r, double b) {
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    p.Arc(cx, cy, std::fabs(r - l) / 2, std::fabs(b - t) / 2, 0, 2 * kPi, true);
    p.Close();
}

void AddBoxArc(PathBuilder &p, const EmfRect &box, double xs, double ys, double xe, double ye,
               bool clockwise, ArcShape shape, bool join) {
    const double l = box.left, t = box.top, r = box.right, b = box.bottom;
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    const double rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
    // The arc ends where the rays from the centre through the two points
    // meet the ellipse: in the ellipse's parameter, scale by the radii.
    const double sx = rx > 0 ? rx : 1, sy = ry > 0 ? ry : 1;
    const double t0 = std::atan2((ys - cy) / sy, (xs - cx) / sx);
    double t1 = std::atan2((ye - cy) / sy, (xe - cx) / sx);
    // y grows downwards, so a growing parameter turns clockwise on the page.
    if (clockwise) {
        while (t1 <= t0)
            t1 += 2 * kPi;
    } else {
        while (t1 >= t0)
            t1 -= 2 * kPi;
    }
    if (shape == ArcShape::Pie) {
        p.MoveTo(cx, cy);
        p.Arc(cx, cy, rx, ry, t0, t1, false);
        p.Close();
    } else {
        p.Arc(cx, cy, rx, ry, t0, t1, !join);
        if (shape == ArcShape::Chord) p.Close();
    }
}

void AddAngleArc(PathBuilder &p, const EmfRect &box, int32_t startTenths, int32_t endTenths,
                 bool clockwise, bool join) {
    const double cx = (double(box.left) + box.right) / 2, cy = (double(box.top) + box.bottom) / 2;
    const double rx = std::fabs(double(box.right) - box.left) / 2;
    const double ry = std::fabs(double(box.bottom) - box.top) / 2;
    // Degrees count counter-clockwise on the page, where y grows downwards.
    double a0 = double(startTenths) / 10 * kPi / 180;
    double sweep = (double(endTenths) - double(startTenths)) / 10 * kPi / 180;
    if (clockwise) sweep = -sweep;
    p.Arc(cx, cy, rx, ry, -a0, -(a0 + sweep), !join);
}

} // namespace emfhost::svg
