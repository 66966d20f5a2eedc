/*
 * emffilter_payloads.h - the wire records the module hands to host routines.
 *
 * Every payload is little-endian and consumed during the call.  The structs
 * below describe them exactly (no padding; sizes are checked at compile
 * time), so a host on a little-endian machine may cast the payload pointer.
 */
#ifndef EMFFILTER_PAYLOADS_H
#define EMFFILTER_PAYLOADS_H

#include <stdint.h>

#ifdef __cplusplus
#define EMF_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define EMF_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* A rational number in 32 bits: signed 16-bit numerator in the high half,
 * non-zero unsigned 16-bit denominator in the low half. */
typedef uint32_t PackedRatio;
#define PACKED_RATIO_ONE 0x00010001u
#define PACKED_RATIO_ZERO 0x00000001u

static inline int32_t PackedRatioNum(PackedRatio r) { return (int16_t)(uint16_t)(r >> 16); }
static inline uint32_t PackedRatioDen(PackedRatio r) { return r & 0xFFFFu; }

/* A point in logical units. */
typedef struct EmfPoint {
    int32_t x, y;
} EmfPoint;
EMF_STATIC_ASSERT(sizeof(EmfPoint) == 8, "EmfPoint is 8 bytes");

/* A rectangle: left, top, right, bottom. */
typedef struct EmfRect {
    int32_t left, top, right, bottom;
} EmfRect;
EMF_STATIC_ASSERT(sizeof(EmfRect) == 16, "EmfRect is 16 bytes");

/* SOSetGraphicHeader. */
typedef struct GraphicHeader {
    uint32_t size;        /* 48 */
    EmfRect pictureFrame; /* device pixels (or 0.01 mm when no resolution) */
    uint32_t xResolution; /* dots per inch, or 0 */
    uint32_t yResolution;
    uint32_t kind;  /* 1 */
    uint32_t color; /* 0x00FFFFFF */
    uint32_t reserved[3];
} GraphicHeader;
EMF_STATIC_ASSERT(sizeof(GraphicHeader) == 48, "GraphicHeader is 48 bytes");

/* Flags of a TransformBlock. */
#define TRANSFORM_IDENTITY 0x01u
#define TRANSFORM_OFFSET_X 0x04u
#define TRANSFORM_OFFSET_Y 0x08u
#define TRANSFORM_SCALE_X 0x10u
#define TRANSFORM_SCALE_Y 0x20u
#define TRANSFORM_CROSS_X 0x40u
#define TRANSFORM_CROSS_Y 0x80u
#define TRANSFORM_ALL 0xFCu

/* One logical-to-device step.  A point p maps to
 *   x' = originX + (x - originX) * scaleX + (y - originY) * crossX + offsetX
 *   y' = originY + (y - originY) * scaleY + (x - originX) * crossY + offsetY
 * (the cross terms are 0 in a page block). */
typedef struct TransformBlock {
    uint32_t flags;
    int32_t originX, originY;
    int32_t offsetX, offsetY;
    PackedRatio scaleX, scaleY;
    PackedRatio crossX, crossY;
    uint32_t reserved;
} TransformBlock;
EMF_STATIC_ASSERT(sizeof(TransformBlock) == 40, "TransformBlock is 40 bytes");

/* GOP_TRANSFORM: 44 bytes with one block, 84 with two (world, then page). */
typedef struct TransformPayload {
    uint32_t count;
    TransformBlock blocks[2];
} TransformPayload;
EMF_STATIC_ASSERT(sizeof(TransformPayload) == 84, "TransformPayload is 84 bytes");
#define TRANSFORM_PAYLOAD_SIZE(n) (4u + 40u * (n))

/* GAT_PEN (and the stock-pen command 0x101). */
typedef struct PenAttr {
    uint32_t style; /* 0 solid .. 4 dash-dot-dot, 5 null, 6 inside frame */
    int32_t widthX; /* logical units */
    int32_t widthY;
    uint32_t color; /* COLORREF form */
} PenAttr;
EMF_STATIC_ASSERT(sizeof(PenAttr) == 16, "PenAttr is 16 bytes");

/* GAT_BRUSH brush styles. */
#define BRUSH_SOLID 0u
#define BRUSH_NULL 1u
#define BRUSH_HATCHED 2u
#define BRUSH_MONO_PATTERN 3u
#define BRUSH_BITMAP_PATTERN 8u

/* GAT_BRUSH (12 bytes). */
typedef struct BrushAttr {
    uint32_t style;
    uint32_t color;     /* COLORREF form */
    uint32_t hatchOrId; /* hatch 0..5, bitmap id, or embedded-object number */
} BrushAttr;
EMF_STATIC_ASSERT(sizeof(BrushAttr) == 12, "BrushAttr is 12 bytes");

/* GAT_BRUSH_ORIGIN (20 bytes). */
typedef struct BrushOriginPayload {
    uint32_t size; /* 12 */
    int32_t frameWidth, frameHeight;
    int32_t x, y;
} BrushOriginPayload;
EMF_STATIC_ASSERT(sizeof(BrushOriginPayload) == 20, "BrushOriginPayload is 20 bytes");

/* GOP_POLY_BEGIN (8 bytes). */
typedef struct PolyBeginPayload {
    uint32_t kind;
    uint32_t count;
} PolyBeginPayload;
EMF_STATIC_ASSERT(sizeof(PolyBeginPayload) == 8, "PolyBeginPayload is 8 bytes");

/* GOP_POLY_POINTS carries 1 to 128 EmfPoint values. */
#define POLY_POINTS_PER_BLOCK 128u

/* GOP_PATH_BEGIN (24 bytes). */
typedef struct PathBeginPayload {
    uint32_t size; /* 24 */
    EmfRect bounds;
    uint32_t reserved;
} PathBeginPayload;
EMF_STATIC_ASSERT(sizeof(PathBeginPayload) == 24, "PathBeginPayload is 24 bytes");

/* ---- payloads of the drawing records are added below, by subsystem ---- */

#endif /* EMFFILTER_PAYLOADS_H */
