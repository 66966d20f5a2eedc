/*
 * emffilter_payloads.h - the wire records the module hands to host routines.
 *
 * Every payload is little-endian and consumed during the call.  The structs
 * below describe them exactly (no padding; sizes are checked at compile
 * time), so a host on a little-endian machine may cast the payload pointer.
 */
#ifndef EMFFILTER_PAYLOADS_H
#define EMFFILTER_PAYLOADS_H

#include <stddef.h>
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
    int32_t widthX; /* scaled by the horizontal factors of the transforms, rounded */
    int32_t widthY;
    uint32_t color; /* COLORREF form */
} PenAttr;
EMF_STATIC_ASSERT(sizeof(PenAttr) == 16, "PenAttr is 16 bytes");

/* GAT_PEN pen styles the module sends by name. */
#define PEN_SOLID 0u
#define PEN_NULL 5u

/* GAT_PEN_GEOMETRY (u32): the end caps and joins of the pen of the last
 * GAT_PEN, in the bits an extended pen's style keeps them in.  A stream
 * starts with round ends and joins (0); the value is sent after every pen
 * that has others, and after the first round pen that follows one. */
#define LINE_CAP_MASK 0x0F00u
#define LINE_CAP_ROUND 0x0000u
#define LINE_CAP_SQUARE 0x0100u
#define LINE_CAP_FLAT 0x0200u
#define LINE_JOIN_MASK 0xF000u
#define LINE_JOIN_ROUND 0x0000u
#define LINE_JOIN_BEVEL 0x1000u
#define LINE_JOIN_MITER 0x2000u
/* The pen type bit of an extended pen's style: only a geometric pen has
 * ends and joins of its own. */
#define EXTPEN_GEOMETRIC 0x00010000u

/* GAT_PEN_DASHES: the pattern of a pen that dashes by its own lengths (a
 * user-styled or alternate extended pen), sent after its GAT_PEN, whose
 * style is then PEN_SOLID: lengths on and off by turns, starting on, the
 * list repeated as a whole (an odd count swaps on and off the second time).
 * A stream starts without one; the attribute follows every pen that has a
 * pattern, and the first pen after such a pen with count 0, which is solid
 * again.  A host that ignores it draws these pens solid. */
#define PEN_DASH_MAX 16u
#define PEN_DASH_LOGICAL 0u /* lengths scaled as GAT_PEN's widths are */
#define PEN_DASH_DEVICE 1u  /* lengths in device pixels: a cosmetic pen */
typedef struct PenDashAttr {
    uint32_t count; /* 0 .. PEN_DASH_MAX lengths follow */
    uint32_t units; /* PEN_DASH_LOGICAL or PEN_DASH_DEVICE */
    uint32_t length[PEN_DASH_MAX];
} PenDashAttr;
EMF_STATIC_ASSERT(sizeof(PenDashAttr) == 72, "PenDashAttr is 72 bytes");
/* The bytes sent for a pattern of n lengths. */
#define PEN_DASH_SIZE(n) (8u + 4u * (n))

/* GAT_MITER_LIMIT (u32): the longest a mitred corner may reach, in
 * thousandths of the pen's width, from MITER_LIMIT_MIN up to
 * MITER_LIMIT_MAX; a longer corner is bevelled.  A stream starts at
 * MITER_LIMIT_DEFAULT; the value is sent when it changes. */
#define MITER_LIMIT_DEFAULT 10000u
#define MITER_LIMIT_MIN 1000u
#define MITER_LIMIT_MAX 1000000000u

/* GAT_BRUSH brush styles. */
#define BRUSH_SOLID 0u
#define BRUSH_NULL 1u
#define BRUSH_HATCHED 2u
#define BRUSH_MONO_PATTERN 3u
#define BRUSH_BITMAP_PATTERN 8u

/* A hatched brush's hatch: HS_HORIZONTAL 0 .. HS_DIAGCROSS 5.  The numbers
 * up to 11 name solid and dithered fills, sent as BRUSH_SOLID. */
#define BRUSH_HATCH_LAST 5u
#define BRUSH_HATCH_LAST_SOLID 11u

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

/* ---- geometry: poly figures, shapes and arcs, paths ---- */

/* GOP_POLY_BEGIN kinds.  A Bezier is its first point, then three points per
 * segment; the ..._TO kinds start at the current position, which is not
 * among the points sent. */
#define POLY_KIND_POLYLINE 1u
#define POLY_KIND_POLYGON 2u
#define POLY_KIND_BEZIER 3u
#define POLY_KIND_POLYLINE_TO 7u
#define POLY_KIND_BEZIER_TO 9u

/* GOP_PATH_DRAW modes (u32 payload). */
#define PATH_DRAW_STROKE 1u
#define PATH_DRAW_FILL 2u
#define PATH_DRAW_STROKE_AND_FILL 3u

/* EMR_SELECTCLIPPATH iMode; GAT_CLIP_PATH carries CLIP_PATH_* (objects). */
#define RGN_AND 1u
#define RGN_OR 2u
#define RGN_XOR 3u
#define RGN_DIFF 4u
#define RGN_COPY 5u

/* EMR_POLYDRAW point types; PT_CLOSEFIGURE may be or-ed into the others. */
#define PT_CLOSEFIGURE 0x01u
#define PT_LINETO 0x02u
#define PT_BEZIERTO 0x04u
#define PT_MOVETO 0x06u

/* The arcDirection value of counter-clockwise arcs (any other: clockwise). */
#define AD_COUNTERCLOCKWISE 1u

/* GOP_ARC, GOP_ARC_CLOCKWISE, GOP_CHORD, GOP_PIE (32 bytes). */
typedef struct ArcPayload {
    EmfRect box;
    EmfPoint start, end;
} ArcPayload;
EMF_STATIC_ASSERT(sizeof(ArcPayload) == 32, "ArcPayload is 32 bytes");

/* GOP_ELLIPSE and GOP_RECTANGLE carry an EmfRect (16 bytes); GOP_MOVE_TO,
 * GOP_LINE_TO and GAT_CURRENT_POSITION an EmfPoint (8 bytes). */

/* GOP_ROUND_RECT (24 bytes): the box and the corner ellipse's size. */
typedef struct RoundRectPayload {
    EmfRect box;
    int32_t cornerWidth, cornerHeight;
} RoundRectPayload;
EMF_STATIC_ASSERT(sizeof(RoundRectPayload) == 24, "RoundRectPayload is 24 bytes");

/* GOP_ANGLE_ARC, GOP_ANGLE_ARC_CLOCKWISE (24 bytes): the circle's box and
 * the angles in tenths of a degree; end = start + sweep, not normalised. */
typedef struct AngleArcPayload {
    EmfRect box;
    int32_t startAngle, endAngle;
} AngleArcPayload;
EMF_STATIC_ASSERT(sizeof(AngleArcPayload) == 24, "AngleArcPayload is 24 bytes");

/* GOP_PATH_DRAW (4 bytes). */
typedef struct PathDrawPayload {
    uint32_t mode; /* PATH_DRAW_* */
} PathDrawPayload;
EMF_STATIC_ASSERT(sizeof(PathDrawPayload) == 4, "PathDrawPayload is 4 bytes");

/* ---- objects: colours, pixels, regions, flood fill, pattern brushes ---- */

/* GOP_PIXEL (12 bytes): logical coordinates as stored, COLORREF colour. */
typedef struct PixelPayload {
    int32_t x, y;
    uint32_t color;
} PixelPayload;
EMF_STATIC_ASSERT(sizeof(PixelPayload) == 12, "PixelPayload is 12 bytes");

/* GOP_FLOOD_FILL (12 bytes): the start point and the COLORREF colour. */
typedef struct FloodFillPayload {
    int32_t x, y;
    uint32_t color;
} FloodFillPayload;
EMF_STATIC_ASSERT(sizeof(FloodFillPayload) == 12, "FloodFillPayload is 12 bytes");

/* GOP_LINE (16 bytes): one segment from (x1, y1) to (x2, y2). */
typedef struct LinePayload {
    int32_t x1, y1, x2, y2;
} LinePayload;
EMF_STATIC_ASSERT(sizeof(LinePayload) == 16, "LinePayload is 16 bytes");

/* GAT_CLIP_PATH values: replace the clip by the path, or combine with it. */
#define CLIP_PATH_OFF 0u /* no clip: the whole picture */
#define CLIP_PATH_COPY 1u
#define CLIP_PATH_AND 17u
#define CLIP_PATH_OR 18u
#define CLIP_PATH_XOR 19u
#define CLIP_PATH_DIFF 20u

/* The format number of a device-independent bitmap in an embedded-object
 * description (SOSetEmbeddedSource, SOSetEmbeddedImage). */
#define EMBEDDED_FORMAT_DIB 5009u

/* SOSetEmbeddedSource for a bitmap-pattern brush (1208 bytes, all fields
 * not named here 0): where in the input the brush's BITMAPINFO and bits
 * lie, for the host to read itself. */
typedef struct EmbeddedSourceDesc {
    uint32_t size;      /* 0: 1208 */
    uint32_t reserved0; /* 4 */
    uint32_t one;       /* 8: 1 */
    uint32_t format;    /* 12: EMBEDDED_FORMAT_DIB */
    int32_t height;     /* 16: biHeight */
    int32_t width;      /* 20: biWidth */
    uint32_t reserved1[6];
    int32_t height2; /* 48: biHeight */
    int32_t width2;  /* 52: biWidth */
    uint32_t reserved2[25];
    uint32_t four; /* 156: 4 */
    uint32_t reserved3[128];
    uint32_t sourceOffset; /* 672: file offset of the BITMAPINFO */
    uint32_t sourceLength; /* 676: cbBmi + cbBits */
    uint32_t reserved4[132];
} EmbeddedSourceDesc;
EMF_STATIC_ASSERT(sizeof(EmbeddedSourceDesc) == 1208, "EmbeddedSourceDesc is 1208 bytes");
#define EMBEDDED_SOURCE_DESC_SIZE 1208u

/* SOCreateBitmap for a monochrome 8x8 pattern brush (40 bytes). */
typedef struct PatternBitmapDesc {
    uint32_t one;    /* 0: 1 */
    int32_t width;   /* 4: biWidth */
    int32_t height;  /* 8: biHeight */
    uint32_t two;    /* 12: 2 */
    uint32_t one2;   /* 16: 1 */
    uint32_t one3;   /* 20: 1 */
    uint16_t rows[8]; /* 24: the first two bytes of each pattern row, top row first */
} PatternBitmapDesc;
EMF_STATIC_ASSERT(sizeof(PatternBitmapDesc) == 40, "PatternBitmapDesc is 40 bytes");
/* The three leading arguments of SOCreateBitmap for a pattern. */
#define PATTERN_BITMAP_KIND 1u
#define PATTERN_BITMAP_DESC_SIZE 40u
#define PATTERN_BITMAP_COUNT 1u

/* ---- drawing state: attributes, mapping, world transform ---- */

EMF_STATIC_ASSERT(sizeof(PackedRatio) == 4, "PackedRatio is 4 bytes");
/* A PackedRatio from a numerator (-32768..32767) and a denominator (1..65535). */
#define PACKED_RATIO(num, den) ((PackedRatio)((((uint32_t)(num)&0xFFFFu) << 16) | ((den)&0xFFFFu)))
/* The zero cross term the identity world transform carries (0 over 65535). */
#define PACKED_RATIO_ZERO_WIDE 0x0000FFFFu

/* The flag groups a page block receives from its two computations. */
#define TRANSFORM_PAGE_ORIGIN (TRANSFORM_OFFSET_X | TRANSFORM_OFFSET_Y)
#define TRANSFORM_PAGE_SCALE (TRANSFORM_SCALE_X | TRANSFORM_SCALE_Y)

EMF_STATIC_ASSERT(offsetof(TransformBlock, originX) == 4, "TransformBlock.originX at 4");
EMF_STATIC_ASSERT(offsetof(TransformBlock, offsetX) == 12, "TransformBlock.offsetX at 12");
EMF_STATIC_ASSERT(offsetof(TransformBlock, scaleX) == 20, "TransformBlock.scaleX at 20");
EMF_STATIC_ASSERT(offsetof(TransformBlock, crossX) == 28, "TransformBlock.crossX at 28");
EMF_STATIC_ASSERT(offsetof(TransformBlock, reserved) == 36, "TransformBlock.reserved at 36");
EMF_STATIC_ASSERT(offsetof(TransformPayload, blocks) == 4, "TransformPayload.blocks at 4");

/* Map modes (EMR_SETMAPMODE iMode). */
#define MM_TEXT 1u
#define MM_LOMETRIC 2u
#define MM_HIMETRIC 3u
#define MM_LOENGLISH 4u
#define MM_HIENGLISH 5u
#define MM_TWIPS 6u
#define MM_ISOTROPIC 7u
#define MM_ANISOTROPIC 8u

/* EMR_MODIFYWORLDTRANSFORM iMode. */
#define MWT_IDENTITY 1u
#define MWT_LEFTMULTIPLY 2u
#define MWT_RIGHTMULTIPLY 3u
#define MWT_SET 4u

/* Text-alignment bits (the mode of the last EMR_SETTEXTALIGN, whole) and the
 * masks of their horizontal and vertical groups. */
#define TA_UPDATECP 0x01u
#define TA_RIGHT 0x02u
#define TA_CENTER 0x06u
#define TA_BOTTOM 0x08u
#define TA_BASELINE 0x18u
#define TA_HORIZONTAL_MASK 0x06u
#define TA_VERTICAL_MASK 0x18u

/* The raster operation a stream starts with (R2_COPYPEN). */
#define R2_COPYPEN 13u

/* GAT_BRUSH_ORIGIN carries this value in its size field. */
#define BRUSH_ORIGIN_SIZE 12u

/* ---- images: bitmap records, gradient fills ---- */

/* Raster operations the bitmap records compare when they carry no bitmap
 * (PATCOPY, PATINVERT draw a rectangle with the current brush). */
#define ROP_SRCCOPY 0x00CC0020u
#define ROP_PATCOPY 0x00F00021u
#define ROP_PATINVERT 0x005A0049u
/* The GAT_ROP2 value a PATINVERT rectangle is drawn with. */
#define R2_XORPEN 7u

/* ImageInfo flags: the destination's sign differs from the window's. */
#define IMAGE_FLIP_VERTICAL 0x200u
#define IMAGE_FLIP_HORIZONTAL 0x400u

/* SOSetEmbeddedImage (196 bytes, all fields not named here 0).  W and H
 * are the bitmap's size, w and h the destination size in logical units. */
typedef struct ImageInfo {
    uint32_t size;      /* 0: 196 */
    uint32_t flags;     /* 4: IMAGE_FLIP_* */
    uint32_t one;       /* 8: 1 */
    uint32_t reserved0; /* 12 */
    uint32_t format;    /* 16: EMBEDDED_FORMAT_DIB */
    uint32_t height;    /* 20: H, |biHeight| */
    uint32_t width;     /* 24: W, |biWidth| */
    uint32_t reserved1[2];
    int32_t cropTop;    /* 36: ySrc */
    int32_t cropLeft;   /* 40: xSrc */
    int32_t cropBottom; /* 44: H - ySrc - crop height */
    int32_t cropRight;  /* 48: W - xSrc - crop width */
    int32_t destHeight; /* 52: h */
    int32_t destWidth;  /* 56: w */
    uint32_t reserved2[2];
    uint32_t one2; /* 68: 1 */
    uint32_t reserved3[4];
    uint32_t one3; /* 88: 1 */
    uint32_t reserved4[4];
    uint32_t one4; /* 108: 1 */
    uint32_t reserved5[4];
    uint32_t one5; /* 128: 1 */
    uint32_t reserved6[2];
    uint32_t two; /* 140: 2 */
    uint32_t reserved7[4];
    uint8_t extra[32]; /* 160: SOInitImageExtra receives a pointer here */
    int32_t extraEnd;  /* 192: -1 */
} ImageInfo;
EMF_STATIC_ASSERT(sizeof(ImageInfo) == 196, "ImageInfo is 196 bytes");
EMF_STATIC_ASSERT(offsetof(ImageInfo, cropTop) == 36, "ImageInfo.cropTop at 36");
EMF_STATIC_ASSERT(offsetof(ImageInfo, two) == 140, "ImageInfo.two at 140");
EMF_STATIC_ASSERT(offsetof(ImageInfo, extra) == 160, "ImageInfo.extra at 160");
#define IMAGE_INFO_SIZE 196u

/* SOPlaceEmbeddedObject (188 bytes, all fields not named here 0). */
typedef struct ImagePlacement {
    uint32_t one; /* 0: 1 */
    uint32_t two; /* 4: 2 */
    int32_t x, y; /* 8: destination position, logical units */
    uint32_t reserved0[14];
    uint32_t one2; /* 72: 1 */
    int32_t w, h;  /* 76: destination size, logical units */
    uint32_t reserved1[23];
    uint32_t one3; /* 176: 1 */
    uint32_t reserved2[2];
} ImagePlacement;
EMF_STATIC_ASSERT(sizeof(ImagePlacement) == 188, "ImagePlacement is 188 bytes");
EMF_STATIC_ASSERT(offsetof(ImagePlacement, one2) == 72, "ImagePlacement.one2 at 72");
EMF_STATIC_ASSERT(offsetof(ImagePlacement, one3) == 176, "ImagePlacement.one3 at 176");

/* EMR_GRADIENTFILL ulMode. */
#define GRADIENT_FILL_RECT_H 0u
#define GRADIENT_FILL_RECT_V 1u
#define GRADIENT_FILL_TRIANGLE 2u

/* Gradient angles (degrees) and stop positions (percent). */
#define GRADIENT_ANGLE_RECT_H 180
#define GRADIENT_ANGLE_RECT_V 270
#define GRADIENT_STOP_FIRST 0
#define GRADIENT_STOP_LAST 100

/* The GAT_BRUSH style of a rectangle filled with the gradient just defined. */
#define BRUSH_GRADIENT 6u

/* SOPutTaggedRecords(SOTAG_GRADIENT_BEGIN, first, second): both pointers
 * lie in one GradientDescriptor, first at its angle block, second at its
 * start. */
typedef struct GradientAngleBlock {
    int32_t reserved0[3];
    int32_t angle; /* 12: GRADIENT_ANGLE_* */
    int32_t reserved1;
} GradientAngleBlock;
EMF_STATIC_ASSERT(sizeof(GradientAngleBlock) == 20, "GradientAngleBlock is 20 bytes");

typedef struct GradientDescriptor {
    int32_t marker;           /* 0: -1 */
    int32_t reserved;         /* 4 */
    GradientAngleBlock block; /* 8 */
} GradientDescriptor;
EMF_STATIC_ASSERT(sizeof(GradientDescriptor) == 28, "GradientDescriptor is 28 bytes");

/* GAT_BRUSH of a gradient fill (16 bytes): BRUSH_GRADIENT with colour 0 for
 * a rectangle, BRUSH_SOLID with the first vertex's colour for a triangle. */
typedef struct GradientBrushAttr {
    uint32_t style;
    uint32_t color; /* COLORREF form */
    int32_t marker; /* -1 */
    uint32_t reserved;
} GradientBrushAttr;
EMF_STATIC_ASSERT(sizeof(GradientBrushAttr) == 16, "GradientBrushAttr is 16 bytes");

/* ---- text: text records, text runs, fonts ---- */

/* GOP_TEXT_ORIGIN (16 bytes): where an unrotated text group starts. */
typedef struct TextOriginPayload {
    int32_t x, y;       /* reference point, logical units */
    uint32_t alignment; /* the text-alignment byte (TA_*), zero-extended */
    uint32_t count;     /* EXTTEXTOUT: the record's character count; others 0 */
} TextOriginPayload;
EMF_STATIC_ASSERT(sizeof(TextOriginPayload) == 16, "TextOriginPayload is 16 bytes");

/* GOP_ROTATION_BEGIN frame kinds: which record the frame was built from. */
#define ROTATION_KIND_EXTTEXTOUT 20u
#define ROTATION_KIND_POLYTEXTOUT 36u

/* GOP_ROTATION_BEGIN (56 bytes): the frame of a text group drawn with a
 * rotated font.  EXTTEXTOUT: frame (x, y - h, x + h, y) for reference point
 * (x, y) and font height h, width = bounds right - left, origin (x, y).
 * POLYTEXTOUT: frame = the record's bounds, width 0, origin = bounds
 * left, top.  The alignment tells where the text stands against its
 * reference point, as it does for unrotated text. */
typedef struct RotationBeginPayload {
    EmfRect frame;
    uint32_t kind; /* ROTATION_KIND_* */
    int32_t width;
    int32_t angle; /* minus the font's orientation modulo 3600 (sign kept), tenths of a degree */
    EmfPoint origin;
    uint32_t alignment; /* the text-alignment byte (TA_*), zero-extended, as in GOP_TEXT_ORIGIN */
    uint8_t reserved[16];
} RotationBeginPayload;
EMF_STATIC_ASSERT(sizeof(RotationBeginPayload) == 56, "RotationBeginPayload is 56 bytes");
EMF_STATIC_ASSERT(offsetof(RotationBeginPayload, angle) == 24, "RotationBeginPayload.angle at 24");
EMF_STATIC_ASSERT(offsetof(RotationBeginPayload, origin) == 28,
                  "RotationBeginPayload.origin at 28");
EMF_STATIC_ASSERT(offsetof(RotationBeginPayload, alignment) == 36,
                  "RotationBeginPayload.alignment at 36");

/* EMRTEXT fOptions bits the text records test (other bits change nothing). */
#define ETO_OPAQUE 0x0002u
#define ETO_CLIPPED 0x0004u
#define ETO_GLYPH_INDEX 0x0010u
/* EMR_SMALLTEXTOUT fuOptions: no Bounds field, 8-bit characters. */
#define ETO_NO_RECT 0x0100u
#define ETO_SMALL_CHARS 0x0200u

/* The GAT_BK_MODE value of the host's OPAQUE mode, which opaque text without
 * its background rectangle (EMR_POLYTEXTOUT inside an open path,
 * EMR_SMALLTEXTOUT) leaves set. */
#define BK_MODE_OPAQUE 2u
/* The GAT_BK_MODE value of the TRANSPARENT mode. */
#define BK_MODE_TRANSPARENT 1u

/* The graphics mode whose world transform scales the font height. */
#define GM_ADVANCED 2u

/* LOGFONT values the text runs look at. */
#define FW_BOLD 700
#define LF_FACESIZE 32u
#define ANSI_CHARSET 0u
#define DEFAULT_CHARSET 1u
#define SYMBOL_CHARSET 2u
#define SHIFTJIS_CHARSET 128u
#define HANGUL_CHARSET 129u
#define GB2312_CHARSET 134u
#define CHINESEBIG5_CHARSET 136u
#define OEM_CHARSET 255u

/* Host character-set ids (SOSetCharSet).  High half: 0x1000 plus the code
 * page (0x2000 for the symbol set); low half 0x0100 for single-byte sets,
 * 0 for double-byte sets and 16-bit text. */
#define HOST_CHARSET_CP1252 0x14E40100u
#define HOST_CHARSET_SYMBOL 0x20000100u
#define HOST_CHARSET_CP932 0x13A40000u
#define HOST_CHARSET_CP949 0x13B50000u
#define HOST_CHARSET_CP936 0x13A80000u
#define HOST_CHARSET_CP950 0x13B60000u
#define HOST_CHARSET_CP437 0x11B50100u
#define HOST_CHARSET_UTF16 0x14B00000u
#define HOST_CHARSET_SINGLE_BYTE 0x0100u /* low-half flag */
#define HOST_CHARSET_CODE_PAGE_BASE 0x1000u
#define HOST_CHARSET_SYMBOL_HIGH 0x2000u

/* SOSetFontFace family classes (from the high nibble of lfPitchAndFamily). */
#define FONT_CLASS_OTHER 1u
#define FONT_CLASS_ROMAN 2u
#define FONT_CLASS_SWISS 3u
#define FONT_CLASS_MODERN 4u
#define FONT_CLASS_SCRIPT 5u
#define FONT_CLASS_DECORATIVE 6u

/* SOPutTaggedValues(SOTAG_CHAR_ADVANCE, CHAR_ADVANCE_BYTES, advance, 0). */
#define CHAR_ADVANCE_BYTES 4u

#endif /* EMFFILTER_PAYLOADS_H */
