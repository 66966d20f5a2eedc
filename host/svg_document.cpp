// The renderer's document writer: elements grouped by their shared style,
// the clip's groups opened and closed around them, the body spilled to a
// temporary file once it is large, and the head (root element, definitions,
// the white page behind raster operations) put before it at the end.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "emfhost/svg_state.h"

namespace emfhost::svg {

void SvgSink::State::MaybeSpill() {
    if (!spillBody || body.size() < kSpillBytes) return;
    if (spillFd < 0 && (spillFd = OpenTemporaryFile("emfhost-svg")) < 0) {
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

void SvgSink::State::CloseGroup() {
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

void SvgSink::State::CloseClipGroups() {
    CloseGroup();
    for (; clipGroups > 0; --clipGroups)
        body += "</g>";
    // (A body emptied into the spill file ended a line: the group just
    // closed, or one still open, wrote after it.)
    if (!body.empty() && body.back() != '\n') body += '\n';
}

void SvgSink::State::Emit(Pieces open, Pieces close, std::string_view style) {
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
    double wmm = s.widthMm, hmm = s.heightMm;
    // The resolutions are whole dots per inch, truncated: two one apart are
    // the same square pixels, and the page keeps the frame's shape, not the
    // truncation's (which stretched it by up to 1.4% at 72 dpi).
    const int64_t xRes = s.header.xResolution, yRes = s.header.yResolution;
    if (xRes + 1 == yRes) wmm = wmm * double(xRes) / double(yRes);
    if (yRes + 1 == xRes) hmm = hmm * double(yRes) / double(xRes);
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
