// The record types the module passes over without a handler: nothing they
// say reaches the picture.  EMR_HEADER, which the open has read already, is
// left out.  The module is loaded at run time and cannot be asked, so the
// list is kept here; a test holds it to the module's dispatch table.
#pragma once

#include <cstdint>

#include <emffilter/emffilter_codes.h>

namespace emfhost::tool {

inline constexpr uint32_t kSkippedRecords[] = {
    EMR_SETMAPPERFLAGS,
    EMR_SETSTRETCHBLTMODE,
    EMR_SETCOLORADJUSTMENT,
    EMR_SETMETARGN,
    EMR_DELETEOBJECT,
    EMR_REALIZEPALETTE,
    EMR_FLATTENPATH,
    EMR_WIDENPATH,
    69,
    EMR_GDICOMMENT,
    EMR_SETICMMODE,
    EMR_CREATECOLORSPACE,
    EMR_SETCOLORSPACE,
    EMR_DELETECOLORSPACE,
    EMR_GLSRECORD,
    EMR_GLSBOUNDEDRECORD,
    EMR_PIXELFORMAT,
    EMR_DRAWESCAPE,
    EMR_EXTESCAPE,
    107,
    EMR_FORCEUFIMAPPING,
    EMR_NAMEDESCAPE,
    EMR_COLORCORRECTPALETTE,
    EMR_SETICMPROFILEA,
    EMR_SETICMPROFILEW,
    EMR_SETLAYOUT,
    EMR_TRANSPARENTBLT,
    117,
    EMR_SETLINKEDUFIS,
    EMR_SETTEXTJUSTIFICATION,
};

} // namespace emfhost::tool
