// Coordinate mapping: the map mode, window and viewport become the page
// transform, which goes to the host (after the world transform, when one is
// set) as GOP_TRANSFORM.  No coordinate is ever converted by the module.
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

#include "filter/instance.h"

namespace emf {

// The page block's scale for an extent pair: viewport over window, both
// brought into 16-bit range together, the sign on the numerator, a zero
// denominator replaced by 1.  Handles every 32-bit value, -2^31 included.
PackedRatio ExtentRatio(int32_t viewportExtent, int32_t windowExtent);

// The fixed scale of a map mode other than MM_ISOTROPIC / MM_ANISOTROPIC.
PackedRatio MapModeRatio(uint8_t mapMode);

// Recomputes the parts of the page transform that the record being handled
// (p->st.recordType) affects, then sends the transform (SendTransform).
// Extent and map-mode records recompute the scale, origin records the
// origin, EMR_RESTOREDC both; any other record neither.
void UpdateMapping(FilterProc *p);

// GOP_TRANSFORM for a mapping change: world and page block when a world
// transform is set, else the page block when it is not the identity, else
// nothing.
void SendTransform(FilterProc *p);

// The transform of a stream's start: logical units are device units.
inline constexpr TransformBlock kIdentityTransform = {
    TRANSFORM_IDENTITY, 0, 0, 0, 0, PACKED_RATIO_ONE, PACKED_RATIO_ONE, PACKED_RATIO_ZERO,
    PACKED_RATIO_ZERO,  0};

// Whether the host maps logical units to device units one to one (no
// GOP_TRANSFORM other than the identity has gone out).
inline bool TransformIsIdentity(const FilterProc *p) {
    return p->snap.worldTransform.flags == TRANSFORM_IDENTITY &&
           p->snap.pageTransform.flags == TRANSFORM_IDENTITY;
}

// GOP_TRANSFORM with the identity block alone: what follows is in device
// units, until SendTransform brings the current transform back.
void SendIdentityTransform(FilterProc *p);

void HandleSetMapMode(FilterProc *p);
void HandleSetWindowExtEx(FilterProc *p);
void HandleSetViewportExtEx(FilterProc *p);
void HandleSetWindowOrgEx(FilterProc *p);
void HandleSetViewportOrgEx(FilterProc *p);
void HandleScaleViewportExtEx(FilterProc *p);
void HandleScaleWindowExtEx(FilterProc *p);

} // namespace emf
