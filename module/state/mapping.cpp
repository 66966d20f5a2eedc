// Map mode, window and viewport records, and the page transform.
#include "state/mapping.h"

#include "input/readers.h"

namespace emf {

namespace {

bool IsScalableMode(uint8_t mode) { return mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC; }

void MarkSet(TransformBlock &b, uint32_t bits) {
    b.flags = b.flags == TRANSFORM_IDENTITY ? bits : b.flags | bits;
}

void ScaleStep(FilterProc *p) {
    PositionSnapshot &s = p->snap;
    TransformBlock &page = s.pageTransform;
    if (IsScalableMode(s.mapMode)) {
        page.scaleX = ExtentRatio(s.viewportExt.x, s.windowExt.x);
        page.scaleY = ExtentRatio(s.viewportExt.y, s.windowExt.y);
    } else {
        page.scaleX = page.scaleY = MapModeRatio(s.mapMode);
    }
    MarkSet(page, TRANSFORM_PAGE_SCALE);
}

void OriginStep(FilterProc *p) {
    PositionSnapshot &s = p->snap;
    TransformBlock &page = s.pageTransform;
    page.originX = s.windowOrg.x;
    page.originY = s.windowOrg.y;
    // Wrap-around differences, as the host composes them back.
    page.offsetX = int32_t(uint32_t(s.viewportOrg.x) - uint32_t(s.windowOrg.x));
    page.offsetY = int32_t(uint32_t(s.viewportOrg.y) - uint32_t(s.windowOrg.y));
    MarkSet(page, TRANSFORM_PAGE_ORIGIN);
}

// The extent an extent record asks for, or false when the record is to be
// ignored.  A component of 1 stands for "the other extent" (window record)
// or the picture-frame size (viewport record); a component of 0 is refused.
bool AcceptExtent(FilterProc *p, bool window, EmfPoint *ext) {
    StateStreamState &ss = p->st.state;
    ss.pendingExt.x = ReadI32(p);
    ss.pendingExt.y = ReadI32(p);
    if (!IsScalableMode(p->snap.mapMode)) return false;
    if (ss.pendingExt.x == 1 || ss.pendingExt.y == 1) {
        if (window) {
            ss.pendingExt = p->snap.viewportExt;
        } else {
            const EmfRect &f = p->st.graphicHeader.pictureFrame;
            ss.pendingExt = {int32_t(uint32_t(f.right) - uint32_t(f.left)),
                             int32_t(uint32_t(f.bottom) - uint32_t(f.top))};
        }
    } else if (ss.pendingExt.x == 0 || ss.pendingExt.y == 0) {
        return false;
    }
    *ext = ss.pendingExt;
    return true;
}

void SetExtent(FilterProc *p, bool window) {
    EmfPoint ext;
    if (!AcceptExtent(p, window, &ext)) return;
    p->st.breakCheck = true;
    EmfPoint &current = window ? p->snap.windowExt : p->snap.viewportExt;
    if (ext.x == current.x && ext.y == current.y) return;
    current = ext;
    UpdateMapping(p);
}

// Returns true when the origin changed.
bool SetOrigin(FilterProc *p, EmfPoint &current) {
    StateStreamState &ss = p->st.state;
    ss.pendingOrg.x = ReadI32(p);
    ss.pendingOrg.y = ReadI32(p);
    if (ss.pendingOrg.x == current.x && ss.pendingOrg.y == current.y) return false;
    current = ss.pendingOrg;
    UpdateMapping(p);
    return true;
}

// v * num / den, the product taken in 64 bits so that no intermediate wraps;
// a quotient beyond 32 bits saturates.
int32_t ScaleExtent(int32_t v, int32_t num, int32_t den) {
    int64_t q = int64_t(v) * num / den;
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return int32_t(q);
}

void ScaleExtentRecord(FilterProc *p, EmfPoint &ext) {
    const int32_t xNum = ReadI32(p), xDen = ReadI32(p);
    const int32_t yNum = ReadI32(p), yDen = ReadI32(p);
    if (!IsScalableMode(p->snap.mapMode)) return;
    // A zero denominator scales to nothing meaningful: the record is void.
    if (xDen == 0 || yDen == 0) return;
    ext.x = ScaleExtent(ext.x, xNum, xDen);
    ext.y = ScaleExtent(ext.y, yNum, yDen);
    UpdateMapping(p);
    p->st.breakCheck = true;
}

} // namespace

void UpdateMapping(FilterProc *p) {
    switch (p->st.recordType) {
    case EMR_SETWINDOWEXTEX:
    case EMR_SETVIEWPORTEXTEX:
    case EMR_SETMAPMODE:
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: ScaleStep(p); break;
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTORGEX: OriginStep(p); break;
    case EMR_RESTOREDC:
        ScaleStep(p);
        OriginStep(p);
        break;
    default: break;
    }
    SendTransform(p);
}

void SendTransform(FilterProc *p) {
    const PositionSnapshot &s = p->snap;
    TransformPayload t;
    if (s.worldTransform.flags != TRANSFORM_IDENTITY) {
        t.count = 2;
        t.blocks[0] = s.worldTransform;
        t.blocks[1] = s.pageTransform;
    } else if (s.pageTransform.flags != TRANSFORM_IDENTITY) {
        t.count = 1;
        t.blocks[0] = s.pageTransform;
    } else {
        return;
    }
    EmitGraphic(p, GOP_TRANSFORM, TRANSFORM_PAYLOAD_SIZE(t.count), &t);
}

void SendIdentityTransform(FilterProc *p) {
    TransformPayload t = {};
    t.count = 1;
    t.blocks[0] = kIdentityTransform;
    EmitGraphic(p, GOP_TRANSFORM, TRANSFORM_PAYLOAD_SIZE(1), &t);
}

void HandleSetMapMode(FilterProc *p) {
    p->snap.mapMode = uint8_t(ReadU32(p));
    UpdateMapping(p);
}

void HandleSetWindowExtEx(FilterProc *p) { SetExtent(p, true); }
void HandleSetViewportExtEx(FilterProc *p) { SetExtent(p, false); }

void HandleSetWindowOrgEx(FilterProc *p) {
    SetOrigin(p, p->snap.windowOrg);
    p->st.breakCheck = true; // changed or not
}

void HandleSetViewportOrgEx(FilterProc *p) { SetOrigin(p, p->snap.viewportOrg); }

void HandleScaleViewportExtEx(FilterProc *p) { ScaleExtentRecord(p, p->snap.viewportExt); }
void HandleScaleWindowExtEx(FilterProc *p) { ScaleExtentRecord(p, p->snap.windowExt); }

} // namespace emf
