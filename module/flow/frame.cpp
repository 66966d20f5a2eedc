// Frame conversion of stream open: the header's frame from 0.01 mm to
// device pixels, and the device resolution in dots per inch.  Kept apart
// from open.cpp so the arithmetic can be checked on its own.
#include "flow/flow.h"

namespace emf {

// Converts one frame coordinate from 0.01 mm to device pixels:
// (d * v + m * 50) / (m * 100), truncated toward zero.  Computed in 64 bits;
// a result outside 32 bits saturates.
int32_t ConvertFrameCoordinate(int32_t v, int32_t d, int32_t m) {
    int64_t num = int64_t(d) * v + int64_t(m) * 50;
    int64_t den = int64_t(m) * 100;
    int64_t q = num / den;
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return int32_t(q);
}

// Dots per inch: (d * 254 + 5) / (m * 10), or 0 when it does not fit.
uint32_t ComputeResolution(int32_t d, int32_t m) {
    int64_t q = (int64_t(d) * 254 + 5) / (int64_t(m) * 10);
    if (q < INT32_MIN || q > INT32_MAX) return 0;
    return uint32_t(int32_t(q));
}

void ConvertFrame(GraphicHeader &h, EmfPoint device, EmfPoint mm) {
    if (mm.x == 0 || mm.y == 0 || device.x == 0 || device.y == 0) {
        h.xResolution = h.yResolution = 0;
        return;
    }
    EmfRect &f = h.pictureFrame;
    f.left = ConvertFrameCoordinate(f.left, device.x, mm.x);
    f.right = ConvertFrameCoordinate(f.right, device.x, mm.x);
    f.top = ConvertFrameCoordinate(f.top, device.y, mm.y);
    f.bottom = ConvertFrameCoordinate(f.bottom, device.y, mm.y);
    h.yResolution = ComputeResolution(device.y, mm.y);
    h.xResolution = ComputeResolution(device.x, mm.x);
}

} // namespace emf
