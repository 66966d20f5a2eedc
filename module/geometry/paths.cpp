// Paths.  The host wants a path's bounding rectangle when the path begins,
// but a metafile states it only in the record that uses the path, after
// EMR_ENDPATH.  So EMR_BEGINPATH looks ahead over the record headers to the
// end of the path, takes the rectangle from there, and returns; the records
// of the path are then handled as usual and land inside the host path.
#include "geometry/geometry.h"
#include "geometry/path.h"
#include "objects/objects.h"

namespace emf {

namespace {

constexpr uint32_t kHeaderSize = 8; // iType, nSize
constexpr uint32_t kEndOfScanType = 0xFFFFFFFFu;

void DrawPath(FilterProc *p, uint32_t mode) {
    p->st.breakCheck = true;
    PathState &path = p->snap.path;
    if (path.pathInterrupted == 0 && path.pathAborted == 0) {
        const PathDrawPayload draw = {mode};
        EmitGraphic(p, GOP_PATH_DRAW, sizeof draw, &draw);
    } else {
        // A path that text interrupted is not drawn; the mark is used up.
        path.pathInterrupted = 0;
    }
}

} // namespace

void HandleBeginPath(FilterProc *p) {
    StreamState &st = p->st;
    PathState &path = p->snap.path;
    HostInputStream *in = In(p);
    // A record shorter than its own header cannot be stepped over (the
    // record loop refuses it too, once this handler returns).
    if (st.recordSize < kHeaderSize) Abort(p, ABORT_BAD_DATA);
    path.pathOpen = 1;
    // A new path starts with no marks: an EMR_ABORTPATH met earlier, or an
    // interruption by text that no drawing record used up (the path went
    // to a clip, or was left), concerned a path before this one.
    path.pathAborted = 0;
    path.pathInterrupted = 0;
    const uint32_t resume = CurrentOffset(in);

    // Step over whole records until the path ends.  Every step moves at
    // least one header forward and none may carry past 2^32, so the scan
    // ends: at its end record, or at the end of the input, where the readers
    // report it.
    const uint64_t from = uint64_t(st.recordStart) + st.recordSize;
    uint64_t at = from;
    uint32_t type;
    GeometryStreamState &g = p->st.geometry;
    if (g.pathScanType != 0 && from >= g.pathScanFrom && from <= g.pathScanStop) {
        at = g.pathScanStop;
        type = g.pathScanType;
    } else {
        for (;;) {
            if (at > UINT32_MAX) Abort(p, ABORT_BAD_DATA);
            SeekTo(in, uint32_t(at));
            type = ReadU32(p);
            if (type == EMR_ENDPATH || type == EMR_ABORTPATH || type == EMR_EOF || type == 0 ||
                type == kEndOfScanType)
                break;
            const uint32_t size = ReadU32(p);
            if (size < kHeaderSize) Abort(p, ABORT_BAD_DATA);
            at += size;
        }
        if (type == 0 || type == kEndOfScanType) Abort(p, ABORT_BAD_DATA);
        g.pathScanFrom = uint32_t(from);
        g.pathScanStop = uint32_t(at);
        g.pathScanType = type;
    }
    const uint32_t stop = uint32_t(at);

    if (type == EMR_ABORTPATH) {
        // The path disappears: the record loop goes on after the
        // EMR_ABORTPATH as if it had just handled it.
        path.pathOpen = 0;
        st.recordStart = stop;
        st.recordSize = kHeaderSize;
        SeekTo(in, stop + kHeaderSize);
        return;
    }

    // Bytes 16..31 of the end record: for EMR_ENDPATH (8 bytes) the
    // rclBounds of the record that uses the path.
    if (at + 32 > uint64_t(UINT32_MAX) + 1) Abort(p, ABORT_BAD_DATA);
    SeekTo(in, stop + 16);
    PathBeginPayload header;
    header.size = sizeof header;
    header.bounds = ReadRect(p);
    header.reserved = 0;
    path.pathHeader = header;
    EmitGraphic(p, GOP_PATH_BEGIN, sizeof header, &header);
    SeekTo(in, resume);
}

void HandleEndPath(FilterProc *p) {
    p->snap.path.pathOpen = 0;
    EmitGraphic(p, GOP_PATH_END, 0, nullptr);
}

void HandleCloseFigure(FilterProc *p) { EmitGraphic(p, GOP_CLOSE_FIGURE, 0, nullptr); }

void HandleFillPath(FilterProc *p) { DrawPath(p, PATH_DRAW_FILL); }
void HandleStrokeAndFillPath(FilterProc *p) { DrawPath(p, PATH_DRAW_STROKE_AND_FILL); }
void HandleStrokePath(FilterProc *p) { DrawPath(p, PATH_DRAW_STROKE); }

void HandleSelectClipPath(FilterProc *p) {
    const uint32_t value = ClipPathValue(ReadU32(p));
    if (value == CLIP_PATH_OFF) return; // not a combination mode: nothing is sent
    p->st.breakCheck = true;
    EmitAttrU32(p, GAT_CLIP_PATH, value);
    ClipLogLose(p); // a drawn path is not kept to be sent again
}

// Reached by the record loop, not by a look-ahead: no path is drawn until
// the next one begins.
void HandleAbortPath(FilterProc *p) { p->snap.path.pathAborted = 1; }

} // namespace emf
