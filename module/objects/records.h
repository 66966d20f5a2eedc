// Records of the objects subsystem: object table, pens, brushes, fonts,
// colours, palettes, regions, clipping and flood fill.
#pragma once

#include "flow/record_binding.h"
#include "objects/objects.h"

namespace emf {

// Binds record types to their handlers at compile time, as one inline table shared by all
// including sources. Where several types share a handler, the row doesn't pass on which one
// matched, so the handler must look at the stream's record type itself: HandleRegionFill does so
// to demand 64 bytes for EMR_FILLRGN, which carries a brush handle, but 60 for EMR_INVERTRGN and
// EMR_PAINTRGN. Rows follow topic, not ascending record number.
inline constexpr RecordBinding kObjectsRecords[] = {
    {EMR_SELECTOBJECT, HandleSelectObject},
    {EMR_CREATEPEN, HandleCreateObject},
    {EMR_CREATEBRUSHINDIRECT, HandleCreateObject},
    {EMR_EXTCREATEFONTINDIRECTW, HandleCreateObject},
    {EMR_CREATEMONOBRUSH, HandleCreateObject},
    {EMR_CREATEDIBPATTERNBRUSHPT, HandleCreateObject},
    {EMR_EXTCREATEPEN, HandleCreateObject},
    {EMR_SETPIXELV, HandleSetPixelV},
    {EMR_SETTEXTCOLOR, HandleSetTextColor},
    {EMR_SETBKCOLOR, HandleSetBkColor},
    {EMR_SELECTPALETTE, HandleSelectPalette},
    {EMR_CREATEPALETTE, HandlePaletteRecord},
    {EMR_SETPALETTEENTRIES, HandlePaletteRecord},
    {EMR_RESIZEPALETTE, HandlePaletteRecord},
    {EMR_INTERSECTCLIPRECT, HandleIntersectClipRect},
    {EMR_EXCLUDECLIPRECT, HandleExcludeClipRect},
    {EMR_EXTSELECTCLIPRGN, HandleExtSelectClipRegion},
    {EMR_OFFSETCLIPRGN, HandleOffsetClipRegion},
    {EMR_EXTFLOODFILL, HandleExtFloodFill},
    {EMR_FILLRGN, HandleRegionFill},
    {EMR_FRAMERGN, HandleFrameRegion},
    {EMR_INVERTRGN, HandleRegionFill},
    {EMR_PAINTRGN, HandleRegionFill},
};

} // namespace emf
