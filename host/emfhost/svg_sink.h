// The SVG renderer of the reference host: a Sink that turns the module's
// host calls into one SVG document.
//
// The SVG user space is the device space of the graphic header: the
// viewBox is the picture frame, and width and height are given in
// millimetres from the resolution.  Every coordinate the module hands over
// is logical; the sink maps it through the transform of the last
// GOP_TRANSFORM and writes device coordinates, so pens (whose widths the
// module has already scaled) keep their device widths.
//
//   SvgSink svg;
//   RunFile(module, file, svg, {});    // Attach gives it the file and session
//   std::string document = svg.Finish();
//
// The file is read host-side for bitmap-pattern sources and record types,
// and the session's sub-stream delivers the bits of every image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <emffilter/emffilter.h>

#include "emfhost/bitmap_reader.h"
#include "emfhost/host.h"
#include "emfhost/svg_geometry.h"
#include "emfhost/svg_image.h"
#include "emfhost/svg_text.h"

namespace emfhost::svg {

struct SvgStats {
    uint32_t drawCommands = 0; // commands that draw (figures, shapes, text, images)
    uint32_t elements = 0;     // drawn elements (paths, texts, images, pixels)
    uint32_t images = 0, imagesFailed = 0;
    uint32_t imagesOverBudget = 0; // drawn as empty frames: the render's pixel budget was spent
    uint32_t texts = 0;
    uint32_t floodFills = 0; // not drawable in SVG: counted only
};

// Pixels a render may decode: a base for small files and a share per byte
// of the file, far above what its uncompressed bitmaps can hold (8 pixels a
// byte at 1 bit), so only data that expands much further meets it.
inline constexpr uint64_t kPixelBudgetBase = uint64_t(1) << 26;
inline constexpr uint64_t kPixelBudgetPerByte = 64;

// A piece of the picture: a complete SVG document of the picture's size.
// `whitePage`: raster operations were used in it or before it, so the page
// under the whole picture is white (pieces do not draw it: the one that
// would must not cover those before); `last`: no piece follows.  False:
// stop (nothing more is handed over).
using PieceFn = std::function<bool(std::string_view svg, bool whitePage, bool last)>;

class SvgSink final : public Sink {
  public:
    SvgSink();
    ~SvgSink() override;

    // Before the run: the document goes to f as it is made, in blocks, so
    // that a large picture costs no more memory than its definitions and
    // one block of its body, and every byte is written once.
    void StreamTo(std::FILE *f);
    // The finished document (well-formed XML); with StreamTo, its end is
    // written and the string is empty.  Further calls are ignored.
    std::string Finish();
    // With StreamTo: a write failed (and what errno said); what followed
    // was dropped.
    bool WriteFailed() const;
    int WriteErrno() const;
    // Before the run: the body's block, instead of 256 KiB (for tests of
    // documents past one block).
    void SetBlockBytes(size_t bytes);
    // Before the run, instead of StreamTo: the picture as complete documents
    // of about 1 MiB of body each (unless SetBlockBytes says), to
    // be drawn in order, each over those before (see PieceFn); Finish hands
    // over the last.  A picture of one piece is the whole document.
    void DrawInPieces(PieceFn piece);
    const SvgStats &stats() const { return stats_; }
    // Before the run: the pixels it may decode, instead of kPixelBudgetBase
    // and kPixelBudgetPerByte for every byte of the file.
    void SetPixelBudget(uint64_t pixels);

    void PutChar(uint32_t ch) override;
    void PutSpecialChar(uint32_t kind) override;
    void SignalBreak(uint32_t kind, uint32_t answer) override;
    void SetFontFace(uint32_t familyClass, const char *face) override;
    void SetGraphicHeader(const GraphicHeader &h) override;
    void EmitGraphic(uint32_t code, uint32_t size, const void *payload) override;
    void EmitGraphicAttr(uint32_t code, uint32_t size, const void *payload) override;
    void SetEmbeddedSource(const void *desc1208) override;
    void SetEmbeddedImage(const void *info196) override;
    void BeginEmbeddedObject(uint32_t kind, uint32_t number, uint32_t zero) override;
    void EndEmbeddedObject(uint32_t kind, uint32_t number) override;
    void PlaceEmbeddedObject(uint32_t zero, uint32_t number, const void *placement188) override;
    void SetCharSet(uint32_t id) override;
    uint32_t CreateBitmap(uint32_t a, uint32_t b, uint32_t c, const void *desc40) override;
    void PutTaggedRecords(uint32_t tag, const void *first, const void *second) override;
    void PutTaggedValues(uint32_t tag, int32_t a, int32_t b, int32_t c) override;
    void SetTextProperty(uint32_t property, uint32_t value, uint32_t second,
                         uint32_t zero) override;
    void PutSpecialRef(uint32_t kind, uint32_t recordStart, uint32_t offBmiField) override;
    void Attach(const Module &module, Session &session, FileObject &file) override;
    const DirectRoutine *DirectRoutines(size_t *count) const override;

  private:
    struct State;
    struct Command; // a drawing command's handler and what it works on
    void DrawText();
    [[gnu::noinline]] void PutGradientValues(uint32_t tag, int32_t a, int32_t b);
    void DrawImage(uint32_t number, const ImagePlacement &placement);
    // Draws a picture at its placement; false when nothing is drawn.  A
    // blocky one is enlarged by repeating its pixels, as the drawing
    // model's stretching does, not smoothed.
    bool PlaceImage(const std::string &uri, double width, double height,
                    const ImagePlacement &placement, const Matrix &m, uint32_t rop,
                    bool blocky = false);
    // Bitmaps cut short and the pixel budget (the rows [a, b) of the crop
    // rows [c0, c1) in their share of the destination).
    void DrawCutImage(const DecodedDib &dib, const ImageInfo &crop, const ImagePlacement &pl,
                      uint32_t rop);
    void DrawRows(const ImagePlacement &pl, uint32_t rop, const std::string &uri, double iw,
                  double ih, int64_t a, int64_t b, int64_t c0, int64_t c1, const char *style);
    void WarnPixelBudget();
    struct HeldBlit;
    bool HoldBlit(const RgbaImage &img, bool hasAlpha, const ImagePlacement &placement,
                  uint32_t rop);
    void ReleaseHeldBlit();
    std::unique_ptr<HeldBlit> held_;
    std::unique_ptr<State> s_;
    const Module *module_ = nullptr; // set by Attach
    Session *session_ = nullptr;
    const FileObject *file_ = nullptr;
    SvgStats stats_;
};

} // namespace emfhost::svg
