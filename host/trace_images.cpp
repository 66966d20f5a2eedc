// Trace decoders for the image payloads.
#include "emfhost/trace_images.h"
#include "emfhost/trace_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <emffilter/emffilter.h>

namespace emfhost::trace {

namespace {

// Bytes that differ from `expected`, as [offset]=value.
void AppendDifferences(std::string &out, const void *actual, const void *expected, size_t size) {
    const auto *a = static_cast<const uint8_t *>(actual);
    const auto *e = static_cast<const uint8_t *>(expected);
    for (size_t i = 0; i < size; ++i)
        if (a[i] != e[i]) Appendf(out, " [%zu]=0x%02X", i, a[i]);
}

} // namespace

void AppendImageInfo(std::string &out, const void *info196) {
    if (info196 == nullptr) {
        out += " info=null";
        return;
    }
    const auto i = Load<ImageInfo>(info196);
    Appendf(out, " bitmap=%ux%u dest=%dx%d", i.width, i.height, i.destWidth, i.destHeight);
    if (i.cropTop != 0 || i.cropLeft != 0 || i.cropBottom != 0 || i.cropRight != 0)
        Appendf(out, " crop(top=%d left=%d bottom=%d right=%d)", i.cropTop, i.cropLeft,
                i.cropBottom, i.cropRight);
    if ((i.flags & IMAGE_FLIP_VERTICAL) != 0) out += " flipV";
    if ((i.flags & IMAGE_FLIP_HORIZONTAL) != 0) out += " flipH";
    // Everything else against the fixed values.
    ImageInfo expected = {};
    expected.size = IMAGE_INFO_SIZE;
    expected.flags = i.flags & (IMAGE_FLIP_VERTICAL | IMAGE_FLIP_HORIZONTAL);
    expected.one = expected.one2 = expected.one3 = expected.one4 = expected.one5 = 1;
    expected.format = EMBEDDED_FORMAT_DIB;
    expected.height = i.height;
    expected.width = i.width;
    expected.cropTop = i.cropTop;
    expected.cropLeft = i.cropLeft;
    expected.cropBottom = i.cropBottom;
    expected.cropRight = i.cropRight;
    expected.destHeight = i.destHeight;
    expected.destWidth = i.destWidth;
    expected.two = 2;
    expected.extraEnd = -1;
    AppendDifferences(out, &i, &expected, sizeof i);
}

void AppendImagePlacement(std::string &out, const void *placement188) {
    if (placement188 == nullptr) {
        out += " placement=null";
        return;
    }
    const auto p = Load<ImagePlacement>(placement188);
    Appendf(out, " at=(%d,%d) size=%dx%d", p.x, p.y, p.w, p.h);
    ImagePlacement expected = {};
    expected.one = expected.one2 = expected.one3 = 1;
    expected.two = 2;
    expected.x = p.x;
    expected.y = p.y;
    expected.w = p.w;
    expected.h = p.h;
    AppendDifferences(out, &p, &expected, sizeof p);
}

bool GradientBrush(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(GradientBrushAttr)) return false;
    const auto b = Load<GradientBrushAttr>(p);
    Appendf(out, " style=%u", b.style);
    Appendf(out, (b.color >> 24) != 0 ? " color=0x%08X" : " color=0x%06X", b.color);
    if (b.marker != -1) Appendf(out, " marker=%d", b.marker);
    if (b.reserved != 0) Appendf(out, " reserved=%u", b.reserved);
    return true;
}

void AppendGradientBegin(std::string &out, const void *first, const void *second) {
    if (first == nullptr || second == nullptr) {
        out += first == nullptr ? " first=null" : " second=null";
        return;
    }
    const auto block = Load<GradientAngleBlock>(first);
    Appendf(out, " angle=%d", block.angle);
    GradientAngleBlock expectedBlock = {};
    expectedBlock.angle = block.angle;
    AppendDifferences(out, &block, &expectedBlock, sizeof block);
    const auto d = Load<GradientDescriptor>(second);
    GradientDescriptor expected = {};
    expected.marker = -1;
    expected.block = block;
    if (std::memcmp(&d, &expected, sizeof d) != 0) {
        out += " second:";
        AppendDifferences(out, &d, &expected, sizeof d);
    }
}

} // namespace emfhost::trace
