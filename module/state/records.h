// Records of the drawing-state subsystem: device-context attributes,
// save/restore, coordinate mapping, world transform.
#pragma once

#include "flow/record_binding.h"

namespace emf {

inline constexpr RecordBinding kStateRecords[] = {
    {EMR_SETBRUSHORGEX, nullptr},
    {EMR_SETBKMODE, nullptr},
    {EMR_SETPOLYFILLMODE, nullptr},
    {EMR_SETROP2, nullptr},
    {EMR_SETTEXTALIGN, nullptr},
    {EMR_SAVEDC, nullptr},
    {EMR_RESTOREDC, nullptr},
    {EMR_SETARCDIRECTION, nullptr},
    {EMR_SETWINDOWEXTEX, nullptr},
    {EMR_SETWINDOWORGEX, nullptr},
    {EMR_SETVIEWPORTEXTEX, nullptr},
    {EMR_SETVIEWPORTORGEX, nullptr},
    {EMR_SETMAPMODE, nullptr},
    {EMR_SCALEVIEWPORTEXTEX, nullptr},
    {EMR_SCALEWINDOWEXTEX, nullptr},
    {EMR_SETWORLDTRANSFORM, nullptr},
    {EMR_MODIFYWORLDTRANSFORM, nullptr},
};

} // namespace emf
