// The renderer's document writer: elements grouped by their shared style,
// the clip's groups opened and closed around them, and the document written
// once, as it is made.
//
// A document whose body stays below a block is put together at the end as
// a reader expects it: the root element, the definitions, the white page
// behind raster operations, the body.  A larger one cannot wait for its
// definitions, which grow until the last record: once the body fills a
// block the root element goes out, the body follows it block by block, and
// the definitions come after it (references may point forward).  The white
// page must lie under everything, yet raster operations may first turn up
// after the start of the body is out: the body then starts with a <use> of
// an element defined at the end, the white page or an empty group.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emfhost/svg_state.h"

namespace emfhost::svg {

void SvgSink::State::Put(std::string_view text) {
    if (out == nullptr) {
        doc += text;
        return;
    }
    if (outFailed || text.empty()) return;
    // (stdio may take the bytes into its buffer and fail on writing an
    // earlier part: the stream's error says so.)
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::ferror(out)) {
        outFailed = true;
        outErrno = errno;
    }
}

void SvgSink::State::FlushBlock(bool styleOpen) {
    if (piece) {
        PutPiece(styleOpen, false);
        return;
    }
    if (!streaming) {
        Put(Root());
        if (usedBlend) {
            Put(PageRect(""));
        } else {
            Put("<use xlink:href=\"#page\"/>\n");
            pageUse = true;
        }
        streaming = true;
    }
    Put(body);
    body.clear(); // its storage stays for the next block
}

// A piece is a whole document: the definitions so far (the rest of the
// picture may use any of them), the body, and the groups open at the cut
// closed; the next piece opens them again, so that what follows is clipped
// and styled as it was.  Only a picture of one piece draws its white page:
// a later piece's would cover the pieces before it, so the one who draws
// them puts it under what is drawn.
void SvgSink::State::PutPiece(bool styleOpen, bool last) {
    const bool whole = last && !cut;
    if (!outFailed) { // (after a refusal nothing more is drawn)
        std::string svg = Root();
        svg.reserve(svg.size() + defs.size() + body.size() + 64 + 16 * size_t(clipGroups));
        if (!defs.empty()) {
            svg += "<defs>\n";
            svg += defs;
            svg += "</defs>\n";
        }
        if (whole && usedBlend) svg += PageRect("");
        svg += body;
        if (styleOpen) svg += "</g>";
        for (int i = 0; i < clipGroups; ++i)
            svg += "</g>";
        if (svg.back() != '\n') svg += '\n';
        svg += "</svg>\n";
        if (!piece(svg, usedBlend && !whole, last)) outFailed = true;
    }
    cut = true;
    body.clear();
    if (clipGroups > 0) body += clipOpenText;
    if (styleOpen) {
        body += "<g ";
        body += groupStyle;
        body += '>';
    }
}

// The first element of a group is written as it stands alone, its style
// among its attributes; when a second element shares the style, the style
// moves to a <g> in front of it.
void SvgSink::State::CloseGroup() {
    if (groupCount == 0) return;
    if (groupCount > 1 && !groupStyle.empty()) body += "</g>";
    body += '\n';
    groupCount = 0;
    MaybeFlush(false);
}

void SvgSink::State::CloseClipGroups() {
    CloseGroup();
    for (; clipGroups > 0; --clipGroups)
        body += "</g>";
    // (A body emptied into the output ended a line: the group just closed,
    // or one still open, wrote after it.)
    if (!body.empty() && body.back() != '\n') body += '\n';
}

void SvgSink::State::Emit(Pieces open, Pieces close, std::string_view style) {
    RunBeforeEmit();
    if (openClipVersion != clipVersion) {
        CloseClipGroups();
        const size_t at = body.size();
        OpenClipGroups();
        if (piece) clipOpenText.assign(body, at);
        openClipVersion = clipVersion;
    }
    if (style != groupStyle) {
        CloseGroup();
        groupStyle = style;
    }
    if (groupCount == 0) {
        firstAt = body.size();
        for (std::string_view p : open)
            body += p;
        firstStyleAt = body.size();
        if (!style.empty()) {
            body += ' ';
            body += style;
        }
        for (std::string_view p : close)
            body += p;
    } else {
        if (groupCount == 1 && !groupStyle.empty()) {
            // [open][ style][close] becomes [<g style>][open][close].
            const size_t n = groupStyle.size(), openLength = firstStyleAt - firstAt;
            const size_t closeAt = firstStyleAt + 1 + n, closeLength = body.size() - closeAt;
            body.append(3, ' ');
            char *b = body.data();
            std::memmove(b + closeAt + 3, b + closeAt, closeLength);
            std::memmove(b + firstAt + n + 4, b + firstAt, openLength);
            std::memcpy(b + firstAt, "<g ", 3);
            groupStyle.copy(b + firstAt + 3, n);
            b[firstAt + 3 + n] = '>';
        }
        for (std::string_view p : open)
            body += p;
        for (std::string_view p : close)
            body += p;
        MaybeFlush(!groupStyle.empty());
    }
    ++groupCount;
}

// The XML declaration and the root element, whose size is the frame's.
std::string SvgSink::State::Root() const {
    const double l = FrameLeft(), t = FrameTop(), w = FrameWidth(), h = FrameHeight();
    // Devices whose pixels are not square (other x and y resolutions) keep
    // their physical size: the viewBox stretches to it.
    double widthMm = this->widthMm, heightMm = this->heightMm;
    // The resolutions are whole dots per inch, truncated: two one apart are
    // the same square pixels, and the page keeps the frame's shape, not the
    // truncation's (which stretched it by up to 1.4% at 72 dpi).
    const int64_t xRes = header.xResolution, yRes = header.yResolution;
    if (xRes + 1 == yRes) widthMm = widthMm * double(xRes) / double(yRes);
    if (yRes + 1 == xRes) heightMm = heightMm * double(yRes) / double(xRes);
    // Square pixels keep the viewBox's shape.  A consumer that rounds the
    // page up to whole pixels then draws it alike: stretched into the
    // rounded box under "none", one viewer fills the last row and another
    // leaves it partly empty.
    const bool square =
        xRes == 0 || yRes == 0 || xRes == yRes || xRes + 1 == yRes || yRes + 1 == xRes;
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                       "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" "
                       "preserveAspectRatio=\"") +
           (square ? "xMinYMin" : "none") + "\" width=\"" + Number(widthMm) + "mm\" height=\"" +
           Number(heightMm) + "mm\" viewBox=\"" + Number(l) + ' ' + Number(t) + ' ' + Number(w) +
           ' ' + Number(h) +
           "\" fill=\"none\" fill-rule=\"evenodd\" stroke-linecap=\"round\" "
           "stroke-linejoin=\"round\" stroke-miterlimit=\"10\" xml:space=\"preserve\" "
           "style=\"white-space:pre\">\n";
}

// Raster operations combine with what lies below: the page is white.
std::string SvgSink::State::PageRect(const char *idAttr) const {
    return std::string("<rect") + idAttr + " x=\"" + Number(FrameLeft()) + "\" y=\"" +
           Number(FrameTop()) + "\" width=\"" + Number(FrameWidth()) + "\" height=\"" +
           Number(FrameHeight()) + "\" fill=\"#ffffff\"/>\n";
}

// ---- the document ----------------------------------------------------------

void SvgSink::StreamTo(std::FILE *f) {
    s_->out = f;
    s_->body.reserve(s_->blockBytes + 64 * 1024); // touched only as it fills
}

void SvgSink::SetBlockBytes(size_t bytes) { s_->blockBytes = bytes; }

void SvgSink::DrawInPieces(PieceFn piece) {
    s_->piece = std::move(piece);
    s_->blockBytes = State::kPieceBytes;
}

bool SvgSink::WriteFailed() const { return s_->outFailed; }
int SvgSink::WriteErrno() const { return s_->outErrno; }

std::string SvgSink::Finish() {
    State &s = *s_;
    if (s.finished) return {};
    s.RunBeforeEmit();
    s.FlushLine();
    s.CloseClipGroups();
    s.finished = true;
    stats_.elements += s.paths;
    if (s.piece) {
        s.PutPiece(false, true);
        std::string().swap(s.body);
        return {};
    }
    if (!s.streaming) {
        if (s.out == nullptr) s.doc.reserve(s.defs.size() + s.body.size() + 1024);
        s.Put(s.Root());
        if (!s.defs.empty()) {
            s.Put("<defs>\n");
            s.Put(s.defs);
            s.Put("</defs>\n");
        }
        if (s.usedBlend) s.Put(s.PageRect(""));
        s.Put(s.body);
    } else {
        s.Put(s.body);
        if (!s.defs.empty() || s.pageUse) {
            s.Put("<defs>\n");
            s.Put(s.defs);
            if (s.pageUse) s.Put(s.usedBlend ? s.PageRect(" id=\"page\"") : "<g id=\"page\"/>\n");
            s.Put("</defs>\n");
        }
    }
    s.Put("</svg>\n");
    std::string().swap(s.body);
    return std::move(s.doc);
}

} // namespace emfhost::svg
