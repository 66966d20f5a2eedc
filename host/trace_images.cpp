// Trace decoders for the image payloads.
#include "emfhost/trace_images.h"
#include "emfhost/trace_format.h"

#include <cstring>

#include <emffilter/emffilter.h>

namespace emfhost::trace {

namespace {

// Bytes that differ from `expected`, as [offset]=value.
void AppendDifferences(std::string &out, const void *actual, const void *expected, size_t size) {
    const auto *a = static_cast<const uint8_t *>(actual);
    const auto *e = static_cast<const uint8_t *>(expected);
    // Compares byte by byte, so a field of several bytes can give several entries. The offset is
    // decimal and the value hexadecimal: a 5 at offset 16 where 0 was expected gives " [16]=0x05".
    for (size_t i = 0; i < size; ++i) {
        if (a[i] == e[i]) continue;
        char *w = WriteUnsigned(WriteText(Room(out, 2 + kI64Chars + 6), " ["), i);
        Commit(out, WriteHex(WriteText(w, "]=0x"), a[i], 2));
    }
}

} // namespace

// Prints the fields that vary, then builds the block those fields imply and lists the bytes that
// depart from it. An ordinary image therefore gives a short line, and an unusual one shows where
// it differs.
void AppendImageInfo(std::string &out, const void *info196) {
    if (info196 == nullptr) {
        out += " info=null";
        return;
    }
    const auto i = Load<ImageInfo>(info196);
    // At most eight numbers are written, and the labels between them take 48 of the 64 characters.
    // A new field has to be added to this bound.
    char *w = Room(out, 64 + 8 * kI32Chars);
    w = WriteUnsigned(WriteText(w, " bitmap="), i.width);
    w = WriteUnsigned(WriteText(w, "x"), i.height);
    w = WriteSigned(WriteText(w, " dest="), i.destWidth);
    w = WriteSigned(WriteText(w, "x"), i.destHeight);
    if (i.cropTop != 0 || i.cropLeft != 0 || i.cropBottom != 0 || i.cropRight != 0) {
        w = WriteSigned(WriteText(w, " crop(top="), i.cropTop);
        w = WriteSigned(WriteText(w, " left="), i.cropLeft);
        w = WriteSigned(WriteText(w, " bottom="), i.cropBottom);
        w = WriteSigned(WriteText(w, " right="), i.cropRight);
        *w++ = ')';
    }
    // The flip words are appended to the string itself, so the buffer must be committed first.
    Commit(out, w);
    if ((i.flags & IMAGE_FLIP_VERTICAL) != 0) out += " flipV";
    if ((i.flags & IMAGE_FLIP_HORIZONTAL) != 0) out += " flipH";
    // Everything else against the fixed values.
    ImageInfo expected = {};
    expected.size = IMAGE_INFO_SIZE;
    // Only the two flip bits are carried over. Any other flag that is set stays out of the
    // expected value and shows up as a difference.
    expected.flags = i.flags & (IMAGE_FLIP_VERTICAL | IMAGE_FLIP_HORIZONTAL);
    expected.one = expected.one2 = expected.one3 = expected.one4 = expected.one5 = 1;
    expected.format = EMBEDDED_FORMAT_DIB;
    // Copied from the input because these were printed above, or left out as a crop of all zeros;
    // without the copies they would be listed again as differences.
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

// Works like AppendImageInfo: position and size are printed and copied to the expected block, so
// only departures in the remaining bytes follow.
void AppendImagePlacement(std::string &out, const void *placement188) {
    if (placement188 == nullptr) {
        out += " placement=null";
        return;
    }
    const auto p = Load<ImagePlacement>(placement188);
    char *w =
        WriteParens(WriteText(Room(out, 16 + kParensChars + 2 * kI32Chars), " at="), p.x, p.y);
    w = WriteSigned(WriteText(w, " size="), p.w);
    Commit(out, WriteSigned(WriteText(w, "x"), p.h));
    ImagePlacement expected = {};
    expected.one = expected.one2 = expected.one3 = 1;
    expected.two = 2;
    expected.x = p.x;
    expected.y = p.y;
    expected.w = p.w;
    expected.h = p.h;
    AppendDifferences(out, &p, &expected, sizeof p);
}

// The marker and reserved fields appear only when they differ from their usual -1 and 0. A wrong
// size returns false and adds nothing.
bool GradientBrush(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(GradientBrushAttr)) return false;
    const auto b = Load<GradientBrushAttr>(p);
    char *w = Room(out, 32 + kColorChars + 3 * kI32Chars);
    w = WriteUnsigned(WriteText(w, " style="), b.style);
    w = WriteColor(w, "color", b.color);
    if (b.marker != -1) w = WriteSigned(WriteText(w, " marker="), b.marker);
    if (b.reserved != 0) w = WriteUnsigned(WriteText(w, " reserved="), b.reserved);
    Commit(out, w);
    return true;
}

void AppendGradientBegin(std::string &out, const void *first, const void *second) {
    // When both are null only the first is named.
    if (first == nullptr || second == nullptr) {
        out += first == nullptr ? " first=null" : " second=null";
        return;
    }
    const auto block = Load<GradientAngleBlock>(first);
    Commit(out, WriteSigned(WriteText(Room(out, 7 + kI32Chars), " angle="), block.angle));
    GradientAngleBlock expectedBlock = {};
    // The angle has been printed already, so just the rest of the block is held against zero.
    expectedBlock.angle = block.angle;
    AppendDifferences(out, &block, &expectedBlock, sizeof block);
    const auto d = Load<GradientDescriptor>(second);
    GradientDescriptor expected = {};
    expected.marker = -1;
    // The descriptor is expected to repeat the first block as it actually came, so an oddity
    // reported for that block is not reported again when the copy agrees.
    expected.block = block;
    // The whole comparison comes first so that the " second:" label appears only when differences
    // follow it.
    if (std::memcmp(&d, &expected, sizeof d) != 0) {
        out += " second:";
        AppendDifferences(out, &d, &expected, sizeof d);
    }
}

} // namespace emfhost::trace
