// The SVG renderer: host calls in, one SVG document out.
//
// Drawing state follows the calls: the transform of the last GOP_TRANSFORM,
// the pen and brush of the last GAT_PEN and GAT_BRUSH, the colours, modes,
// clip and current position.  Figures drawn inside GOP_PATH_BEGIN ..
// GOP_PATH_END are collected into the current path, which GOP_PATH_DRAW
// strokes or fills and GAT_CLIP_PATH turns into the clip.
//
// Output: consecutive elements that share their presentation attributes are
// wrapped in one <g> carrying them; elements under one clip share one
// clipping group; pictures, patterns, gradients and clips live in <defs>.
#include "emfhost/svg_sink.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <strings.h>
#include <unordered_map>

namespace emfhost::svg {

namespace {

constexpr double kPi = 3.14159265358979323846;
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

// A temporary file nobody else can open: made unnamed in $TMPDIR (or
// /tmp), or where that file system cannot, named by mkostemp and unlinked
// at once.  -1 when neither works.
int OpenTemporary() {
    const char *dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = std::string(dir) + "/emfhost-svg-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

// "#rrggbb" of a COLORREF (red in the low byte).
void Hex(std::string &out, uint32_t colorref) {
    static const char kDigits[] = "0123456789abcdef";
    char buf[7] = {'#'};
    for (int i = 0; i < 3; ++i) {
        const uint32_t c = (colorref >> (8 * i)) & 0xFF;
        buf[1 + 2 * i] = kDigits[c >> 4];
        buf[2 + 2 * i] = kDigits[c & 0xF];
    }
    out.append(buf, sizeof buf);
}

std::string Hex(uint32_t colorref) {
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

// An element's text in pieces: `open` is "<tag attrs", `close` is "/>" or
// ">content</tag>"; the group's style goes between them when it stands alone.
using Pieces = std::initializer_list<std::string_view>;

} // namespace

struct SvgSink::State {
    // ---- output
    std::string defs, body;
    // With a spill file, the body beyond kSpillBytes waits there instead of
    // in memory (the head, which must come first, is known only at the end).
    static constexpr size_t kSpillBytes = 4 << 20;
    bool spillBody = false;
    int spillFd = -1;
    uint64_t spilled = 0; // bytes moved there
    uint32_t nextId = 1;
    // The current style group.  Its first element waits until a second one
    // shows whether the group needs a <g> of its own; later ones go
    // straight to the body.
    std::string groupStyle;
    uint32_t groupCount = 0;
    std::string firstOpen, firstClose;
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
    BrushAttr brush{BRUSH_NULL, kWhite, 0};
    bool gradientFill = false; // the 16-byte brush of a gradient fill is current
    uint32_t fillMode = kFillAlternate;
    uint32_t rop2 = R2_COPYPEN;
    uint32_t textColor = 0, bkColor = kWhite, bkMode = kBkOpaque;
    Point brushOrigin{};
    Point cp{}; // current position, logical

    // ---- pending stroke run of consecutive line-tos
    PathBuilder line{nullptr};
    std::string lineStyle;

    // ---- poly figure being received
    bool inPoly = false;
    uint32_t polyKind = 0;
    std::vector<Point> polyPoints;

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
    bool haveTextAlign = false;
    uint32_t rotatedAlign = 0; // the alignment a rotated frame implies
    bool inText = false;
    std::vector<Glyph> glyphs;
    // Kept between runs so that text costs no allocation per run.
    std::vector<double> glyphXs;
    std::string textChars, textOpen, textStyle;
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

    State() {
        line.SetMatrix(&m);
        path.SetMatrix(&m);
    }
    ~State() {
        if (spillFd >= 0) close(spillFd);
    }
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    // Moves the body to the spill file once it is large enough.  When the
    // file cannot be made or fills up, the rest simply stays in memory.
    void MaybeSpill() {
        if (!spillBody || body.size() < kSpillBytes) return;
        if (spillFd < 0 && (spillFd = OpenTemporary()) < 0) {
            spillBody = false;
            return;
        }
        size_t done = 0;
        while (done < body.size()) {
            const ssize_t n = write(spillFd, body.data() + done, body.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        if (done == 0) {
            spillBody = false;
            return;
        }
        spilled += done;
        if (done < body.size()) spillBody = false; // no more room there
        body.erase(0, done);
    }

    std::string NewId(const char *prefix) { return prefix + std::to_string(nextId++); }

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
    void CloseGroup() {
        if (groupCount == 0) return;
        if (groupCount == 1) {
            body += firstOpen;
            if (!groupStyle.empty()) {
                body += ' ';
                body += groupStyle;
            }
            body += firstClose;
        } else if (!groupStyle.empty()) {
            body += "</g>";
        }
        body += '\n';
        groupCount = 0;
        MaybeSpill();
    }

    void CloseClipGroups() {
        CloseGroup();
        for (; clipGroups > 0; --clipGroups)
            body += "</g>";
        // (A body emptied into the spill file ended a line: the group just
        // closed, or one still open, wrote after it.)
        if (!body.empty() && body.back() != '\n') body += '\n';
    }

    // x, y, width and height of the area masks cover: the frame and as much
    // again on each side.
    void AppendMaskArea(std::string &s) const {
        s += " x=\"";
        AppendNumber(s, FrameLeft() - FrameWidth());
        s += "\" y=\"";
        AppendNumber(s, FrameTop() - FrameHeight());
        s += "\" width=\"";
        AppendNumber(s, 3 * FrameWidth());
        s += "\" height=\"";
        AppendNumber(s, 3 * FrameHeight());
        s += '"';
    }

    // The big rectangle of masks, over that area.
    std::string BigRect(const char *fill) const {
        std::string s = "<rect";
        AppendMaskArea(s);
        s += " fill=\"";
        s += fill;
        s += "\"/>";
        return s;
    }

    std::string MaskHead(const std::string &id) const {
        std::string s = "<mask id=\"" + id + "\" maskUnits=\"userSpaceOnUse\"";
        AppendMaskArea(s);
        s += '>';
        return s;
    }

    static std::string ClipPathElement(const ClipOp &op, const char *fill,
                                       const std::string &mask = {}) {
        std::string s = "<path d=\"" + op.d() + "\" fill=\"" + fill + '"';
        if (!op.evenOdd) s += " fill-rule=\"nonzero\"";
        if (!mask.empty()) s += " mask=\"url(#" + mask + ")\"";
        return s + "/>";
    }

    // Opens the groups that apply the current clip.
    void OpenClipGroups() {
        if (clip.empty()) return;
        bool onlyIntersections = true;
        for (size_t i = 0; i < clip.size(); ++i) {
            const uint32_t op = clip[i].op;
            if (i == 0 ? op != CLIP_PATH_COPY : op != CLIP_PATH_AND) onlyIntersections = false;
        }
        if (onlyIntersections) {
            for (ClipOp &op : clip) {
                if (op.clipId.empty()) {
                    op.clipId = NewId("c");
                    defs += "<clipPath id=\"" + op.clipId +
                            "\" clipPathUnits=\"userSpaceOnUse\"><path d=\"" + op.d() + '"';
                    if (!op.evenOdd) defs += " clip-rule=\"nonzero\"";
                    defs += "/></clipPath>\n";
                }
                body += "<g clip-path=\"url(#" + op.clipId + ")\">";
                ++clipGroups;
            }
            return;
        }
        // Combinations other than intersection: a chain of luminance masks,
        // each made from the one before.
        std::string prev;
        for (size_t i = 0; i < clip.size(); ++i) {
            ClipOp &op = clip[i];
            if (!op.maskId.empty()) {
                prev = op.maskId;
                continue;
            }
            const std::string id = NewId("m");
            std::string m = MaskHead(id);
            if (i == 0 || op.op == CLIP_PATH_COPY) {
                m += op.d().empty() ? BigRect("#fff") : ClipPathElement(op, "#fff");
            } else if (op.op == CLIP_PATH_AND) {
                m += ClipPathElement(op, "#fff", prev);
            } else if (op.op == CLIP_PATH_OR) {
                m += BigRect("#fff").insert(5, " mask=\"url(#" + prev + ")\"");
                m += ClipPathElement(op, "#fff");
            } else if (op.op == CLIP_PATH_DIFF) {
                m += BigRect("#fff").insert(5, " mask=\"url(#" + prev + ")\"");
                m += ClipPathElement(op, "#000");
            } else { // exclusive or: the path flips what the clip had
                const std::string inv = NewId("m");
                defs += MaskHead(inv) + BigRect("#fff") +
                        BigRect("#000").insert(5, " mask=\"url(#" + prev + ")\"") + "</mask>\n";
                m += BigRect("#fff").insert(5, " mask=\"url(#" + prev + ")\"");
                m += ClipPathElement(op, "#000", prev);
                m += ClipPathElement(op, "#fff", inv);
            }
            m += "</mask>\n";
            defs += m;
            op.maskId = id;
            prev = id;
        }
        body += "<g mask=\"url(#" + prev + ")\">";
        ++clipGroups;
    }

    // Called before the next element is emitted (held images go first).
    std::function<void()> beforeEmit;
    void RunBeforeEmit() {
        if (beforeEmit) {
            const std::function<void()> f = std::move(beforeEmit);
            beforeEmit = nullptr;
            f();
        }
    }

    void Emit(Pieces open, Pieces close, std::string_view style) {
        RunBeforeEmit();
        if (openClipVersion != clipVersion) {
            CloseClipGroups();
            OpenClipGroups();
            openClipVersion = clipVersion;
        }
        if (style != groupStyle) {
            CloseGroup();
            groupStyle = style;
        }
        if (groupCount == 0) {
            firstOpen.clear();
            firstClose.clear();
            for (std::string_view p : open)
                firstOpen += p;
            for (std::string_view p : close)
                firstClose += p;
        } else {
            if (groupCount == 1) {
                if (!groupStyle.empty()) {
                    body += "<g ";
                    body += groupStyle;
                    body += '>';
                }
                body += firstOpen;
                body += firstClose;
            }
            for (std::string_view p : open)
                body += p;
            for (std::string_view p : close)
                body += p;
            MaybeSpill();
        }
        ++groupCount;
    }

    uint32_t paths = 0;
    void EmitPath(const std::string &d, const std::string &style) {
        if (d.empty()) return;
        Emit({"<path d=\"", d, "\""}, {"/>"}, style);
        ++paths;
    }

    void FlushLine() {
        if (line.empty()) return;
        const std::string d = line.Take();
        EmitPath(d, lineStyle);
    }

    // ---- raster operations
    enum class Rop { Copy, Skip };
    // Applies the raster operation to a colour and names the blend mode.
    Rop ApplyRop(uint32_t *color, const char **blend) const {
        *blend = nullptr;
        switch (rop2) {
        case kR2Black: *color = 0; break;
        case kR2White: *color = kWhite; break;
        case kR2NotCopyPen: *color = ~*color & kWhite; break;
        case kR2Not:
            *color = kWhite;
            *blend = "difference";
            break;
        // What viewers of these files show: a difference would make the
        // lines vanish on white.
        case kR2XorPen:
        case kR2NotXorPen: break;
        case kR2MaskPen: *blend = "multiply"; break;
        case kR2MergePen: *blend = "screen"; break;
        case kR2Nop: return Rop::Skip;
        default: break;
        }
        return Rop::Copy;
    }

    // ---- pens
    // The thinnest line.  The reference device drew it one pixel wide, but
    // the frame's pixels are rarely the viewer's: a drawing whose window
    // maps many logical units onto one pixel was meant to be seen enlarged,
    // where a hairline stays thin against the drawing.  So a hairline is
    // one logical unit wide, kept between 0.4 and 1 pixel; the metric and
    // English map modes keep the pixel, as fine devices draw them.
    double Hairline() const {
        if (fixedRatio) return minStroke;
        const double unit = std::sqrt(std::fabs(m.Determinant()));
        return minStroke * std::clamp(std::isfinite(unit) ? unit : 1.0, 0.4, 1.0);
    }
    double PenWidth() const {
        double w = std::fabs(double(pen.widthX));
        if (fixedRatio) w *= res.x;
        const double thinnest = Hairline();
        return w < thinnest ? thinnest : w;
    }
    bool PenVisible() const { return pen.style != kPenNull && !gradientFill; }

    // stroke attributes of the pen (with `color` instead of the pen's when
    // given), without the blend mode
    std::string StrokeAttrs(uint32_t color, bool dashed) const {
        std::string s = "stroke=\"";
        Hex(s, color);
        s += '"';
        const double w = PenWidth();
        if (w != 1) {
            s += " stroke-width=\"";
            AppendNumber(s, w);
            s += '"';
        }
        if (dashed) {
            // Thin pens dash in pixels, wide ones in widths.
            static const double kThin[][6] = {
                {18, 6, 0, 0, 0, 0}, {3, 3, 0, 0, 0, 0}, {9, 6, 3, 6, 0, 0}, {9, 3, 3, 3, 3, 3}};
            static const double kWide[][6] = {
                {3, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {3, 1, 1, 1, 0, 0}, {3, 1, 1, 1, 1, 1}};
            static const int kCount[] = {2, 2, 4, 6};
            const int k = int(pen.style) - 1;
            const bool wide = w > minStroke;
            s += " stroke-dasharray=\"";
            for (int i = 0; i < kCount[k]; ++i) {
                if (i) s += ' ';
                AppendNumber(s, wide ? kWide[k][i] * w : kThin[k][i] * minStroke);
            }
            s += '"';
            s += " stroke-linecap=\"butt\"";
        }
        return s;
    }
    bool PenDashed() const { return pen.style >= 1 && pen.style <= 4; }

    // ---- brushes
    // Brush patterns tile in pixels of the screen that shows the picture
    // (eight of them across a hatch), not in the finer pixels of a printer
    // the file may have been made for: the thinnest line's width.
    std::string PatternFrame() const {
        const double k = minStroke;
        std::string f =
            " x=\"" + Number(brushOrigin.x / k) + "\" y=\"" + Number(brushOrigin.y / k) + '"';
        if (k != 1) f += " patternTransform=\"scale(" + Number(k) + ")\"";
        return f;
    }
    std::string HatchPattern(uint32_t hatch, uint32_t color) {
        const bool opaque = bkMode == kBkOpaque;
        std::string key = "h";
        key += std::to_string(hatch);
        key += Hex(color);
        key += opaque ? Hex(bkColor) : std::string("-");
        key += Number(brushOrigin.x);
        key += ',';
        key += Number(brushOrigin.y);
        auto it = patternIds.find(key);
        if (it != patternIds.end()) return it->second;
        const std::string id = NewId("h");
        std::string p = "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\"" +
                        PatternFrame() + " width=\"8\" height=\"8\">";
        if (opaque) p += "<rect width=\"8\" height=\"8\" fill=\"" + Hex(bkColor) + "\"/>";
        const std::string c = Hex(color);
        auto rect = [&](const char *xywh) {
            p += std::string("<rect ") + xywh + " fill=\"" + c + "\"/>";
        };
        auto diag = [&](bool down) {
            p += std::string("<path d=\"") +
                 (down ? "M-1 -1L9 9M-1 7L1 9M7 -1L9 1" : "M-1 9L9 -1M-1 1L1 -1M7 9L9 7") +
                 "\" stroke=\"" + c + "\" stroke-linecap=\"square\"/>";
        };
        switch (hatch) {
        case 0: rect("y=\"4\" width=\"8\" height=\"1\""); break;
        case 1: rect("x=\"4\" width=\"1\" height=\"8\""); break;
        case 2: diag(true); break;
        case 3: diag(false); break;
        case 4:
            rect("y=\"4\" width=\"8\" height=\"1\"");
            rect("x=\"4\" width=\"1\" height=\"8\"");
            break;
        default:
            diag(true);
            diag(false);
            break;
        }
        p += "</pattern>\n";
        defs += p;
        patternIds.emplace(key, id);
        return id;
    }

    std::string ImagePattern(const std::string &key, const RgbaImage &img, bool opaque) {
        auto it = patternIds.find(key);
        if (it != patternIds.end()) return it->second;
        const std::string id = NewId("p");
        const std::vector<uint8_t> png = EncodePng(img, opaque);
        defs += "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\"" + PatternFrame() +
                " width=\"" + std::to_string(img.width) + "\" height=\"" +
                std::to_string(img.height) + "\"><image width=\"" + std::to_string(img.width) +
                "\" height=\"" + std::to_string(img.height) +
                "\" image-rendering=\"optimizeSpeed\" preserveAspectRatio=\"none\" xlink:href=\"" +
                DataUri("image/png", png) + "\"/></pattern>\n";
        patternIds.emplace(key, id);
        return id;
    }

    std::string MonoPattern(uint32_t id, uint32_t fg) {
        auto it = monoBitmaps.find(id);
        if (it == monoBitmaps.end()) return {};
        const PatternBitmapDesc &d = it->second;
        const std::string key = "mono" + std::to_string(id) + Hex(fg) + Hex(bkColor) +
                                Number(brushOrigin.x) + ',' + Number(brushOrigin.y);
        RgbaImage img;
        img.width = img.height = 8;
        img.pixels.resize(8 * 8 * 4);
        for (uint32_t y = 0; y < 8; ++y) {
            const uint32_t bits = d.rows[y] & 0xFF; // the row's first byte: 8 pixels
            for (uint32_t x = 0; x < 8; ++x) {
                // A clear bit shows the foreground, a set bit the background.
                const uint32_t c = (bits >> (7 - x)) & 1 ? bkColor : fg;
                uint8_t *px = img.Row(y) + 4 * x;
                px[0] = uint8_t(c), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c >> 16), px[3] = 255;
            }
        }
        return ImagePattern(key, img, true);
    }

    std::string BitmapPattern(uint32_t number) {
        auto it = patterns.find(number);
        if (it == patterns.end() || !it->second.ok) return {};
        auto src = patternSources.find(it->second.source);
        if (src == patternSources.end() || !src->second.ok) return {};
        PatternSource &ps = src->second;
        const std::string key = "bmp" + std::to_string(it->second.source) + '@' +
                                Number(brushOrigin.x) + ',' + Number(brushOrigin.y);
        auto known = patternIds.find(key);
        if (known != patternIds.end()) return known->second;
        const std::string w = std::to_string(ps.width), h = std::to_string(ps.height);
        if (ps.defId.empty()) {
            ps.defId = NewId("i");
            defs += "<image id=\"" + ps.defId + "\" width=\"" + w + "\" height=\"" + h +
                    "\" image-rendering=\"optimizeSpeed\" preserveAspectRatio=\"none\" "
                    "xlink:href=\"" +
                    ps.uri + "\"/>\n";
            std::string().swap(ps.uri);
        }
        const std::string id = NewId("p");
        defs += "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\"" + PatternFrame() +
                " width=\"" + w + "\" height=\"" + h + "\"><use xlink:href=\"#" + ps.defId +
                "\"/></pattern>\n";
        patternIds.emplace(key, id);
        return id;
    }

    std::string Gradient(const EmfRect *box) {
        if (box == nullptr || gradientStops.empty()) return {};
        const double l = box->left, t = box->top, r = box->right, b = box->bottom;
        Point p0, p1;
        const int32_t angle = ((gradientAngle % 360) + 360) % 360;
        if (angle == GRADIENT_ANGLE_RECT_H) {
            p0 = m.Apply(l, (t + b) / 2), p1 = m.Apply(r, (t + b) / 2);
        } else if (angle == GRADIENT_ANGLE_RECT_V) {
            p0 = m.Apply((l + r) / 2, t), p1 = m.Apply((l + r) / 2, b);
        } else {
            // The first colour lies on the side the angle points to (y down).
            const double a = angle * kPi / 180, cx = (l + r) / 2, cy = (t + b) / 2;
            const double hx = std::fabs(r - l) / 2 * std::cos(a),
                         hy = std::fabs(b - t) / 2 * std::sin(a);
            p0 = m.Apply(cx + hx, cy + hy), p1 = m.Apply(cx - hx, cy - hy);
        }
        const std::string id = NewId("g");
        std::string g = "<linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"" +
                        Number(p0.x) + "\" y1=\"" + Number(p0.y) + "\" x2=\"" + Number(p1.x) +
                        "\" y2=\"" + Number(p1.y) + "\">";
        for (const auto &[pos, color] : gradientStops) {
            const int32_t pc = std::clamp(pos, 0, 100);
            g += "<stop offset=\"" + std::to_string(pc) + "%\" stop-color=\"" + Hex(color) + "\"/>";
        }
        g += "</linearGradient>\n";
        defs += g;
        return id;
    }

    // fill attributes of the brush; empty when nothing fills
    std::string FillAttrs(const EmfRect *box, uint32_t *solid, bool *isSolid) {
        *isSolid = false;
        std::string id;
        switch (brush.style) {
        case BRUSH_NULL: return {};
        case BRUSH_SOLID:
            *solid = brush.color;
            *isSolid = true;
            return "fill";
        case BRUSH_HATCHED: id = HatchPattern(brush.hatchOrId, brush.color); break;
        case BRUSH_MONO_PATTERN: id = MonoPattern(brush.hatchOrId, brush.color); break;
        case BRUSH_BITMAP_PATTERN: id = BitmapPattern(brush.hatchOrId); break;
        case BRUSH_GRADIENT: id = Gradient(box); break;
        default: break;
        }
        if (id.empty()) {
            // A pattern that cannot be shown: its colour stands in for it.
            *solid = brush.color;
            *isSolid = true;
            return "fill";
        }
        return "fill=\"url(#" + id + ")\"";
    }

    // ---- drawing one figure with the current pen and brush
    void Draw(const std::string &d, bool fillable, bool strokeable, const EmfRect *box = nullptr) {
        if (d.empty()) return;
        FlushLine();
        uint32_t fillColor = 0;
        bool solidFill = false;
        std::string fill = fillable ? FillAttrs(box, &fillColor, &solidFill) : std::string();
        const bool stroke = strokeable && PenVisible();
        if (fill.empty() && !stroke) return;
        const char *blendFill = nullptr, *blendStroke = nullptr;
        uint32_t strokeColor = pen.color;
        if (ApplyRop(&strokeColor, &blendStroke) == Rop::Skip) return;
        if (solidFill) {
            ApplyRop(&fillColor, &blendFill);
            fill = "fill=\"" + Hex(fillColor) + '"';
        } else if (!fill.empty()) {
            ApplyRop(&fillColor, &blendFill);
        }
        const char *blend = stroke ? blendStroke : blendFill;
        std::string style = fill;
        if (!fillMode || fillMode == kFillAlternate) {
        } else if (!fill.empty()) {
            style += " fill-rule=\"nonzero\"";
        }
        if (stroke) {
            if (PenDashed() && bkMode == kBkOpaque) {
                // The gaps of a styled line show the background colour.
                std::string under = fill;
                if (!under.empty()) under += ' ';
                under += StrokeAttrs(bkColor, false);
                EmitPath(d, under);
                fill.clear();
                style.clear();
            }
            if (!style.empty()) style += ' ';
            style += StrokeAttrs(strokeColor, PenDashed());
        }
        if (blend != nullptr) {
            style += std::string(" style=\"mix-blend-mode:") + blend + '"';
            usedBlend = true;
        }
        EmitPath(d, style);
    }

    // ---- current path
    bool InPath() const { return pathDepth > 0; }
    // The builder that figures go to: the open path, or a fresh one.
    PathBuilder Fresh() const { return PathBuilder(&m); }

    void Output(PathBuilder &fig, bool fillable, bool strokeable, const EmfRect *box = nullptr) {
        if (InPath()) {
            path.Append(fig);
            return;
        }
        Draw(fig.Take(), fillable, strokeable, box);
    }

    // ---- shapes with a box
    EmfRect InsideFrame(EmfRect box) const {
        if (pen.style != kPenInsideFrame || m.b != 0 || m.c != 0 || m.a == 0 || m.d == 0)
            return box;
        const double w = PenWidth() / 2;
        const int32_t ix = int32_t(std::lround(w / std::fabs(m.a)));
        const int32_t iy = int32_t(std::lround(w / std::fabs(m.d)));
        auto shrink = [](int32_t &lo, int32_t &hi, int32_t by) {
            const int32_t s = lo <= hi ? 1 : -1;
            if (int64_t(hi) - lo > 2 * int64_t(by) * s || int64_t(lo) - hi > 2 * int64_t(by)) {
                lo += s * by;
                hi -= s * by;
            }
        };
        shrink(box.left, box.right, ix);
        shrink(box.top, box.bottom, iy);
        return box;
    }
};

SvgSink::SvgSink() : s_(std::make_unique<State>()) {}
SvgSink::~SvgSink() = default;

// ---- drawing commands ----------------------------------------------------

// One handler per command, found by its code; `draws` counts the command
// among those that draw.
struct SvgSink::Command {
    SvgSink &sink;
    State &s;
    uint32_t code, size;
    const void *payload;
    bool has(uint32_t n) const { return payload != nullptr && size >= n; }

    struct Entry {
        uint32_t code;
        void (*run)(Command &);
        bool draws;
    };
    static const Entry kTable[]; // sorted by code: Find searches it
    static const Entry *Find(uint32_t code);

    static void StockPen(Command &c);
    static void Transform(Command &c);
    static void PolyBegin(Command &c);
    static void PolyPoints(Command &c);
    static void PolyEnd(Command &c);
    static void MoveTo(Command &c);
    static void LineTo(Command &c);
    static void Rectangle(Command &c);
    static void RoundRect(Command &c);
    static void Ellipse(Command &c);
    static void Arc(Command &c);
    static void AngleArc(Command &c);
    static void Line(Command &c);
    static void Pixel(Command &c);
    static void FloodFill(Command &c);
    static void PathBegin(Command &c);
    static void PathEnd(Command &c);
    static void CloseFigure(Command &c);
    static void PathDraw(Command &c);
    static void TextOrigin(Command &c);
    static void RotationBegin(Command &c);
    static void RotationEnd(Command &c);
    static void TextBegin(Command &c);
    static void TextEnd(Command &c);
};

void SvgSink::Command::StockPen(Command &c) {
    // a stock pen, sent as a command
    c.sink.EmitGraphicAttr(GAT_PEN, c.size, c.payload);
}

void SvgSink::Command::Transform(Command &c) {
    State &s = c.s;
    s.FlushLine();
    TransformFromPayload(c.payload, c.size, s.res, &s.m, &s.fixedRatio);
    s.worldScaleY = 0;
    if (c.has(TRANSFORM_PAYLOAD_SIZE(1))) {
        const auto t = Load<TransformBlock>(static_cast<const uint8_t *>(c.payload) + 4);
        const uint32_t count = Load<uint32_t>(c.payload);
        if (count == 2 || (count == 1 && t.flags == TRANSFORM_ALL)) s.worldScaleY = t.scaleY;
    }
}

void SvgSink::Command::PolyBegin(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(PolyBeginPayload))) return;
    const auto pb = Load<PolyBeginPayload>(c.payload);
    s.inPoly = true;
    s.polyKind = pb.kind;
    s.polyPoints.clear();
    s.polyPoints.reserve(std::min<uint32_t>(pb.count, 1u << 16));
}

void SvgSink::Command::PolyPoints(Command &c) {
    State &s = c.s;
    if (!s.inPoly || c.payload == nullptr) return;
    const auto *p = static_cast<const uint8_t *>(c.payload);
    for (uint32_t off = 0; off + sizeof(EmfPoint) <= c.size; off += sizeof(EmfPoint)) {
        const auto pt = Load<EmfPoint>(p + off);
        s.polyPoints.push_back({double(pt.x), double(pt.y)});
    }
}

void SvgSink::Command::PolyEnd(Command &c) {
    State &s = c.s;
    if (!s.inPoly) return;
    s.inPoly = false;
    const std::vector<Point> &pts = s.polyPoints;
    PathBuilder fig = s.Fresh();
    PathBuilder &b = s.InPath() ? s.path : fig;
    const uint32_t kind = s.polyKind;
    if (kind != POLY_KIND_POLYLINE) s.pathOnlyPolylines = false;
    const bool to = kind == POLY_KIND_POLYLINE_TO || kind == POLY_KIND_BEZIER_TO;
    size_t i = 0;
    if (to) {
        if (pts.empty()) return;
        if (!b.hasCurrent() || !s.InPath()) b.MoveTo(s.cp.x, s.cp.y);
    } else {
        if (pts.empty()) return;
        b.MoveTo(pts[0].x, pts[0].y);
        i = 1;
    }
    if (kind == POLY_KIND_BEZIER || kind == POLY_KIND_BEZIER_TO) {
        for (; i + 2 < pts.size(); i += 3)
            b.CubicTo(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
    } else {
        for (; i < pts.size(); ++i)
            b.LineTo(pts[i].x, pts[i].y);
    }
    if (kind == POLY_KIND_POLYGON) b.Close();
    if (to) s.cp = pts.back();
    if (!s.InPath()) s.Draw(fig.Take(), kind == POLY_KIND_POLYGON, true);
}

void SvgSink::Command::MoveTo(Command &c) {
    State &s = c.s;
    if (!c.has(8)) return;
    const auto p = Load<EmfPoint>(c.payload);
    s.cp = {double(p.x), double(p.y)};
    if (s.InPath()) {
        s.pathOnlyPolylines = false;
        s.path.MoveTo(p.x, p.y);
    }
}

void SvgSink::Command::LineTo(Command &c) {
    State &s = c.s;
    if (!c.has(8)) return;
    const auto p = Load<EmfPoint>(c.payload);
    const Point from = s.cp;
    s.cp = {double(p.x), double(p.y)};
    if (s.InPath()) {
        s.pathOnlyPolylines = false;
        if (!s.path.hasCurrent()) s.path.MoveTo(from.x, from.y);
        s.path.LineTo(p.x, p.y);
        return;
    }
    if (!s.PenVisible()) return;
    uint32_t color = s.pen.color;
    const char *blend = nullptr;
    if (s.ApplyRop(&color, &blend) == State::Rop::Skip) return;
    if (blend != nullptr || (s.PenDashed() && s.bkMode == kBkOpaque)) {
        PathBuilder seg = s.Fresh();
        seg.MoveTo(from.x, from.y);
        seg.LineTo(p.x, p.y);
        s.Draw(seg.Take(), false, true);
        return;
    }
    // Consecutive line-tos with one pen become one polyline.
    const std::string style = s.StrokeAttrs(color, s.PenDashed());
    const Point last = s.line.current();
    if (s.line.empty() || style != s.lineStyle || last.x != from.x || last.y != from.y) {
        s.FlushLine();
        s.lineStyle = style;
        s.line.MoveTo(from.x, from.y);
    }
    s.line.LineTo(p.x, p.y);
}

void SvgSink::Command::Rectangle(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(EmfRect))) return;
    const EmfRect box = s.InsideFrame(Load<EmfRect>(c.payload));
    if (s.InPath()) s.pathOnlyPolylines = false;
    PathBuilder fig = s.Fresh();
    AddRectangle(s.InPath() ? s.path : fig, box.left, box.top, box.right, box.bottom);
    if (!s.InPath()) s.Draw(fig.Take(), true, true, &box);
}

void SvgSink::Command::RoundRect(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(RoundRectPayload))) return;
    const auto rr = Load<RoundRectPayload>(c.payload);
    const EmfRect box = s.InsideFrame(rr.box);
    PathBuilder fig = s.Fresh();
    AddRoundRect(fig, box.left, box.top, box.right, box.bottom, rr.cornerWidth, rr.cornerHeight);
    s.pathOnlyPolylines = false;
    s.Output(fig, true, true);
}

void SvgSink::Command::Ellipse(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(EmfRect))) return;
    const EmfRect box = s.InsideFrame(Load<EmfRect>(c.payload));
    PathBuilder fig = s.Fresh();
    AddEllipse(fig, box.left, box.top, box.right, box.bottom);
    s.pathOnlyPolylines = false;
    s.Output(fig, true, true);
}

void SvgSink::Command::Arc(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(ArcPayload))) return;
    const auto arc = Load<ArcPayload>(c.payload);
    const EmfRect box = s.InsideFrame(arc.box);
    const int32_t xs = arc.start.x, ys = arc.start.y, xe = arc.end.x, ye = arc.end.y;
    const ArcShape shape = c.code == GOP_CHORD ? ArcShape::Chord
                           : c.code == GOP_PIE ? ArcShape::Pie
                                               : ArcShape::Arc;
    // Chords and pies carry no direction of their own: they follow the
    // default counter-clockwise one.
    const bool clockwise = c.code == GOP_ARC_CLOCKWISE;
    s.pathOnlyPolylines = false;
    if (s.InPath()) {
        AddBoxArc(s.path, box, xs, ys, xe, ye, clockwise, shape,
                  shape == ArcShape::Arc && s.path.hasCurrent());
        return;
    }
    PathBuilder fig = s.Fresh();
    AddBoxArc(fig, box, xs, ys, xe, ye, clockwise, shape, false);
    s.Draw(fig.Take(), shape != ArcShape::Arc, true);
}

void SvgSink::Command::AngleArc(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(AngleArcPayload))) return;
    const auto aa = Load<AngleArcPayload>(c.payload);
    const EmfRect box = aa.box;
    const int32_t a0 = aa.startAngle, a1 = aa.endAngle;
    const bool clockwise = c.code == GOP_ANGLE_ARC_CLOCKWISE;
    s.pathOnlyPolylines = false;
    if (s.InPath()) {
        AddAngleArc(s.path, box, a0, a1, clockwise, s.path.hasCurrent());
        return;
    }
    PathBuilder fig = s.Fresh();
    AddAngleArc(fig, box, a0, a1, clockwise, false);
    s.Draw(fig.Take(), false, true);
}

void SvgSink::Command::Line(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(LinePayload))) return;
    const auto l = Load<LinePayload>(c.payload);
    PathBuilder fig = s.Fresh();
    fig.MoveTo(l.x1, l.y1);
    fig.LineTo(l.x2, l.y2);
    s.pathOnlyPolylines = false;
    s.Output(fig, false, true);
}

void SvgSink::Command::Pixel(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(PixelPayload))) return;
    const auto px = Load<PixelPayload>(c.payload);
    const Point q = s.m.Apply(px.x, px.y);
    s.FlushLine();
    std::string open = "<rect x=\"";
    AppendNumber(open, std::floor(q.x));
    open += "\" y=\"";
    AppendNumber(open, std::floor(q.y));
    open += "\" width=\"1\" height=\"1\"";
    std::string fill = "fill=\"";
    Hex(fill, px.color);
    fill += '"';
    s.Emit({open}, {"/>"}, fill);
    c.sink.stats_.elements++;
}

void SvgSink::Command::FloodFill(Command &c) {
    c.sink.stats_.floodFills++;
    return;
}

void SvgSink::Command::PathBegin(Command &c) {
    State &s = c.s;
    s.FlushLine();
    if (s.pathDepth++ == 0) {
        s.path.Take();
        s.savedLastPath = s.lastPath;
        s.breakSincePathBegin = false;
        s.pathOnlyPolylines = true;
    }
}

void SvgSink::Command::PathEnd(Command &c) {
    State &s = c.s;
    if (s.pathDepth == 0) return;
    if (--s.pathDepth == 0) {
        s.lastPath = std::make_shared<const std::string>(s.path.Take());
    }
}

void SvgSink::Command::CloseFigure(Command &c) {
    State &s = c.s;
    if (s.InPath()) s.path.Close();
}

void SvgSink::Command::PathDraw(Command &c) {
    State &s = c.s;
    // A figure list inside a path adds to it.
    if (!c.has(sizeof(PathDrawPayload)) || s.InPath()) return;
    const uint32_t mode = Load<PathDrawPayload>(c.payload).mode;
    std::string d = s.lastPath != nullptr ? *s.lastPath : std::string();
    bool fill = (mode & PATH_DRAW_FILL) != 0, stroke = (mode & PATH_DRAW_STROKE) != 0;
    if (!s.breakSincePathBegin) {
        // A figure list drawn by one record: polyline lists are lines,
        // and the list's own path is no path of the file's.
        if (s.pathOnlyPolylines) {
            fill = false;
            // Every " Z" out, in one pass (one erase each was quadratic
            // in a list of many figures).
            size_t to = 0;
            for (size_t from = 0; from < d.size();) {
                if (d[from] == ' ' && from + 1 < d.size() && d[from + 1] == 'Z') {
                    from += 2;
                    continue;
                }
                d[to++] = d[from++];
            }
            d.resize(to);
        }
        s.lastPath = s.savedLastPath;
    }
    s.Draw(d, fill, stroke);
}

void SvgSink::Command::TextOrigin(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(TextOriginPayload))) return;
    const auto to = Load<TextOriginPayload>(c.payload);
    s.rotated = false;
    s.textAngle = 0;
    s.textOrigin = {double(to.x), double(to.y)};
    s.textAlign = to.alignment;
    s.haveTextAlign = true;
    // Text that updates the current position starts at the current
    // position; the record's own reference point does not count.  The
    // origin the module sends then holds the sum of the two.
    if (to.alignment & TA_UPDATECP) s.textOrigin = s.cp;
}

void SvgSink::Command::RotationBegin(Command &c) {
    State &s = c.s;
    if (!c.has(sizeof(RotationBeginPayload))) return;
    const auto rb = Load<RotationBeginPayload>(c.payload);
    s.rotated = true;
    s.textAngle = -double(rb.angle); // the font's orientation
    s.textOrigin = {double(rb.origin.x), double(rb.origin.y)};
    // The frame carries no alignment.  The alignment is state the file
    // rarely changes between runs, so the last one an unrotated run
    // brought stands for it; before any, the text sits in the frame,
    // which lies above its origin (EXTTEXTOUT) or below it (POLYTEXTOUT).
    if (s.haveTextAlign)
        s.rotatedAlign = s.textAlign & ~uint32_t(TA_UPDATECP);
    else
        s.rotatedAlign =
            rb.origin.y == rb.frame.bottom && rb.frame.top != rb.frame.bottom ? TA_BOTTOM : 0;
}

void SvgSink::Command::RotationEnd(Command &c) {
    State &s = c.s;
    s.rotated = false;
    s.textAngle = 0;
}

void SvgSink::Command::TextBegin(Command &c) {
    State &s = c.s;
    s.inText = true;
    s.glyphs.clear();
    s.face.clear();
    s.decoder.SetFace({});
}

void SvgSink::Command::TextEnd(Command &c) {
    State &s = c.s;
    if (!s.inText) return;
    s.inText = false;
    if (uint32_t c = s.decoder.Flush()) s.glyphs.push_back({c});
    c.sink.DrawText();
}

const SvgSink::Command::Entry SvgSink::Command::kTable[] = {
    {GOP_STOCK_PEN, StockPen, false},
    {GOP_TRANSFORM, Transform, false},
    {GOP_ARC, Arc, true},
    {GOP_CHORD, Arc, true},
    {GOP_ELLIPSE, Ellipse, true},
    {GOP_FLOOD_FILL, FloodFill, false},
    {GOP_LINE, Line, true},
    {GOP_PIE, Arc, true},
    {GOP_POLY_BEGIN, PolyBegin, false},
    {GOP_POLY_END, PolyEnd, true},
    {GOP_RECTANGLE, Rectangle, true},
    {GOP_PATH_BEGIN, PathBegin, false},
    {GOP_PATH_END, PathEnd, false},
    {GOP_CLOSE_FIGURE, CloseFigure, false},
    {GOP_PATH_DRAW, PathDraw, false},
    {GOP_ROUND_RECT, RoundRect, true},
    {GOP_PIXEL, Pixel, true},
    {GOP_TEXT_ORIGIN, TextOrigin, false},
    {GOP_POLY_POINTS, PolyPoints, false},
    {GOP_ANGLE_ARC, AngleArc, true},
    {GOP_MOVE_TO, MoveTo, false},
    {GOP_LINE_TO, LineTo, true},
    {GOP_ARC_CLOCKWISE, Arc, true},
    {GOP_ANGLE_ARC_CLOCKWISE, AngleArc, true},
    {GOP_ROTATION_BEGIN, RotationBegin, false},
    {GOP_ROTATION_END, RotationEnd, false},
    {GOP_TEXT_BEGIN, TextBegin, false},
    {GOP_TEXT_END, TextEnd, true},
};

const SvgSink::Command::Entry *SvgSink::Command::Find(uint32_t code) {
    const Entry *e = std::lower_bound(std::begin(kTable), std::end(kTable), code,
                                      [](const Entry &x, uint32_t v) { return x.code < v; });
    return e != std::end(kTable) && e->code == code ? e : nullptr;
}

void SvgSink::EmitGraphic(uint32_t code, uint32_t size, const void *payload) {
    if (s_->finished) return;
    const Command::Entry *e = Command::Find(code);
    if (e == nullptr) return;
    if (e->draws) stats_.drawCommands++;
    Command c{*this, *s_, code, size, payload};
    e->run(c);
}

void SvgSink::EmitGraphicAttr(uint32_t code, uint32_t size, const void *payload) {
    State &s = *s_;
    if (s.finished || payload == nullptr) return;
    auto u32 = [&]() { return size >= 4 ? Load<uint32_t>(payload) : 0u; };
    switch (code) {
    case GAT_PEN:
        if (size < sizeof(PenAttr)) return;
        s.pen = Load<PenAttr>(payload);
        return;
    case GAT_BRUSH:
        if (size < sizeof(BrushAttr)) return;
        s.brush = Load<BrushAttr>(payload);
        // The 16-byte brush of a gradient fill draws without an outline.
        s.gradientFill =
            size >= sizeof(GradientBrushAttr) && Load<GradientBrushAttr>(payload).marker == -1;
        return;
    case GAT_POLY_FILL_MODE: s.fillMode = u32(); return;
    case GAT_ROP2: s.rop2 = u32(); return;
    case GAT_TEXT_COLOR: s.textColor = u32(); return;
    case GAT_BK_MODE: s.bkMode = u32() == kBkTransparent ? kBkTransparent : kBkOpaque; return;
    case GAT_BK_COLOR: s.bkColor = u32(); return;
    case GAT_BRUSH_ORIGIN:
        if (size < sizeof(BrushOriginPayload)) return;
        s.brushOrigin = {double(Load<BrushOriginPayload>(payload).x),
                         double(Load<BrushOriginPayload>(payload).y)};
        return;
    case GAT_CURRENT_POSITION:
        if (size < 8) return;
        s.cp = {double(Load<EmfPoint>(payload).x), double(Load<EmfPoint>(payload).y)};
        return;
    case GAT_CLIP_PATH: {
        s.RunBeforeEmit(); // held images belong under the clip they came with
        const uint32_t op = u32();
        if (op == kClipOff) {
            if (!s.clip.empty()) ++s.clipVersion;
            s.clip.clear();
            return;
        }
        if (op != CLIP_PATH_COPY && op != CLIP_PATH_AND && op != CLIP_PATH_OR &&
            op != CLIP_PATH_XOR && op != CLIP_PATH_DIFF)
            return;
        if (s.lastPath == nullptr || s.lastPath->empty()) return; // no path: the clip stays
        ClipOp c{op, s.lastPath, s.fillMode == kFillAlternate || s.fillMode == 0, {}, {}};
        ++s.clipVersion;
        if (op == CLIP_PATH_COPY) {
            s.clip.assign(1, c);
        } else if (s.clip.empty()) {
            // No clip is the whole page: intersecting gives the path, a
            // union keeps the page, the other two cut the path out of it.
            if (op == CLIP_PATH_AND) {
                c.op = CLIP_PATH_COPY;
                s.clip.assign(1, c);
            } else if (op != CLIP_PATH_OR) {
                s.clip.push_back(ClipOp{CLIP_PATH_COPY, nullptr, true, {}, {}});
                s.clip.push_back(c);
            }
        } else {
            s.clip.push_back(c);
        }
        return;
    }
    default: return;
    }
}

void SvgSink::SignalBreak(uint32_t, uint32_t) { s_->breakSincePathBegin = true; }

// ---- header --------------------------------------------------------------

void SvgSink::SetGraphicHeader(const GraphicHeader &h) {
    State &s = *s_;
    s.header = h;
    s.haveHeader = true;
    s.res.x = h.xResolution != 0 ? h.xResolution : 96;
    s.res.y = h.yResolution != 0 ? h.yResolution : 96;
    // Physical size: device pixels at the resolution, or 0.01 mm units
    // when the header gives no resolution.  Headers that claim pictures of
    // several metres are brought down to a poster's size.
    const double w = s.FrameWidth(), hgt = s.FrameHeight();
    const bool haveRes = h.xResolution != 0 && h.yResolution != 0;
    s.widthMm = haveRes ? w * 25.4 / h.xResolution : w / 100;
    s.heightMm = haveRes ? hgt * 25.4 / h.yResolution : hgt / 100;
    constexpr double kMaxMm = 1200;
    const double longest = std::max(s.widthMm, s.heightMm);
    if (longest > kMaxMm) {
        s.widthMm *= kMaxMm / longest;
        s.heightMm *= kMaxMm / longest;
    }
    const double unitsPerPx = w / (s.widthMm / 25.4 * 96);
    s.minStroke = std::max({1.0, unitsPerPx, std::max(w, hgt) / 1500});
}

// ---- text ----------------------------------------------------------------

void SvgSink::SetFontFace(uint32_t familyClass, const char *face) {
    State &s = *s_;
    s.familyClass = familyClass;
    s.face = face != nullptr ? std::string(face, strnlen(face, 32)) : std::string();
    s.decoder.SetFace(s.face);
}

void SvgSink::SetCharSet(uint32_t id) { s_->decoder.SetCharSet(id); }

void SvgSink::SetTextProperty(uint32_t property, uint32_t value, uint32_t second, uint32_t) {
    State &s = *s_;
    if (property == SOTEXT_HEIGHT) {
        s.fontHeight = value;
        return;
    }
    if (property != SOTEXT_ATTRIBUTE) return;
    const bool on = second != 0;
    switch (value) {
    case SOATTR_BOLD: s.bold = on; break;
    case SOATTR_ITALIC: s.italic = on; break;
    case SOATTR_UNDERLINE: s.underline = on; break;
    case SOATTR_STRIKEOUT: s.strike = on; break;
    default: break;
    }
}

void SvgSink::PutChar(uint32_t ch) {
    State &s = *s_;
    if (!s.inText) return;
    const uint32_t cp = s.decoder.Decode(ch);
    if (cp != 0) s.glyphs.push_back({cp});
}

void SvgSink::PutSpecialChar(uint32_t kind) {
    State &s = *s_;
    if (!s.inText) return;
    // A tab shows as a space; line breaks draw nothing, but each still
    // takes its advance.
    if (kind == SOCHAR_TAB) s.glyphs.push_back({' '});
    if (kind == SOCHAR_LINE_BREAK) s.glyphs.push_back({0});
}

void SvgSink::PutTaggedValues(uint32_t tag, int32_t a, int32_t b, int32_t) {
    State &s = *s_;
    if (tag == SOTAG_CHAR_ADVANCE && a == int32_t(CHAR_ADVANCE_BYTES)) {
        if (s.inText && !s.glyphs.empty() && !s.glyphs.back().hasAdvance) {
            s.glyphs.back().hasAdvance = true;
            s.glyphs.back().advance = b;
        }
        return;
    }
    if (tag == SOTAG_GRADIENT_STOP && s.inGradient) {
        s.pendingStops.push_back({a, uint32_t(b)});
        return;
    }
    if (tag == SOTAG_GRADIENT_END && s.inGradient) {
        s.inGradient = false;
        s.gradientStops = s.pendingStops;
        return;
    }
}

void SvgSink::PutTaggedRecords(uint32_t tag, const void *first, const void *) {
    State &s = *s_;
    if (tag != SOTAG_GRADIENT_BEGIN) return;
    s.inGradient = true;
    s.pendingStops.clear();
    s.gradientAngle = first != nullptr ? Load<GradientAngleBlock>(first).angle : 0;
}

namespace {

const char *GenericFamily(uint32_t familyClass) {
    switch (familyClass) {
    case FONT_CLASS_ROMAN: return "serif";
    case FONT_CLASS_MODERN: return "monospace";
    case FONT_CLASS_SCRIPT: return "cursive";
    case FONT_CLASS_DECORATIVE: return "fantasy";
    default: return "sans-serif";
    }
}

// The face that Linux systems commonly have with the same metrics as a
// common Windows face, so that text keeps the width its author saw; null
// for faces without one.
const char *MetricTwin(const std::string &face) {
    static const struct {
        const char *face, *twin;
    } kTwins[] = {
        {"arial", "Liberation Sans"},
        {"helvetica", "Liberation Sans"},
        {"times new roman", "Liberation Serif"},
        {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"},
        {"courier", "Liberation Mono"},
        {"calibri", "Carlito"},
        {"cambria", "Caladea"},
    };
    for (const auto &t : kTwins)
        if (strcasecmp(face.c_str(), t.face) == 0) return t.twin;
    return nullptr;
}

} // namespace

void SvgSink::DrawText() {
    State &s = *s_;
    std::vector<Glyph> &glyphs = s.glyphs;
    bool visible = false;
    for (const Glyph &g : glyphs)
        visible |= g.cp != 0 && g.cp != ' ';
    if (!visible && s.bkMode != kBkOpaque) return;
    if (glyphs.empty()) return;
    s.FlushLine();

    const Matrix &m = s.m;
    const Point o = m.Apply(s.textOrigin);
    const Point ex = m.ApplyVector(1, 0), ey = m.ApplyVector(0, 1);
    const double vScale = std::hypot(ey.x, ey.y);
    // Advances run along the baseline, so they scale as the baseline does:
    // by the y scale for text turned upright, not the x scale.
    double hScale = std::hypot(ex.x, ex.y);
    // Text drawn under a world transform (graphics mode 2) arrives with its
    // height already multiplied by the world's y scale, taken as unsigned
    // 16-bit halves; the transform scales it once more, so that factor is
    // taken back out here.
    double height = s.fontHeight;
    const uint32_t wNum = s.worldScaleY >> 16, wDen = s.worldScaleY & 0xFFFF;
    if (wNum != 0 && wDen != 0) height = height * wDen / wNum;
    double size = height != 0 ? height * vScale : 12;
    if (!std::isfinite(size) || size <= 0) size = 12;
    // The font's orientation turns the baseline counter-clockwise in
    // logical space, so a mapping whose y axis points up turns it the other
    // way on the page.  Unrotated glyphs stay upright where the mapping
    // mirrors x.
    double angle = std::atan2(ex.y, ex.x) * 180 / kPi;
    if (ex.x < 0 && std::fabs(ex.y) < 1e-9) angle = 0;
    if (s.textAngle != 0) {
        const double t = s.textAngle / 10 * kPi / 180;
        const Point dir = m.ApplyVector(std::cos(t), -std::sin(t));
        angle = std::atan2(dir.y, dir.x) * 180 / kPi;
        hScale = std::hypot(dir.x, dir.y);
    }
    angle = std::fmod(angle, 360);
    if (std::fabs(angle) < 1e-6) angle = 0;

    const uint32_t align = s.rotated ? s.rotatedAlign : s.textAlign;
    const uint32_t hAlign = align & TA_HORIZONTAL_MASK;
    const uint32_t vAlign = align & TA_VERTICAL_MASK;
    const double baseY = vAlign == TA_BASELINE ? 0
                         : vAlign == TA_BOTTOM ? -kDescent * size
                                               : kAscent * size;

    bool advances = true;
    for (const Glyph &g : glyphs)
        advances &= g.hasAdvance;
    // Spaces draw nothing, so placed characters leave them out, unless a
    // line through the run must cross them.
    const bool dropSpaces = advances && !s.underline && !s.strike;
    double total = 0;
    std::vector<double> &xs = s.glyphXs;
    xs.clear();
    for (const Glyph &g : glyphs) {
        if (g.cp != 0 && !(dropSpaces && g.cp == ' ')) xs.push_back(total);
        total += advances ? g.advance * hScale : size * 0.5;
    }
    double start = 0;
    if (advances) start = hAlign == TA_CENTER ? -total / 2 : hAlign == TA_RIGHT ? -total : 0;
    const double width = std::fabs(total);
    const double boxStart = advances              ? std::min(start, start + total)
                            : hAlign == TA_CENTER ? -width / 2
                            : hAlign == TA_RIGHT  ? -width
                                                  : 0;

    // In the text's own frame: x along the baseline, y down from it.
    auto place = [&](double lx, double ly) {
        if (angle == 0) return Point{o.x + lx, o.y + ly};
        return Point{lx, ly};
    };
    std::string frame;
    if (angle != 0) {
        frame = " transform=\"translate(" + Number(o.x) + ' ' + Number(o.y) + ") rotate(" +
                Number(angle) + ")\"";
    }
    std::string &open = s.textOpen, &style = s.textStyle;
    if (s.bkMode == kBkOpaque) {
        const Point b0 = place(boxStart, baseY - kAscent * size);
        open = "<rect";
        open += frame;
        open += " x=\"";
        AppendNumber(open, b0.x);
        open += "\" y=\"";
        AppendNumber(open, b0.y);
        open += "\" width=\"";
        AppendNumber(open, width);
        open += "\" height=\"";
        AppendNumber(open, (kAscent + kDescent) * size);
        open += '"';
        style = "fill=\"";
        Hex(style, s.bkColor);
        style += '"';
        s.Emit({open}, {"/>"}, style);
    }
    if (!visible) return;

    // One position per character, each on a <tspan> but the first: many
    // consumers honour only the first value of an x list.
    std::string &text = s.textChars;
    text.clear();
    open = "<text";
    open += frame;
    open += " x=\"";
    size_t at = 0;
    for (const Glyph &g : glyphs) {
        if (g.cp == 0 || (dropSpaces && g.cp == ' ')) continue;
        if (advances && at == 0) AppendNumber(open, place(start + xs[0], 0).x);
        if (advances && at != 0) {
            const size_t n = text.size();
            text.resize(n + kNumberChars + 16);
            char *p = text.data() + n;
            std::memcpy(p, "<tspan x=\"", 10);
            p = WriteNumber(p + 10, place(start + xs[at], 0).x);
            *p++ = '"', *p++ = '>';
            text.resize(size_t(p - text.data()));
        }
        // No space may collapse: a no-break space keeps its place in every
        // consumer.
        const uint32_t cp = advances && g.cp == ' ' ? 0xA0 : g.cp;
        if (cp > 0x20 && cp < 0x7F && cp != '&' && cp != '<' && cp != '>' && cp != '"')
            text += char(cp); // plain ASCII: nothing to escape
        else
            AppendXmlChar(text, cp);
        if (advances && at != 0) text += "</tspan>";
        ++at;
    }
    if (!advances) AppendNumber(open, place(0, 0).x);
    open += "\" y=\"";
    AppendNumber(open, place(0, baseY).y);
    open += '"';

    style = "fill=\"";
    Hex(style, s.textColor);
    style += "\" font-family=\"";
    // Signs of a symbol face that came through its table are Unicode: any
    // font that has them will do.
    const bool mapped = s.decoder.FaceMapped();
    std::string face;
    if (!mapped)
        for (char c : s.face)
            if (c != '\'' && c != '"' && c != '&' && c != '<' && c != '>') face += c;
    if (!face.empty()) {
        style += '\'';
        AppendEscaped(style, face);
        style += "', ";
        if (const char *twin = MetricTwin(face)) {
            style += '\'';
            style += twin;
            style += "', ";
        }
    }
    if (mapped)
        style += strcasecmp(s.face.c_str(), "symbol") == 0 ? "serif" : "sans-serif";
    else
        style += GenericFamily(s.familyClass);
    style += "\" font-size=\"";
    AppendNumber(style, size);
    style += '"';
    if (s.bold) style += " font-weight=\"bold\"";
    if (s.italic) style += " font-style=\"italic\"";
    if (s.underline || s.strike) {
        style += " text-decoration=\"";
        if (s.underline) style += "underline";
        if (s.underline && s.strike) style += ' ';
        if (s.strike) style += "line-through";
        style += '"';
    }
    if (!advances && hAlign == TA_CENTER) style += " text-anchor=\"middle\"";
    if (!advances && hAlign == TA_RIGHT) style += " text-anchor=\"end\"";
    s.Emit({open}, {">", text, "</text>"}, style);
    stats_.texts++;
    stats_.elements++;
}

// ---- images and patterns ---------------------------------------------------

void SvgSink::BeginEmbeddedObject(uint32_t kind, uint32_t number, uint32_t) {
    State &s = *s_;
    if (kind == SOOBJ_IMAGE) {
        s.inImage = true;
        s.currentImage = number;
        s.images[number] = ImageObject{};
    } else if (kind == SOOBJ_PATTERN) {
        s.inPattern = true;
        s.currentPattern = number;
        s.patterns[number] = PatternImage{};
    }
}

void SvgSink::EndEmbeddedObject(uint32_t kind, uint32_t) {
    State &s = *s_;
    if (kind == SOOBJ_IMAGE) s.inImage = false;
    if (kind == SOOBJ_PATTERN) s.inPattern = false;
}

void SvgSink::PutSpecialRef(uint32_t kind, uint32_t recordStart, uint32_t offBmiField) {
    State &s = *s_;
    if (kind != SOSPECIAL_DIB || !s.inImage) return;
    ImageObject &obj = s.images[s.currentImage];
    uint8_t type[4];
    if (file_ != nullptr && file_->ReadAt(recordStart, type, 4) == 4)
        obj.recordType = Load<uint32_t>(type);
    // The module does not look at a bitmap's raster operation; the ones
    // that combine the picture with the page are read here.
    const uint32_t ropAt = obj.recordType == EMR_STRETCHDIBITS                                ? 68
                           : obj.recordType == EMR_BITBLT || obj.recordType == EMR_STRETCHBLT ? 40
                                                                                              : 0;
    uint8_t rop[4];
    if (ropAt != 0 && file_ != nullptr && file_->ReadAt(uint64_t(recordStart) + ropAt, rop, 4) == 4)
        obj.rop = Load<uint32_t>(rop);
    if (session_ != nullptr) {
        BitmapReadOptions o;
        o.file = file_;
        obj.bitmap = ReadSubStreamBitmap(*module_, session_->proc(), session_->stream(),
                                         recordStart, offBmiField, o);
        obj.haveBits = obj.bitmap.complete;
    }
}

void SvgSink::Attach(const Module &module, Session &session, FileObject &file) {
    module_ = &module;
    session_ = &session;
    file_ = &file;
}

void SvgSink::SetEmbeddedImage(const void *info) {
    State &s = *s_;
    if (!s.inImage || info == nullptr) return;
    ImageObject &obj = s.images[s.currentImage];
    obj.info = Load<ImageInfo>(info);
    obj.haveInfo = true;
}

void SvgSink::SetEmbeddedSource(const void *desc) {
    State &s = *s_;
    if (!s.inPattern || desc == nullptr || file_ == nullptr) return;
    const auto d = Load<EmbeddedSourceDesc>(desc);
    constexpr uint32_t kMaxPattern = 16u << 20;
    if (d.sourceLength == 0 || d.sourceLength > kMaxPattern) return;
    // Every selection of a brush hands over its picture again: it is read
    // once, and what it gave (or that it failed) is remembered.
    const uint64_t key = uint64_t(d.sourceOffset) << 32 | d.sourceLength;
    PatternImage &p = s.patterns[s.currentPattern];
    p.source = key;
    auto [it, fresh] = s.patternSources.try_emplace(key);
    PatternSource &src = it->second;
    p.ok = src.ok;
    if (!fresh) return;
    std::vector<uint8_t> bytes(d.sourceLength);
    const int64_t got = file_->ReadAt(d.sourceOffset, bytes.data(), bytes.size());
    if (got <= 0) return;
    bytes.resize(size_t(got));
    const DecodedDib dib = DecodePackedDib(bytes.data(), bytes.size());
    if (!dib.ok || dib.image.width == 0) return;
    const std::vector<uint8_t> png = EncodePng(dib.image, false);
    if (png.empty()) return;
    src.uri = DataUri("image/png", png);
    src.width = dib.image.width;
    src.height = dib.image.height;
    src.ok = p.ok = true;
}

uint32_t SvgSink::CreateBitmap(uint32_t, uint32_t, uint32_t, const void *desc) {
    State &s = *s_;
    const uint32_t id = s.nextBitmapId++;
    if (desc != nullptr) s.monoBitmaps[id] = Load<PatternBitmapDesc>(desc);
    return id;
}

void SvgSink::PlaceEmbeddedObject(uint32_t, uint32_t number, const void *placement) {
    State &s = *s_;
    if (placement == nullptr || s.finished) return;
    stats_.drawCommands++;
    DrawImage(number, Load<ImagePlacement>(placement));
    s.images.erase(number);
}

namespace {

// Raster operations of the bitmap records that the picture can show.
constexpr uint32_t kSrcAnd = 0x008800C6, kSrcPaint = 0x00EE0086, kSrcInvert = 0x00660046,
                   kDstNop = 0x00AA0029;

bool SamePlace(const ImagePlacement &a, const ImagePlacement &b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

bool SameMatrix(const Matrix &a, const Matrix &b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

} // namespace

// The transparent blit of old clip art: the picture xor-ed onto the page,
// a monochrome mask and-ed over it, and the picture xor-ed again, all at
// one place.  Exclusive or has no SVG equivalent, so the three are held
// until they are known, and drawn as the picture with the mask's white as
// transparency.  Anything else drawn meanwhile lets the held ones go as
// they came.
struct SvgSink::HeldBlit {
    int stage = 0; // 1: the first xor is held, 2: the mask as well
    ImagePlacement place{};
    Matrix m;
    RgbaImage picture, mask;
    bool pictureAlpha = false;
};

void SvgSink::ReleaseHeldBlit() {
    State &s = *s_;
    s.beforeEmit = nullptr;
    if (held_ == nullptr || held_->stage == 0) return;
    HeldBlit h = std::move(*held_);
    held_->stage = 0;
    const std::string uri = DataUri("image/png", EncodePng(h.picture, !h.pictureAlpha));
    PlaceImage(uri, h.picture.width, h.picture.height, h.place, h.m, kSrcInvert);
    if (h.stage == 2)
        PlaceImage(DataUri("image/png", EncodePng(h.mask, true)), h.mask.width, h.mask.height,
                   h.place, h.m, kSrcAnd);
}

// Takes part in a transparent blit; true when the image is held or drawn.
bool SvgSink::HoldBlit(const RgbaImage &img, bool hasAlpha, const ImagePlacement &pl,
                       uint32_t rop) {
    State &s = *s_;
    if (held_ == nullptr) held_ = std::make_unique<HeldBlit>();
    HeldBlit &h = *held_;
    const bool here = h.stage != 0 && SamePlace(h.place, pl) && SameMatrix(h.m, s.m);
    if (rop == kSrcAnd && h.stage == 1 && here) {
        h.mask = img;
        h.stage = 2;
        return true;
    }
    if (rop == kSrcInvert && h.stage == 2 && here && img.width == h.picture.width &&
        img.height == h.picture.height && img.pixels == h.picture.pixels) {
        // The mask's black keeps the picture, its white the page.
        RgbaImage out = img;
        for (uint32_t y = 0; y < out.height; ++y) {
            const uint32_t my = uint32_t(uint64_t(y) * h.mask.height / out.height);
            for (uint32_t x = 0; x < out.width; ++x) {
                const uint32_t mx = uint32_t(uint64_t(x) * h.mask.width / out.width);
                const uint8_t *m = h.mask.Row(my) + 4 * mx;
                uint8_t *px = out.Row(y) + 4 * x;
                if (int(m[0]) + m[1] + m[2] >= 3 * 128) px[0] = px[1] = px[2] = px[3] = 0;
            }
        }
        h.stage = 0;
        s.beforeEmit = nullptr;
        PlaceImage(DataUri("image/png", EncodePng(out, false)), out.width, out.height, pl, s.m,
                   ROP_SRCCOPY);
        return true;
    }
    if (h.stage != 0) ReleaseHeldBlit();
    if (rop != kSrcInvert) return false;
    h.stage = 1;
    h.place = pl;
    h.m = s.m;
    h.picture = img;
    h.pictureAlpha = hasAlpha;
    s.beforeEmit = [this] { ReleaseHeldBlit(); };
    return true;
}

void SvgSink::DrawImage(uint32_t number, const ImagePlacement &pl) {
    State &s = *s_;
    auto it = s.images.find(number);
    if (it == s.images.end()) return;
    ImageObject &obj = it->second;
    stats_.images++;
    if (!obj.haveBits) {
        stats_.imagesFailed++;
        return;
    }
    DibOptions opt;
    opt.useAlpha = obj.recordType == EMR_ALPHABLEND;
    DecodedDib dib = DecodeDib(obj.bitmap.info.data(), obj.bitmap.info.size(),
                               obj.bitmap.bits.data(), obj.bitmap.bits.size(), opt);
    if (!dib.ok) {
        stats_.imagesFailed++;
        return;
    }
    std::string uri;
    double iw = 0, ih = 0;
    if (!dib.mime.empty()) {
        uri = DataUri(dib.mime, dib.encoded);
        iw = std::abs(double(obj.bitmap.header.width));
        ih = std::abs(double(obj.bitmap.header.height));
    } else {
        RgbaImage img = std::move(dib.image);
        if (obj.haveInfo) {
            const ImageInfo &in = obj.info;
            int64_t top = in.cropTop, bottom = in.cropBottom;
            // The device-independent records count their source rows from
            // the bottom of a bottom-up bitmap.
            const bool dibRecord =
                obj.recordType == EMR_STRETCHDIBITS || obj.recordType == EMR_SETDIBITSTODEVICE;
            if (dibRecord && obj.bitmap.header.height > 0) std::swap(top, bottom);
            if (in.cropLeft != 0 || in.cropTop != 0 || in.cropRight != 0 || in.cropBottom != 0) {
                const int64_t w = int64_t(img.width) - in.cropLeft - in.cropRight;
                const int64_t h = int64_t(img.height) - top - bottom;
                RgbaImage part = Crop(img, in.cropLeft, top, w, h);
                if (part.width != 0) img = std::move(part);
            }
        }
        if (img.width == 0 || img.height == 0) {
            stats_.imagesFailed++;
            return;
        }
        if (HoldBlit(img, dib.hasAlpha, pl, obj.rop)) return;
        iw = img.width;
        ih = img.height;
        uri = DataUri("image/png", EncodePng(img, !dib.hasAlpha));
    }
    if (iw <= 0 || ih <= 0) {
        stats_.imagesFailed++;
        return;
    }
    PlaceImage(uri, iw, ih, pl, s.m, obj.rop);
}

bool SvgSink::PlaceImage(const std::string &uri, double iw, double ih, const ImagePlacement &pl,
                         const Matrix &m, uint32_t rop) {
    State &s = *s_;
    // The picture fills its destination through the transform, so a
    // destination whose sign differs from the mapping's comes out mirrored
    // (the flips of the image description).
    const double x = pl.x, y = pl.y;
    const Point d0 = m.Apply(x, y), d1 = m.Apply(x + double(pl.w), y),
                d2 = m.Apply(x, y + double(pl.h));
    Matrix t;
    t.a = (d1.x - d0.x) / iw;
    t.b = (d1.y - d0.y) / iw;
    t.c = (d2.x - d0.x) / ih;
    t.d = (d2.y - d0.y) / ih;
    t.e = d0.x;
    t.f = d0.y;
    if (t.Determinant() == 0 || rop == kDstNop) return false;
    std::vector<State::DefinedImage> &same = s.imageIds[std::hash<std::string>{}(uri)];
    std::string id;
    for (const State::DefinedImage &d : same)
        if (d.uriLength == uri.size() && s.defs.compare(d.uriAt, d.uriLength, uri) == 0) id = d.id;
    if (id.empty()) {
        id = s.NewId("i");
        s.defs += "<image id=\"" + id + "\" width=\"" + Number(iw) + "\" height=\"" + Number(ih) +
                  "\" preserveAspectRatio=\"none\" xlink:href=\"";
        same.push_back({s.defs.size(), uri.size(), id});
        s.defs += uri;
        s.defs += "\"/>\n";
    }
    // Raster operations with an SVG blend: and, or, exclusive or.
    const char *blend = rop == kSrcAnd      ? "multiply"
                        : rop == kSrcPaint  ? "lighten"
                        : rop == kSrcInvert ? "difference"
                                            : nullptr;
    s.FlushLine();
    std::string open = "<use xlink:href=\"#" + id + "\" transform=\"";
    auto num = [&](double v) {
        // Scale factors need more than two decimals.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", std::fabs(v) < 1e-9 ? 0.0 : v);
        open += buf;
    };
    open += "matrix(";
    num(t.a), open += ' ', num(t.b), open += ' ', num(t.c), open += ' ', num(t.d), open += ' ';
    AppendNumber(open, t.e);
    open += ' ';
    AppendNumber(open, t.f);
    open += ")\"";
    std::string style;
    if (blend != nullptr) {
        style = std::string("style=\"mix-blend-mode:") + blend + '"';
        s.usedBlend = true;
    }
    s.Emit({open}, {"/>"}, style);
    stats_.elements++;
    return true;
}

// ---- the document ----------------------------------------------------------

void SvgSink::SpillBody() {
    s_->spillBody = true;
    s_->body.reserve(State::kSpillBytes + 64 * 1024); // touched only as it fills
}

// The spilled start of the body, handed to `put` in pieces, or with `to`
// (a flushed stream) copied there by the kernel where it can; false when
// reading or writing fails.
template <typename Put>
static bool CopySpill(int fd, uint64_t size, Put put, std::FILE *to = nullptr) {
    if (size == 0) return true;
    off_t at = 0;
    if (to != nullptr) {
        while (uint64_t(at) < size) {
            const ssize_t n = sendfile(fileno(to), fd, &at, size_t(size - uint64_t(at)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
        }
        if (uint64_t(at) == size) return true;
        if (at != 0) return false; // part of it went out: no second try
        // sendfile cannot write there: copy it by hand
    }
    std::vector<char> buf(256 * 1024);
    while (uint64_t(at) < size) {
        const size_t want = size_t(std::min<uint64_t>(buf.size(), size - uint64_t(at)));
        const int64_t n = PreadAll(fd, buf.data(), want, uint64_t(at));
        if (n <= 0 || !put(buf.data(), size_t(n))) return false;
        at += off_t(n);
    }
    return true;
}

std::string SvgSink::Finish() {
    std::string out = Head();
    CopySpill(s_->spillFd, s_->spilled, [&](const char *p, size_t n) {
        out.append(p, n);
        return true;
    });
    out += s_->body;
    out += "</svg>\n";
    return out;
}

bool SvgSink::WriteTo(FILE *f) {
    const std::string head = Head();
    const std::string &body = s_->body;
    static const char kTail[] = "</svg>\n";
    return std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
           (s_->spilled == 0 || std::fflush(f) == 0) &&
           CopySpill(
               s_->spillFd, s_->spilled,
               [&](const char *p, size_t n) { return std::fwrite(p, 1, n, f) == n; }, f) &&
           std::fwrite(body.data(), 1, body.size(), f) == body.size() &&
           std::fwrite(kTail, 1, sizeof kTail - 1, f) == sizeof kTail - 1;
}

// Everything of the document before the body: the root element, the
// definitions and the white page behind raster operations.
std::string SvgSink::Head() {
    State &s = *s_;
    if (!s.finished) {
        s.RunBeforeEmit();
        s.FlushLine();
        s.CloseClipGroups();
        s.finished = true;
        stats_.elements += s.paths;
    }
    const double l = s.FrameLeft(), t = s.FrameTop(), w = s.FrameWidth(), h = s.FrameHeight();
    // Devices whose pixels are not square (other x and y resolutions) keep
    // their physical size: the viewBox stretches to it.
    const double wmm = s.widthMm, hmm = s.heightMm;
    std::string out;
    out.reserve(s.defs.size() + 1024);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "version=\"1.1\" preserveAspectRatio=\"none\" width=\"" +
           Number(wmm) + "mm\" height=\"" + Number(hmm) + "mm\" viewBox=\"" + Number(l) + ' ' +
           Number(t) + ' ' + Number(w) + ' ' + Number(h) +
           "\" fill=\"none\" fill-rule=\"evenodd\" stroke-linecap=\"round\" "
           "stroke-linejoin=\"round\" stroke-miterlimit=\"10\" xml:space=\"preserve\" "
           "style=\"white-space:pre\">\n";
    if (!s.defs.empty()) out += "<defs>\n" + s.defs + "</defs>\n";
    if (s.usedBlend) {
        // Raster operations combine with what lies below: the page is white.
        out += "<rect x=\"" + Number(l) + "\" y=\"" + Number(t) + "\" width=\"" + Number(w) +
               "\" height=\"" + Number(h) + "\" fill=\"#ffffff\"/>\n";
    }
    return out;
}

} // namespace emfhost::svg
