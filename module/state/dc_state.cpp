// Device-context attribute records and EMR_SAVEDC / EMR_RESTOREDC.
//
// The save stack lives outside the snapshot and is keyed by the file offset
// of each saving record: after the host goes back to an earlier snapshot,
// a save record met again is recognised (its entry, or a later one, is on
// the stack) and only raises the level, and a restore never brings back a
// state saved further on in the file.
#include "state/dc_state.h"

#include <cstring>

#include "filter/heap.h"
#include "input/readers.h"
#include "objects/objects.h"
#include "state/mapping.h"

namespace emf {

void HandleSetBkMode(FilterProc *p) {
    const uint32_t mode = ReadU32(p);
    // Kept as the picture reads it: anything but transparent is opaque.
    p->snap.bkMode = uint8_t(mode == BK_MODE_TRANSPARENT ? BK_MODE_TRANSPARENT : BK_MODE_OPAQUE);
    EmitAttrU32(p, GAT_BK_MODE, mode);
    p->st.breakCheck = true;
}

void HandleSetPolyFillMode(FilterProc *p) {
    const uint32_t mode = ReadU32(p);
    p->snap.polyFillMode = uint8_t(mode);
    EmitAttrU32(p, GAT_POLY_FILL_MODE, mode);
}

void HandleSetRop2(FilterProc *p) {
    const uint32_t mode = ReadU32(p);
    p->snap.rop2 = uint8_t(mode);
    EmitAttrU32(p, GAT_ROP2, mode);
}

// The mode replaces the alignment whole, as the drawing model does: TA_TOP
// and TA_LEFT are 0, so a file that sets them after TA_BASELINE means top
// and left.  Bits 8..31 (the reading order) are not kept.
void HandleSetTextAlign(FilterProc *p) { p->snap.textAlign = uint8_t(ReadU32(p)); }

void HandleSetArcDirection(FilterProc *p) { p->snap.arcDirection = uint8_t(ReadU32(p)); }

// The drawing model reads the limit as an IEEE single, but writers store
// it as an integer too (10 as 0x0000000A, which read as a single is next
// to 0): bits below the smallest normal single are taken as that integer.
// A limit below 1 (or not a number) is refused, as the drawing model does.
void HandleSetMiterLimit(FilterProc *p) {
    const uint32_t bits = ReadU32(p);
    double limit;
    if (bits < 0x00800000u) {
        limit = bits;
    } else {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        limit = f;
    }
    if (!(limit >= 1)) return;
    const double k = limit * 1000;
    const uint32_t value = k >= MITER_LIMIT_MAX ? MITER_LIMIT_MAX : uint32_t(k + 0.5);
    EmitMiterLimit(p, value);
}

void EmitMiterLimit(FilterProc *p, uint32_t value) {
    uint32_t &sent = p->st.objects.miterLimit;
    if (value == (sent == 0 ? MITER_LIMIT_DEFAULT : sent)) return;
    sent = value;
    EmitAttrU32(p, GAT_MITER_LIMIT, value);
}

void HandleSetBrushOrgEx(FilterProc *p) {
    const EmfRect &f = p->st.graphicHeader.pictureFrame;
    BrushOriginPayload b;
    b.size = BRUSH_ORIGIN_SIZE;
    b.frameWidth = int32_t(uint32_t(f.right) - uint32_t(f.left));
    b.frameHeight = int32_t(uint32_t(f.bottom) - uint32_t(f.top));
    b.x = ReadI32(p);
    b.y = ReadI32(p);
    EmitAttr(p, GAT_BRUSH_ORIGIN, sizeof b, &b);
}

void HandleSaveDc(FilterProc *p) {
    StateStreamState &ss = p->st.state;
    PositionSnapshot &s = p->snap;
    const uint32_t r = p->st.recordStart;
    const uint16_t nextLevel = uint16_t(s.saveLevel + 1u);
    // Saved before (a replay from an earlier snapshot), or the stack is
    // full: the level counts on, nothing is pushed.
    if ((ss.saveCount > 0 && ss.saveStack[ss.saveCount - 1].recordOffset >= r) ||
        ss.saveCount >= kMaxSavedStates) {
        s.saveLevel = nextLevel;
        return;
    }
    void *block = ss.saveStack;
    void *heads = ss.levelHeads;
    uint32_t covered = ss.levelHeadCount;
    if (!MemReserve(&heads, &covered, uint32_t(s.saveLevel) + 1u, sizeof(uint32_t), 0x10000) ||
        !MemReserve(&block, &ss.saveCapacity, ss.saveCount + 1u, sizeof(SavedDc),
                    kMaxSavedStates)) {
        ss.levelHeads = static_cast<uint32_t *>(heads); // a block that grew is still ours
        ReleaseStreamMemory(p);
        Abort(p, ABORT_NO_MEMORY);
    }
    ss.levelHeads = static_cast<uint32_t *>(heads);
    for (uint32_t l = ss.levelHeadCount; l < covered; ++l)
        ss.levelHeads[l] = 0;
    ss.levelHeadCount = covered;
    ss.saveStack = static_cast<SavedDc *>(block);
    const uint32_t index = ss.saveCount++;
    SavedDc &e = ss.saveStack[index];
    e.level = s.saveLevel;
    e.recordOffset = r;
    e.previous = ss.levelHeads[e.level];
    ss.levelHeads[e.level] = index + 1;
    e.windowOrg = s.windowOrg;
    e.windowExt = s.windowExt;
    e.viewportOrg = s.viewportOrg;
    e.viewportExt = s.viewportExt;
    e.bkMode = s.bkMode;
    e.bkColor = s.bkColor;
    e.worldTransform = s.worldTransform;
    e.mapMode = s.mapMode;
    e.textColor = s.textColor;
    e.clip = ClipLogMark(p);
    s.saveLevel = nextLevel;
}

void HandleRestoreDc(FilterProc *p) {
    StateStreamState &ss = p->st.state;
    PositionSnapshot &s = p->snap;
    EmitAttrU32(p, GAT_CLIP_PATH, CLIP_PATH_OFF); // the clip ends up off, whatever follows
    const uint32_t r = p->st.recordStart;
    const int32_t relative = ReadI32(p);
    if (relative == 0 || ss.saveCount == 0) {
        ClipLogReset(p, true);
        return;
    }

    // A negative value counts back from the current level; 64 bits so that
    // no value of the field can overflow.
    int64_t wanted = relative < 0 ? int64_t(s.saveLevel) + relative : int64_t(relative);
    if (wanted < 0) wanted = 0;
    const uint16_t level = uint16_t(uint64_t(wanted)); // levels compare as 16-bit values

    // The newest entry of the level saved before this record (the top one
    // included), through the level's chain; then exactly one entry, the
    // top, is dropped, however many levels the restore spans.
    const SavedDc *found = nullptr;
    uint32_t link = level < ss.levelHeadCount ? ss.levelHeads[level] : 0;
    for (; link != 0; link = ss.saveStack[link - 1].previous) {
        if (ss.saveStack[link - 1].recordOffset < r) {
            found = &ss.saveStack[link - 1];
            break;
        }
    }
    const SavedDc &top = ss.saveStack[--ss.saveCount];
    ss.levelHeads[top.level] = top.previous; // the top is the newest of its level
    if (found != nullptr) {
        const SavedDc &e = *found;
        s.windowOrg = e.windowOrg;
        s.windowExt = e.windowExt;
        s.viewportOrg = e.viewportOrg;
        s.viewportExt = e.viewportExt;
        // Sent even when unchanged: opaque text without its rectangle may
        // have left the host opaque.  Text drawn after a restore must not
        // paint the background its file turned off inside the saved state,
        // nor in the colour it chose there.
        s.bkMode = e.bkMode != 0 ? e.bkMode : uint8_t(BK_MODE_OPAQUE);
        EmitAttrU32(p, GAT_BK_MODE, s.bkMode);
        s.bkColor = e.bkColor;
        EmitAttrU32(p, GAT_BK_COLOR, s.bkColor);
        s.worldTransform = e.worldTransform;
        s.mapMode = e.mapMode;
        s.textColor = e.textColor;
        const ClipMark clip = e.clip;
        EmitAttrU32(p, GAT_TEXT_COLOR, s.textColor);
        UpdateMapping(p);
        // The saved clip comes back when the steps that made it are still
        // known; else it stays off.
        ClipLogRestore(p, clip);
    } else {
        ClipLogReset(p, true);
    }
    s.saveLevel = level;
    p->st.breakCheck = true;
}

} // namespace emf
