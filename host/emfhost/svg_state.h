// The SVG renderer's drawing state and the parts that share it: the
// document writer (groups, blocks, head), the clip algebra, the paint
// (pens, brushes, patterns, gradients, raster operations) and text.  Only
// the renderer's own files include it.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "emfhost/svg_sink.h"

namespace emfhost::svg {

inline constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBkTransparent = 1, kBkOpaque = BK_MODE_OPAQUE;
constexpr uint32_t kFillAlternate = 1;
constexpr uint32_t kPenNull = 5, kPenInsideFrame = 6;
constexpr uint32_t kClipOff = 0;
// Typical proportions of a font's ascent and descent to its height.
constexpr double kAscent = 0.89, kDescent = 0.22;

// The raster operations (GAT_ROP2) that have an SVG counterpart.
constexpr uint32_t kR2Black = 1, kR2NotCopyPen = 4, kR2Not = 6, kR2XorPen = 7, kR2MaskPen = 9,
                   kR2NotXorPen = 10, kR2Nop = 11, kR2MergePen = 15, kR2White = 16;

// "#rrggbb" of a COLORREF (red in the low byte).
inline void Hex(std::string &out, uint32_t colorref) {
    static const char kDigits[] = "0123456789abcdef";
    char buf[7] = {'#'};
    for (int i = 0; i < 3; ++i) {
        const uint32_t c = (colorref >> (8 * i)) & 0xFF;
        buf[1 + 2 * i] = kDigits[c >> 4];
        buf[2 + 2 * i] = kDigits[c & 0xF];
    }
    out.append(buf, sizeof buf);
}

inline std::string Hex(uint32_t colorref) {
    std::string s;
    Hex(s, colorref);
    return s;
}

template <typename T> T Load(const void *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct Glyph {
    uint32_t cp = 0; // 0: a character that draws nothing (a control code)
    bool hasAdvance = false;
    int32_t advance = 0;
};

// One step of the clip: replace, or combine the current clip with a path.
// The path is shared (many steps may use one large path), and the <defs>
// made for the step are remembered: the clip only ever grows by steps at
// its end or starts afresh, so a step's definitions stay right for it, and
// opening the clip again costs nothing new in <defs>.
struct ClipOp {
    uint32_t op = CLIP_PATH_COPY;
    std::shared_ptr<const std::string> path; // null with op 0: the whole page
    bool evenOdd = true;
    std::string clipId, maskId; // its <clipPath>, its <mask>, once made

    const std::string &d() const {
        static const std::string kNone;
        return path != nullptr ? *path : kNone;
    }
};

struct ImageObject {
    bool haveBits = false;
    SubStreamBitmap bitmap;
    uint32_t recordType = 0;
    uint32_t rop = ROP_SRCCOPY; // the record's raster operation, read from the file
    bool haveInfo = false;
    ImageInfo info{};
};

// A bitmap pattern brush's picture, decoded and encoded once per stretch of
// the file it comes from however often the brush is selected: one <image>
// in <defs>, which the pattern of every brush origin uses.
struct PatternSource {
    bool ok = false;
    uint32_t width = 0, height = 0;
    std::string uri;   // the PNG, until it goes into <defs>
    std::string defId; // its <image>, once made
};

// A selection of a bitmap pattern brush: the picture it shows.
struct PatternImage {
    bool ok = false;
    uint64_t source = 0; // offset << 32 | length of the picture in the file
};

// What the presentation attributes of a run of text say (but its face).
struct TextStyleKey {
    bool valid = false;
    uint32_t color = 0, familyClass = 0;
    double size = 0;
    bool bold = false, italic = false, underline = false, strike = false;
    bool mapped = false; // a symbol face's signs, mapped to Unicode
    bool advances = false;
    uint32_t hAlign = 0;
    bool operator==(const TextStyleKey &) const = default;
};

// An element's text in pieces: `open` is "<tag attrs", `close` is "/>" or
// ">content</tag>"; the group's style goes between them when it stands alone.
using Pieces = std::initializer_list<std::string_view>;

struct SvgSink::State {
    // ---- output
    std::string defs, body;
    // Where the document goes: a stream, or `doc` in memory.  Once the body
    // passes blockBytes, the root element is out and the body follows it a
    // block at a time (the definitions then come after it: see
    // svg_document.cpp).
    static constexpr size_t kBlockBytes = 256 << 10;
    // A piece's body: its parse, which librsvg holds while it draws, takes
    // some times its size.
    static constexpr size_t kPieceBytes = 1 << 20;
    size_t blockBytes = kBlockBytes;
    std::FILE *out = nullptr;
    std::string doc;
    bool outFailed = false; // a write failed: the rest is dropped
    int outErrno = 0;
    bool streaming = false; // the root element and a first block are out
    bool pageUse = false;   // the body starts with a <use> of the white page
    // Instead of one document, complete documents of about blockBytes of
    // body each, drawn in order over one another (see SvgSink::DrawInPieces).
    PieceFn piece;
    bool cut = false;         // a piece has gone out
    std::string clipOpenText; // the open clip groups' start tags, as written
    uint32_t nextId = 1;
    // The current style group.  Its first element, written in the body at
    // firstAt as it stands alone (its style at firstStyleAt), waits until a
    // second one shows whether the group needs a <g> of its own (no block
    // of the body goes out meanwhile); later ones go straight to the body.
    std::string groupStyle;
    uint32_t groupCount = 0;
    size_t firstAt = 0, firstStyleAt = 0;
    uint32_t clipVersion = 0, openClipVersion = 0;
    int clipGroups = 0; // <g> elements open for the clip
    bool usedBlend = false;
    bool finished = false;
    std::map<std::string, std::string> patternIds; // pattern key -> id
    // The pictures in <defs>, by a hash of their data URI; the URI itself is
    // compared where it stands in `defs` (a second copy as a key would
    // double the memory of a picture-heavy document).
    struct DefinedImage {
        size_t uriAt, uriLength;
        std::string id;
    };
    std::unordered_map<size_t, std::vector<DefinedImage>> imageIds;
    // The PNG data URIs of pictures, by their pixels: a picture drawn again
    // and again (a logo on every page) is compressed once.  Small ones keep
    // their pixels, larger ones only their URI (`pixels` empty; see
    // PngUri).  Bounded by kMaxEncodedBytes each; past it pictures are
    // compressed every time.
    struct EncodedImage {
        uint32_t width = 0, height = 0;
        bool opaque = false;
        std::vector<uint8_t> pixels;
        std::string uri;
    };
    std::unordered_map<size_t, std::vector<EncodedImage>> encodedImages;
    size_t encodedBytes = 0, encodedUriBytes = 0;

    // ---- header and transform
    bool haveHeader = false;
    GraphicHeader header{};
    double widthMm = 0.01, heightMm = 0.01; // the document's physical size
    // The thinnest line: one device pixel, but never less than a pixel of
    // the document at 96 dpi, so that hairlines of fine devices show.
    double minStroke = 1;
    DeviceResolution res;
    Matrix m;
    bool fixedRatio = false;
    // scaleY of the world block of the last GOP_TRANSFORM (0: none)
    PackedRatio worldScaleY = 0;

    // ---- attributes
    PenAttr pen{kPenNull, 1, 1, 0};
    uint32_t penGeometry = 0; // LINE_CAP_* | LINE_JOIN_*: round ends and joins by default
    PenDashAttr penDashes{};  // a solid pen's own dashes (count 0: none)
    uint32_t miterLimit = MITER_LIMIT_DEFAULT; // thousandths of the width
    BrushAttr brush{BRUSH_NULL, kWhite, 0};
    bool gradientFill = false; // the 16-byte brush of a gradient fill is current
    uint32_t fillMode = kFillAlternate;
    uint32_t rop2 = R2_COPYPEN;
    uint32_t textColor = 0, bkColor = kWhite, bkMode = kBkOpaque;
    Point brushOrigin{};
    Point cp{}; // current position, logical

    // ---- pending stroke run of consecutive line-tos
    PathBuilder line{nullptr};
    std::string lineStyle, lineText; // lineText: the run's data while it is drawn

    // ---- poly figure being received
    bool inPoly = false;
    uint32_t polyKind = 0;
    // The points as they come (the path writer takes integers): the first
    // polyCount of polyPoints, which keeps its size between figures, so
    // that adding some is a copy.
    std::vector<EmfPoint> polyPoints;
    size_t polyCount = 0;
    // The figure outside a path, kept so that its data's room serves the
    // next one (a fresh string grew by doubling for every figure), and the
    // text of a figure list without its closes.
    PathBuilder polyFigure{nullptr};
    std::string figureText;

    // ---- paths
    int pathDepth = 0;
    PathBuilder path{nullptr};
    // The file's last path, and the one kept while a figure list passes
    // through a path bracket of its own.  Shared, not copied: a large path
    // would otherwise be copied by every small record that brackets a path.
    std::shared_ptr<const std::string> lastPath, savedLastPath;
    bool breakSincePathBegin = false;
    bool pathOnlyPolylines = true;

    // ---- clip
    std::vector<ClipOp> clip;

    // ---- text
    bool rotated = false;
    double textAngle = 0; // tenths of a degree, counter-clockwise
    Point textOrigin{};
    uint32_t textAlign = 0;
    uint32_t rotatedAlign = 0; // the alignment a rotated frame implies
    bool inText = false;
    // The run's characters: the first glyphCount of `glyphs`, which keeps
    // its size between runs, so that adding one is a store and a count
    // (the vector's own growth, inlined into every character's call, made
    // each of them save and restore six registers).
    // (Its size is kept as a count as well: a vector's size is a division.)
    std::vector<Glyph> glyphs;
    size_t glyphCount = 0, glyphRoom = 0;
    void AddGlyph(Glyph g) {
        if (glyphCount == glyphRoom) GrowGlyphs();
        glyphs[glyphCount++] = g;
    }
    [[gnu::noinline]] void GrowGlyphs() {
        glyphs.resize(glyphs.size() * 2 + 64);
        glyphRoom = glyphs.size();
    }
    // Kept between runs so that text costs no allocation per run.
    std::string textChars, textOpen, textStyle;
    // What the attributes of the last run's text say, and those attributes.
    TextStyleKey textStyleKey;
    std::string textStyleFace, textFontStyle;
    TextDecoder decoder;
    uint32_t fontHeight = 0; // logical
    bool bold = false, italic = false, underline = false, strike = false;
    std::string face;
    uint32_t familyClass = FONT_CLASS_OTHER;

    // ---- gradients
    int32_t gradientAngle = 0;
    std::vector<std::pair<int32_t, uint32_t>> gradientStops, pendingStops;
    bool inGradient = false;

    // ---- images and patterns
    uint32_t currentImage = 0, currentPattern = 0;
    bool inImage = false, inPattern = false;
    std::map<uint32_t, ImageObject> images;
    std::map<uint32_t, PatternImage> patterns;
    std::map<uint64_t, PatternSource> patternSources;
    std::map<uint32_t, PatternBitmapDesc> monoBitmaps;
    uint32_t nextBitmapId = 1;
    // Pixels left to decode in this render (set from the file's size
    // unless the caller set it).
    uint64_t pixelBudget = UINT64_MAX;
    bool pixelBudgetSet = false;

    State() {
        line.SetMatrix(&m);
        path.SetMatrix(&m);
        polyFigure.SetMatrix(&m);
    }
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    void Put(std::string_view text);
    // Writes the body out once it fills a block (the root element first).
    // (styleOpen: the current style group's <g> is open.)
    void MaybeFlush(bool styleOpen) {
        if (body.size() >= blockBytes && !PieceWaits()) FlushBlock(styleOpen);
    }
    // Every piece parses the definitions again: past a piece's size, a
    // piece's body grows to theirs, so that they cost at most as much again
    // as drawing the whole document once.
    bool PieceWaits() const {
        return piece && defs.size() > kPieceBytes && body.size() < defs.size();
    }
    void FlushBlock(bool styleOpen);
    void PutPiece(bool styleOpen, bool last);
    std::string Root() const;
    std::string PageRect(const char *idAttr) const;

    // Built by appending: `prefix + std::string` inserts at the front, which GCC 12 at -O2
    // wrongly reports as an overlapping copy (-Wrestrict, GCC bug 105329).
    std::string NewId(const char *prefix) {
        std::string id(prefix);
        id += std::to_string(nextId++);
        return id;
    }

    // ---- frame helpers
    double FrameLeft() const { return haveHeader ? header.pictureFrame.left : 0; }
    double FrameTop() const { return haveHeader ? header.pictureFrame.top : 0; }
    double FrameWidth() const {
        const double w =
            haveHeader ? double(header.pictureFrame.right) - header.pictureFrame.left : 0;
        return w > 0 ? w : 1;
    }
    double FrameHeight() const {
        const double h =
            haveHeader ? double(header.pictureFrame.bottom) - header.pictureFrame.top : 0;
        return h > 0 ? h : 1;
    }

    // ---- groups
    void CloseGroup();

    void CloseClipGroups();

    // x, y, width and height of the area masks cover: the frame and as much
    // again on each side.
    void AppendMaskArea(std::string &s) const;

    // The big rectangle of masks, over that area.
    std::string BigRect(const char *fill) const;

    std::string MaskHead(const std::string &id) const;

    static std::string ClipPathElement(const ClipOp &op, const char *fill,
                                       const std::string &mask = {});

    // Combines the clip with the last path by a GAT_CLIP_PATH operation
    // (kClipOff: no clip).
    void ApplyClip(uint32_t op);
    // Opens the groups that apply the current clip.
    void OpenClipGroups();

    // Called before the next element is emitted (held images go first).
    std::function<void()> beforeEmit;
    void RunBeforeEmit() {
        if (beforeEmit) {
            const std::function<void()> f = std::move(beforeEmit);
            beforeEmit = nullptr;
            f();
        }
    }

    void Emit(Pieces open, Pieces close, std::string_view style);

    uint32_t paths = 0;
    void EmitPath(const std::string &d, const std::string &style) {
        if (d.empty()) return;
        Emit({"<path d=\"", d, "\""}, {"/>"}, style);
        ++paths;
    }

    // (The line is empty while it is drawn: what runs before the element,
    // held images, flushes the line again.)
    void FlushLine() {
        if (line.empty()) return;
        line.TakeInto(lineText);
        EmitPath(lineText, lineStyle);
    }

    // ---- raster operations
    enum class Rop { Copy, Skip };
    // Applies the raster operation to a colour and names the blend mode.
    Rop ApplyRop(uint32_t *color, const char **blend) const;

    // ---- pens
    // The thinnest line.  The reference device drew it one pixel wide, but
    // the frame's pixels are rarely the viewer's: a drawing whose window
    // maps many logical units onto one pixel was meant to be seen enlarged,
    // where a hairline stays thin against the drawing.  So a hairline is
    // one logical unit wide, kept between 0.4 and 1 pixel; the metric and
    // English map modes keep the pixel, as fine devices draw them.
    double Hairline() const;
    // The last hairline, for the bits of its matrix's determinant and its
    // thinnest line (NaN: none yet).
    mutable double hairline = 0, hairlineMin = NAN;
    mutable uint64_t hairlineDet = 0;
    double PenWidth() const;
    bool PenVisible() const { return pen.style != kPenNull && !gradientFill; }

    // stroke attributes of the pen (with `color` instead of the pen's when
    // given), without the blend mode.  Nearly every element is drawn with
    // the pen of the one before, or its background: the last two are kept,
    // with what they say.
    const std::string &StrokeAttrs(uint32_t color, bool dashed);
    struct StrokeKey {
        bool valid = false;
        uint32_t color = 0, penStyle = 0, geometry = 0;
        bool dashed = false;
        double width = 0, minStroke = 0;
        bool operator==(const StrokeKey &) const = default;
    };
    struct StrokeText {
        StrokeKey key;
        std::string text;
    };
    StrokeText strokeTexts[2];
    unsigned strokeNext = 0; // the one to replace
    // The attributes of the element being drawn, built here in turn.
    std::string drawStyle, drawUnder;
    bool PenDashed() const { return pen.style >= 1 && pen.style <= 4; }

    // ---- brushes
    // Brush patterns tile in pixels of the screen that shows the picture
    // (eight of them across a hatch), not in the finer pixels of a printer
    // the file may have been made for: the thinnest line's width.
    std::string PatternFrame() const;
    std::string HatchPattern(uint32_t hatch, uint32_t color);

    std::string ImagePattern(const std::string &key, const RgbaImage &img, bool opaque);
    // The PNG data URI of a picture (EncodePng, DataUri), from the memo of
    // small pictures when it was made before.
    std::string PngUri(const RgbaImage &img, bool opaque);

    std::string MonoPattern(uint32_t id, uint32_t fg);

    std::string BitmapPattern(uint32_t number);

    std::string Gradient(const EmfRect *box);

    // fill attributes of the brush; empty when nothing fills
    std::string FillAttrs(const EmfRect *box, uint32_t *solid, bool *isSolid);

    // ---- drawing one figure with the current pen and brush
    void Draw(const std::string &d, bool fillable, bool strokeable, const EmfRect *box = nullptr);

    // ---- current path
    bool InPath() const { return pathDepth > 0; }
    // The builder of a figure drawn on its own, emptied (its data's room
    // kept for the next one unless a rare huge figure took much).
    PathBuilder &Figure() {
        if (polyFigure.data().capacity() > (1u << 20))
            polyFigure.Take();
        else
            polyFigure.Clear();
        return polyFigure;
    }

    void Output(PathBuilder &fig, bool fillable, bool strokeable, const EmfRect *box = nullptr) {
        if (InPath()) {
            path.Append(fig);
            return;
        }
        Draw(fig.data(), fillable, strokeable, box);
    }

    // ---- shapes with a box
    EmfRect InsideFrame(EmfRect box) const;
};

} // namespace emfhost::svg
