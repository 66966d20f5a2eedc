// World-transform records: EMR_SETWORLDTRANSFORM and EMR_MODIFYWORLDTRANSFORM.
#include "state/world_transform.h"

#include "input/readers.h"

namespace emf {

namespace {

// What MWT_IDENTITY writes: every field present, zero cross terms over 65535.
constexpr TransformBlock kModifyIdentity = {.flags = TRANSFORM_ALL,
                                            .originX = 0,
                                            .originY = 0,
                                            .offsetX = 0,
                                            .offsetY = 0,
                                            .scaleX = PACKED_RATIO_ONE,
                                            .scaleY = PACKED_RATIO_ONE,
                                            .crossX = PACKED_RATIO_ZERO_WIDE,
                                            .crossY = PACKED_RATIO_ZERO_WIDE,
                                            .reserved = 0};

// Reads the six floats of an XFORM, 24 bytes, into a block with every field present. The origin is
// the window origin at the time of reading; the block keeps that copy.
TransformBlock ReadXform(FilterProc *p) {
    TransformBlock b;
    // Each call consumes four bytes, so the order of these statements is the stored field order
    // and must stay.
    const PackedRatio m11 = FloatToRatio(p);
    const PackedRatio m12 = FloatToRatio(p);
    const PackedRatio m21 = FloatToRatio(p);
    const PackedRatio m22 = FloatToRatio(p);
    const int32_t dx = ReadFloatAsInt(p);
    const int32_t dy = ReadFloatAsInt(p);
    b.flags = TRANSFORM_ALL;
    b.originX = p->snap.windowOrg.x;
    b.originY = p->snap.windowOrg.y;
    b.offsetX = dx;
    b.offsetY = dy;
    b.scaleX = m11;
    b.scaleY = m22;
    // The names swap: m21 weighs y in x', m12 weighs x in y'.
    b.crossX = m21;
    b.crossY = m12;
    b.reserved = 0;
    return b;
}

} // namespace

// For example, 1.5 (0x3FC00000) becomes 3 over 2.
PackedRatio FloatToRatio(FilterProc *p) { return FloatBitsToRatio(ReadU32(p)); }

void SendWorldTransform(FilterProc *p) {
    const PositionSnapshot &s = p->snap;
    TransformPayload t;
    t.count = 1;
    t.blocks[0] = s.worldTransform;
    // The payload size follows the count, so a second block left unfilled is not sent. The page
    // block comes second because it applies after the world block.
    if (s.pageTransform.flags != TRANSFORM_IDENTITY) {
        t.count = 2;
        t.blocks[1] = s.pageTransform;
    }
    EmitGraphic(p, GOP_TRANSFORM, TRANSFORM_PAYLOAD_SIZE(t.count), &t);
}

void HandleSetWorldTransform(FilterProc *p) {
    p->snap.worldTransform = ReadXform(p);
    SendWorldTransform(p);
}

void HandleModifyWorldTransform(FilterProc *p) {
    // The mode is stored behind the XFORM, so the matrix is read even when MWT_IDENTITY ignores
    // it.
    const TransformBlock given = ReadXform(p);
    const uint32_t mode = ReadU32(p);
    TransformBlock &world = p->snap.worldTransform;
    if (mode == MWT_IDENTITY) {
        world = kModifyIdentity;
    } else if (mode == MWT_SET || ((mode == MWT_LEFTMULTIPLY || mode == MWT_RIGHTMULTIPLY) &&
                                   world.flags == TRANSFORM_IDENTITY)) {
        world = given;
    } else if (mode == MWT_LEFTMULTIPLY || mode == MWT_RIGHTMULTIPLY) {
        // Left: the record's transform applies first; right: the current one.
        const TransformBlock current = world;
        // With a given scale of 2 and a current x offset of 10, left gives x' = 2x + 10 and right
        // gives 2x + 20.
        world = mode == MWT_LEFTMULTIPLY ? CombineTransforms(given, current, p->snap.windowOrg)
                                         : CombineTransforms(current, given, p->snap.windowOrg);
    } else {
        return; // unknown mode: nothing changes, nothing is sent
    }
    world.flags = TRANSFORM_ALL;
    SendWorldTransform(p);
}

} // namespace emf
