// A sink that prints one line per host call: the routine name, the code's
// name and the payload's fields, e.g.
//
//   SOEmitGraphic GOP_POLY_BEGIN kind=1 count=3
//   SOEmitGraphicAttr GAT_PEN style=5 widthX=1 widthY=1 color=0x000000
//   SOSignalBreak BREAK_RECORD -> 0
//
// The text is deterministic: it depends only on the calls, never on
// addresses or buffer sizes.  Payloads are decoded through a table of
// code -> decoder (trace_sink.cpp); a code without a decoder, or a payload
// whose size does not fit its decoder, is printed as `size=N hex=...`.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "emfhost/host.h"
#include "emfhost/trace_text.h"

namespace emfhost {

struct TraceOptions {
    // Print " -> answer" after SOSignalBreak.  Off, a trace does not depend
    // on the stop policy.
    bool breakAnswers = true;
    // The 256-entry grey ramp of the section start as one line
    // `SOPalette 256 entries (grey ramp)`; any other palette is printed in
    // full (SOPaletteBegin, one SOPaletteEntry line each, SOPaletteEnd).
    bool compactPalette = true;
    // A text run (the characters, tabs, line breaks and advances between
    // the font calls and GOP_TEXT_END) as one line `SOTextRun n=N "text"
    // advances=...`, decoded by the announced character set (trace_text.h).
    // Off, every call gets its own line.
    bool compactText = true;
    // Read every announced bitmap through the module's sub-stream (when the
    // sink is attached to a session) and print its BITMAPINFO summary.
    bool readBitmaps = true;
};

class TraceSink final : public Sink {
  public:
    // out null: the trace is kept in text().  Otherwise it is written to out
    // in large blocks and on Flush() / destruction.
    explicit TraceSink(FILE *out = nullptr, TraceOptions options = {});
    ~TraceSink() override;
    TraceSink(const TraceSink &) = delete;
    TraceSink &operator=(const TraceSink &) = delete;

    const std::string &text() const { return text_; }
    void Flush();

    void PutChar(uint32_t ch) override;
    void PutSpecialChar(uint32_t kind) override;
    void SignalBreak(uint32_t kind, uint32_t answer) override;
    void SetSectionKind(uint32_t a, uint32_t b, uint32_t c) override;
    void Abort(uint32_t code) override;
    void PaletteBegin() override;
    void PaletteEntry(uint32_t r, uint32_t g, uint32_t b) override;
    void PaletteEnd() override;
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
    void InitImageExtra(void *extra) override;
    void PutTaggedValues(uint32_t tag, int32_t a, int32_t b, int32_t c) override;
    void SetTextProperty(uint32_t property, uint32_t value, uint32_t second,
                         uint32_t zero) override;
    void PutSpecialRef(uint32_t kind, uint32_t recordStart, uint32_t offBmiField) override;
    void EndSpecialRef() override;
    void Attach(const Module &module, Session &session, FileObject &file) override;
    const DirectRoutine *DirectRoutines(size_t *count) const override;

  private:
    void Begin(std::string_view routine); // starts a line (after any held palette)
    void End();                           // ends it
    void WriteBlocks();                   // the text's whole pages to out
    // Fields of a line, formatted in place: label and number, and " a b c".
    void PutUnsigned(std::string_view label, uint32_t v);
    void PutThree(int64_t a, int64_t b, int64_t c);
    void PutCode(const char *name, uint32_t code); // the name, or the number
    void FlushPalette() {
        if (holdingPalette_) PrintPalette();
    }
    void PrintPalette();
    // The held text run (trace_text.cpp).
    void FlushTextRun() {
        if (textRun_.holding()) PrintTextRun();
    }
    void PrintTextRun();
    // An advance belongs to the character before it; one with nothing held
    // (or of another form) gets its own line.
    bool HoldAdvance(uint32_t tag, int32_t a, int32_t b, int32_t c) {
        if (!options_.compactText || !textRun_.holding() || tag != SOTAG_CHAR_ADVANCE ||
            a != int32_t(CHAR_ADVANCE_BYTES) || c != 0)
            return false;
        textRun_.AddAdvance(b);
        return true;
    }

    // The text written to out once it is this long.
    static constexpr size_t kWriteBlock = size_t(1) << 18;

    FILE *out_;
    TraceOptions options_;
    std::string text_;
    bool holdingPalette_ = false;   // between SOPaletteBegin and SOPaletteEnd
    std::vector<uint32_t> palette_; // the held entries, r g b each
    uint32_t nextBitmapId_ = 1;
    const Module *module_ = nullptr; // set by Attach
    Session *session_ = nullptr;
    const FileObject *file_ = nullptr;
    TextRunTrace textRun_; // the text run being held, and its decoder
};

// Appends the decoded payload of a graphic command or attribute (" kind=1
// count=3", or " size=N hex=..."): the table the trace sink uses, shared with
// anything else that prints payloads.
void AppendCommandPayload(std::string &out, uint32_t code, uint32_t size, const void *payload);
void AppendAttrPayload(std::string &out, uint32_t code, uint32_t size, const void *payload);

} // namespace emfhost
