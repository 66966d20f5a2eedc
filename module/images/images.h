// What the images subsystem's files share: the pieces of the image object
// description, the gradient colour, and the bitmap sub-stream object.
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

#include "filter/instance.h"

namespace emf {

// A record carries a bitmap when its two sizes, added in 32 bits, are not 0.
constexpr bool HasBitmap(uint32_t cbBmi, uint32_t cbBits) { return cbBmi + cbBits != 0; }

// |v| as unsigned, defined for INT32_MIN.
constexpr uint32_t AbsU32(int32_t v) { return v < 0 ? 0u - uint32_t(v) : uint32_t(v); }

// One side negative and the other positive; a zero on either side is not.
constexpr bool OppositeSigns(int32_t a, int32_t b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

// The ImagePlacement of a destination (x, y, w, h).
void FillImagePlacement(ImagePlacement &place, int32_t x, int32_t y, int32_t w, int32_t h);

// The part of ImageInfo the host sees before SOPutSpecialRef: size, W, H,
// the crop margins when the type crops and the crop is not empty, and the
// terminator behind the extra bytes.
void FillImageHeader(ImageInfo &info, uint32_t width, uint32_t height, bool crops, int32_t srcX,
                     int32_t srcY, int32_t srcW, int32_t srcH);

// The rest: the destination size, the flip flags against the window
// extent's signs, and the constant fields.
void FillImageDestination(ImageInfo &info, int32_t w, int32_t h, EmfPoint windowExt);

// A TRIVERTEX colour: the high byte of each 16-bit channel, COLORREF form.
uint32_t GradientVertexColor(const FilterProc *p, const GradientVertex &v);

// The length of the BITMAPINFO part of a sub-stream: the header and its
// colour table (or colour masks) as the header describes them, never more
// than the record declares (cbBmi); from 16 bits per pixel up without masks,
// the header alone.
uint32_t BitmapInfoLength(uint32_t cbBmi, uint32_t biSize, uint32_t biBitCount,
                          uint32_t biCompression, uint32_t biClrUsed);

// The bitmap sub-stream: routine slots laid out like a host file object,
// then the stream's own fields.  Its bytes are the record's BITMAPINFO
// (bmiLen bytes at bmiPos) followed by its bits (bitsLen bytes at bitsPos).
struct EmfSpecialStream {
    VwRoutine slots[12]; // close, read, -, seek, tell, getInfo, host slot 6, -
    EmfSpecialStream *self;
    FilterProc *proc; // whose input stream is read
    uint32_t bmiPos;
    uint32_t bmiLen;
    uint32_t reserved;
    uint32_t bitsPos;
    uint32_t bitsLen;
    uint32_t total; // bmiLen + bitsLen
    uint32_t pos;   // 0 .. total
};

} // namespace emf
