// Records of the drawing-state subsystem: device-context attributes,
// save/restore, coordinate mapping, world transform.
#pragma once

#include "flow/record_binding.h"
#include "state/dc_state.h"
#include "state/mapping.h"
#include "state/world_transform.h"

namespace emf {

// Pairs state record types with the handlers that carry them out, one handler to a type, as a
// table fixed at compile time. A handler gets only the instance, so it takes its record's fields
// from the input itself. The two world-transform handlers, for instance, read the stored matrix,
// update the snapshot and send the result to the host.
inline constexpr RecordBinding kStateRecords[] = {
    {EMR_SETBRUSHORGEX, HandleSetBrushOrgEx},
    {EMR_SETBKMODE, HandleSetBkMode},
    {EMR_SETPOLYFILLMODE, HandleSetPolyFillMode},
    {EMR_SETROP2, HandleSetRop2},
    {EMR_SETTEXTALIGN, HandleSetTextAlign},
    {EMR_SAVEDC, HandleSaveDc},
    {EMR_RESTOREDC, HandleRestoreDc},
    {EMR_SETARCDIRECTION, HandleSetArcDirection},
    {EMR_SETMITERLIMIT, HandleSetMiterLimit},
    {EMR_SETWINDOWEXTEX, HandleSetWindowExtEx},
    {EMR_SETWINDOWORGEX, HandleSetWindowOrgEx},
    {EMR_SETVIEWPORTEXTEX, HandleSetViewportExtEx},
    {EMR_SETVIEWPORTORGEX, HandleSetViewportOrgEx},
    {EMR_SETMAPMODE, HandleSetMapMode},
    {EMR_SCALEVIEWPORTEXTEX, HandleScaleViewportExtEx},
    {EMR_SCALEWINDOWEXTEX, HandleScaleWindowExtEx},
    {EMR_SETWORLDTRANSFORM, HandleSetWorldTransform},
    {EMR_MODIFYWORLDTRANSFORM, HandleModifyWorldTransform},
};

} // namespace emf
