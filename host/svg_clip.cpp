// The renderer's clip algebra: the clip is a list of steps, each replacing
// the clip or combining it with a path; intersections alone become nested
// clipping groups, any other combination a chain of luminance masks.
#include "emfhost/svg_state.h"

namespace emfhost::svg {

void SvgSink::State::AppendMaskArea(std::string &s) const {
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

std::string SvgSink::State::BigRect(const char *fill) const {
    std::string s = "<rect";
    AppendMaskArea(s);
    s += " fill=\"";
    s += fill;
    s += "\"/>";
    return s;
}

std::string SvgSink::State::MaskHead(const std::string &id) const {
    std::string s = "<mask id=\"" + id + "\" maskUnits=\"userSpaceOnUse\"";
    AppendMaskArea(s);
    s += '>';
    return s;
}

std::string SvgSink::State::ClipPathElement(const ClipOp &op, const char *fill,
                                            const std::string &mask) {
    std::string s = "<path d=\"" + op.d() + "\" fill=\"" + fill + '"';
    if (!op.evenOdd) s += " fill-rule=\"nonzero\"";
    if (!mask.empty()) s += " mask=\"url(#" + mask + ")\"";
    return s + "/>";
}

void SvgSink::State::OpenClipGroups() {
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

void SvgSink::State::ApplyClip(uint32_t op) {
    if (op == kClipOff) {
        if (!clip.empty()) ++clipVersion;
        clip.clear();
        return;
    }
    if (op != CLIP_PATH_COPY && op != CLIP_PATH_AND && op != CLIP_PATH_OR && op != CLIP_PATH_XOR &&
        op != CLIP_PATH_DIFF)
        return;
    if (lastPath == nullptr || lastPath->empty()) return; // no path: the clip stays
    ClipOp c{op, lastPath, fillMode == kFillAlternate || fillMode == 0, {}, {}};
    ++clipVersion;
    if (op == CLIP_PATH_COPY) {
        clip.assign(1, c);
    } else if (clip.empty()) {
        // No clip is the whole page: intersecting gives the path, a
        // union keeps the page, the other two cut the path out of it.
        if (op == CLIP_PATH_AND) {
            c.op = CLIP_PATH_COPY;
            clip.assign(1, c);
        } else if (op != CLIP_PATH_OR) {
            clip.push_back(ClipOp{CLIP_PATH_COPY, nullptr, true, {}, {}});
            clip.push_back(c);
        }
    } else {
        clip.push_back(c);
    }
}

} // namespace emfhost::svg
