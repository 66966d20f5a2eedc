// The clip log.  The host only ever hears clip steps, and has no way to
// keep a clip aside and bring it back, so the module remembers the steps
// it sent since the clip was last turned off and sends them again where
// the drawing model brings a clip back: after the temporary clip of
// clipped text, and at EMR_RESTOREDC.  Each step keeps the transform it
// was sent under, so that the same rectangles land on the same pixels
// whatever the transform is when they are sent again.  EMR_OFFSETCLIPRGN
// moves the clip by sending its steps again under transforms moved by the
// offset; the moved steps are logged after the ones they came from (a
// "run"), and only the last run is the host's clip.
#include <cstring>

#include "filter/heap.h"
#include "objects/objects.h"
#include "state/mapping.h"

namespace emf {

static ClipLog &Log(FilterProc *p) { return p->st.objects.clip; }

// The first step of the host's clip.
static uint32_t RunStart(const ClipLog &c) {
    return c.stepCount == 0 ? 0 : c.data->steps[c.stepCount - 1].runStart;
}

void ClipLogReset(FilterProc *p, bool known) {
    ClipLog &c = Log(p);
    c.stepCount = 0;
    c.rectCount = 0;
    c.lost = known ? 0 : 1;
    c.resetByRecord = 1;
    c.resetOffset = p->st.recordStart;
    ++c.generation;
}

void ClipLogSectionStart(FilterProc *p) {
    ClipLogReset(p, true);
    Log(p).resetByRecord = 0; // the section reads the file from its start
}

void ClipLogLose(FilterProc *p) { ClipLogReset(p, false); }

void ClipLogRelease(FilterProc *p) {
    ClipLog &c = Log(p);
    MemRelease(c.data);
    c.stepCount = c.rectCount = 0;
    c.lost = 1;
}

void ClipLogBeginStep(FilterProc *p, uint32_t value, const EmfRect &bounds, bool device) {
    ClipLog &c = Log(p);
    if (c.lost) return;
    if (c.data == nullptr) {
        c.data = static_cast<ClipLogData *>(MemAlloc(sizeof(ClipLogData)));
        if (c.data == nullptr) {
            ReleaseStreamMemory(p);
            Abort(p, ABORT_NO_MEMORY);
        }
    }
    if (c.stepCount == kClipLogSteps) {
        ClipLogLose(p); // no room: the clip is still drawn, only not kept
        return;
    }
    const uint8_t run = uint8_t(RunStart(c));
    ClipStep &s = c.data->steps[c.stepCount++];
    s.runStart = run;
    s.recordOffset = p->st.recordStart;
    s.value = value;
    s.device = device ? 1 : 0;
    s.firstRect = c.rectCount;
    s.rectCount = 0;
    s.bounds = bounds;
    s.world = device ? kIdentityTransform : p->snap.worldTransform;
    s.page = device ? kIdentityTransform : p->snap.pageTransform;
}

void ClipLogAddRect(FilterProc *p, const EmfRect &r) {
    ClipLog &c = Log(p);
    if (c.lost) return;
    if (c.rectCount == kClipLogRects) {
        ClipLogLose(p);
        return;
    }
    c.data->rects[c.rectCount++] = r;
    ++c.data->steps[c.stepCount - 1].rectCount;
}

// What SendTransform would send for the pair, the identity block included.
static uint32_t TransformOf(const TransformBlock &world, const TransformBlock &page,
                            TransformPayload *t) {
    std::memset(t, 0, sizeof *t);
    if (world.flags != TRANSFORM_IDENTITY) {
        t->count = 2;
        t->blocks[0] = world;
        t->blocks[1] = page;
    } else {
        t->count = 1;
        t->blocks[0] = page.flags != TRANSFORM_IDENTITY ? page : kIdentityTransform;
    }
    return TRANSFORM_PAYLOAD_SIZE(t->count);
}

// Sends (after the clip off, when `off`) every logged step, each under its own
// transform; the current transform goes out again when the host was left
// with another.
static void SendLoggedSteps(FilterProc *p, bool off) {
    const ClipLog &c = Log(p);
    if (off) EmitAttrU32(p, GAT_CLIP_PATH, CLIP_PATH_OFF);
    TransformPayload current, host, wanted;
    const uint32_t currentSize =
        TransformOf(p->snap.worldTransform, p->snap.pageTransform, &current);
    host = current;
    uint32_t hostSize = currentSize;
    for (uint32_t i = RunStart(c); i < c.stepCount; ++i) {
        const ClipStep &s = c.data->steps[i];
        const uint32_t size = TransformOf(s.world, s.page, &wanted);
        if (size != hostSize || std::memcmp(&wanted, &host, size) != 0) {
            EmitGraphic(p, GOP_TRANSFORM, size, &wanted);
            host = wanted;
            hostSize = size;
        }
        const PathBeginPayload header = {sizeof(PathBeginPayload), s.bounds, 0};
        EmitGraphic(p, GOP_PATH_BEGIN, sizeof header, &header);
        for (uint32_t k = 0; k < s.rectCount; ++k)
            EmitGraphic(p, GOP_RECTANGLE, sizeof(EmfRect), &c.data->rects[s.firstRect + k]);
        EmitGraphic(p, GOP_PATH_END, 0, nullptr);
        EmitAttrU32(p, GAT_CLIP_PATH, s.value);
    }
    if (hostSize != currentSize || std::memcmp(&host, &current, currentSize) != 0)
        EmitGraphic(p, GOP_TRANSFORM, currentSize, &current);
}

bool ClipTextBegin(FilterProc *p, const EmfRect &r) {
    const ClipLog &c = Log(p);
    if (c.lost) return false; // the clip could not be brought back: the text is not clipped
    const PathBeginPayload header = {sizeof(PathBeginPayload), r, 0};
    EmitGraphic(p, GOP_PATH_BEGIN, sizeof header, &header);
    EmitGraphic(p, GOP_RECTANGLE, sizeof r, &r);
    EmitGraphic(p, GOP_PATH_END, 0, nullptr);
    EmitAttrU32(p, GAT_CLIP_PATH, c.stepCount == RunStart(c) ? CLIP_PATH_COPY : CLIP_PATH_AND);
    return true;
}

void ClipTextEnd(FilterProc *p) {
    const ClipLog &c = Log(p);
    if (c.stepCount == RunStart(c))
        EmitAttrU32(p, GAT_CLIP_PATH, CLIP_PATH_OFF);
    else
        SendLoggedSteps(p, true);
}

ClipMark ClipLogMark(const FilterProc *p) {
    const ClipLog &c = p->st.objects.clip;
    return {c.generation, c.lost ? kClipMarkLost : c.stepCount};
}

void ClipLogRestore(FilterProc *p, ClipMark mark) {
    ClipLog &c = Log(p);
    // The steps of the saved clip are still the log's first ones only if
    // nothing dropped steps since.
    if (mark.steps == kClipMarkLost || c.lost || mark.generation != c.generation ||
        mark.steps > c.stepCount) {
        ClipLogReset(p, true); // the clip is off, as the host has it
        return;
    }
    if (mark.steps == 0) {
        ClipLogReset(p, true);
        return;
    }
    if (mark.steps != c.stepCount) {
        c.stepCount = mark.steps;
        const ClipStep &last = c.data->steps[mark.steps - 1];
        c.rectCount = uint8_t(last.firstRect + last.rectCount);
        ++c.generation;
    }
    SendLoggedSteps(p, false); // EMR_RESTOREDC has sent the clip off
}

void ClipLogTrim(FilterProc *p) {
    ClipLog &c = Log(p);
    const uint32_t resume = p->snap.resumePosition;
    if (c.resetByRecord && c.resetOffset >= resume) {
        ClipLogLose(p); // what came before the reset is not known
        return;
    }
    uint32_t n = c.stepCount;
    while (n > 0 && c.data->steps[n - 1].recordOffset >= resume)
        --n;
    if (n == c.stepCount) return;
    c.stepCount = uint8_t(n);
    const ClipStep *last = n == 0 ? nullptr : &c.data->steps[n - 1];
    c.rectCount = last == nullptr ? 0 : uint8_t(last->firstRect + last->rectCount);
    ++c.generation;
}

// v scaled by r, rounded half away from zero as GDI scales an offset.
static int32_t ScaleRounded(int32_t v, PackedRatio r) {
    const int64_t num = int64_t(v) * PackedRatioNum(r);
    const int64_t den = PackedRatioDen(r) == 0 ? 1 : PackedRatioDen(r);
    const int64_t q = (num < 0 ? num - den / 2 : num + den / 2) / den;
    return q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : int32_t(q);
}

// The offset in device units, for steps sent in device units (regions):
// the logical offset under the page scale, the world transform aside, as
// GDI converts it.  False under a fixed map mode, whose device unit is the
// host's resolution.
static bool DeviceOffset(const FilterProc *p, int32_t dx, int32_t dy, EmfPoint *out) {
    const uint8_t mode = p->snap.mapMode;
    if (mode >= MM_LOMETRIC && mode <= MM_TWIPS) return false;
    const TransformBlock &page = p->snap.pageTransform;
    const bool scaled = page.flags != TRANSFORM_IDENTITY;
    out->x = scaled && (page.flags & TRANSFORM_SCALE_X) ? ScaleRounded(dx, page.scaleX) : dx;
    out->y = scaled && (page.flags & TRANSFORM_SCALE_Y) ? ScaleRounded(dy, page.scaleY) : dy;
    return true;
}

static void AddOffset(TransformBlock &b, int32_t dx, int32_t dy) {
    b.flags = b.flags == TRANSFORM_IDENTITY ? (TRANSFORM_OFFSET_X | TRANSFORM_OFFSET_Y)
                                            : b.flags | TRANSFORM_OFFSET_X | TRANSFORM_OFFSET_Y;
    b.offsetX = int32_t(uint32_t(b.offsetX) + uint32_t(dx)); // wraps as the host composes
    b.offsetY = int32_t(uint32_t(b.offsetY) + uint32_t(dy));
}

// A logical step moves by the offset added after its world transform, which
// the page transform then scales: the move GDI makes in device units, with
// no rounding.  A device step moves by the device offset.
static void MoveStep(ClipStep &s, int32_t dx, int32_t dy, const EmfPoint &device) {
    if (s.device)
        AddOffset(s.page, device.x, device.y);
    else
        AddOffset(s.world, dx, dy);
}

void ClipLogOffset(FilterProc *p, int32_t dx, int32_t dy) {
    ClipLog &c = Log(p);
    // A clip made from a path stays where it is: the host cannot be told
    // to move it, and off would draw what it hides.
    if (c.lost) return;
    const uint32_t first = RunStart(c), n = c.stepCount - first;
    if (n == 0 || (dx == 0 && dy == 0)) return; // no clip: nothing moves
    ClipStep *steps = c.data->steps;
    EmfPoint device = {dx, dy};
    const bool deviceKnown = DeviceOffset(p, dx, dy, &device);
    for (uint32_t i = first; i < c.stepCount; ++i) {
        if (steps[i].device && !deviceKnown) {
            ClipLogLose(p); // the region cannot be moved: it stays, no longer known
            return;
        }
    }
    const uint32_t firstRect = steps[first].firstRect, rects = c.rectCount - firstRect;
    if (c.stepCount + n <= kClipLogSteps && c.rectCount + rects <= kClipLogRects) {
        // The moved clip after the steps it came from, which a saved clip
        // may still be made of.
        const uint8_t run = c.stepCount;
        for (uint32_t i = 0; i < n; ++i) {
            ClipStep &s = steps[c.stepCount] = steps[first + i];
            s.recordOffset = p->st.recordStart;
            s.runStart = run;
            s.firstRect = uint8_t(s.firstRect + rects);
            MoveStep(s, dx, dy, device);
            ++c.stepCount;
        }
        std::memcpy(&c.data->rects[c.rectCount], &c.data->rects[firstRect],
                    rects * sizeof(EmfRect));
        c.rectCount = uint8_t(c.rectCount + rects);
    } else {
        // No room for a copy: the clip moves in place, to the log's start.
        // A saved clip that shares its steps is no longer known, nor is the
        // clip before this record when a snapshot before it is brought back.
        std::memmove(&steps[0], &steps[first], n * sizeof(ClipStep));
        std::memmove(&c.data->rects[0], &c.data->rects[firstRect], rects * sizeof(EmfRect));
        for (uint32_t i = 0; i < n; ++i) {
            steps[i].runStart = 0;
            steps[i].firstRect = uint8_t(steps[i].firstRect - firstRect);
            MoveStep(steps[i], dx, dy, device);
        }
        c.stepCount = uint8_t(n);
        c.rectCount = uint8_t(rects);
        ++c.generation;
        c.resetByRecord = 1;
        c.resetOffset = p->st.recordStart;
    }
    SendLoggedSteps(p, true);
    p->st.breakCheck = true;
}

} // namespace emf
