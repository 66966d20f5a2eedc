// Records of the objects subsystem: object table, pens, brushes, fonts,
// colours, palettes, regions, clipping and flood fill.
#pragma once

#include "flow/record_binding.h"

namespace emf {

inline constexpr RecordBinding kObjectsRecords[] = {
    {EMR_SELECTOBJECT, nullptr},
    {EMR_CREATEPEN, nullptr},
    {EMR_CREATEBRUSHINDIRECT, nullptr},
    {EMR_EXTCREATEFONTINDIRECTW, nullptr},
    {EMR_CREATEMONOBRUSH, nullptr},
    {EMR_CREATEDIBPATTERNBRUSHPT, nullptr},
    {EMR_EXTCREATEPEN, nullptr},
    {EMR_SETPIXELV, nullptr},
    {EMR_SETTEXTCOLOR, nullptr},
    {EMR_SETBKCOLOR, nullptr},
    {EMR_SELECTPALETTE, nullptr},
    {EMR_CREATEPALETTE, nullptr},
    {EMR_SETPALETTEENTRIES, nullptr},
    {EMR_RESIZEPALETTE, nullptr},
    {EMR_INTERSECTCLIPRECT, nullptr},
    {EMR_EXTFLOODFILL, nullptr},
    {EMR_FILLRGN, nullptr},
    {EMR_FRAMERGN, nullptr},
    {EMR_INVERTRGN, nullptr},
    {EMR_PAINTRGN, nullptr},
};

} // namespace emf
