// The object table, pens, brushes and fonts, palettes and pattern brushes:
// the operations other subsystems and the record handlers share.
#pragma once

#include <cstdint>

#include "filter/instance.h"

namespace emf {

// Statuses of the object operations: 0, or ERR_NO_MEMORY once the
// per-stream memory was released for want of memory (the caller then ends
// VwStreamRead with that result at once).
using ObjectStatus = uint16_t;

// Enters the creation record being handled (input just after its header).
ObjectStatus RegisterObject(FilterProc *p);

// Section start: every entry's handle becomes 0 (free); objects created
// before are no longer found.
void ForgetObjects(FilterProc *p);

// Applies ihObject / ihBrush; the input is just after the handle field.
ObjectStatus SelectObjectHandle(FilterProc *p, uint32_t handle);
ObjectStatus ApplyTableObject(FilterProc *p, uint32_t handle);
void ApplyStockObject(FilterProc *p, uint32_t handle);

// Section start: the stored pen and brush become the drawing model's
// defaults, the stock black pen and white brush (nothing is emitted).
void SetDefaultObjects(FilterProc *p);

// Sends GAT_PEN_GEOMETRY for the pen just sent, whose ends and joins are
// `geometry` (LINE_CAP_* | LINE_JOIN_*): always when they are not round, and
// once more when round ones follow others.
void EmitPenGeometry(FilterProc *p, uint32_t geometry);

// Sends the current pen's GAT_PEN_DASHES when it has its own dashes, and
// the empty pattern once when the host holds one the pen has not.
void EmitPenDashes(FilterProc *p);
// Before a temporary solid pen: the host drops a pattern it holds, which
// EmitPenDashes sends again with the current pen.
void HidePenDashes(FilterProc *p);

// Turns a re-read EMR_CREATEMONOBRUSH / EMR_CREATEDIBPATTERNBRUSHPT (input
// just after its 8-byte header) into the current brush.
ObjectStatus ApplyPatternBrush(FilterProc *p, uint32_t recordStart);

// Scales a pen width by the horizontal factors of the world and page
// transforms that carry a scale.  Returns false when neither does.
bool ScalePenWidth(const FilterProc *p, int32_t *width);

// The clip log (clip_log.cpp).  Reset: the clip was turned off or
// replaced; `known` false when by something the log cannot hold (a path).
void ClipLogReset(FilterProc *p, bool known);
void ClipLogSectionStart(FilterProc *p);
void ClipLogLose(FilterProc *p);
void ClipLogRelease(FilterProc *p);
// A step that combines the clip with a path of rectangles, added one by one;
// logical units under the current transform, or device units.
void ClipLogBeginStep(FilterProc *p, uint32_t value, const EmfRect &bounds, bool device);
void ClipLogAddRect(FilterProc *p, const EmfRect &r);
// Clipped text: the clip intersected with r for the string (false: not
// clipped, the clip could not be brought back), then the clip as before.
bool ClipTextBegin(FilterProc *p, const EmfRect &r);
void ClipTextEnd(FilterProc *p);
// EMR_SAVEDC and EMR_RESTOREDC (after its clip off).
ClipMark ClipLogMark(const FilterProc *p);
void ClipLogRestore(FilterProc *p, ClipMark mark);
// A snapshot was brought back: steps at or after its position are dropped.
void ClipLogTrim(FilterProc *p);
// EMR_OFFSETCLIPRGN: the clip moved by a logical offset and sent again.
void ClipLogOffset(FilterProc *p, int32_t dx, int32_t dy);

// Record handlers.
void HandleCreateObject(FilterProc *p);
void HandleSelectObject(FilterProc *p);
void HandleSetTextColor(FilterProc *p);
void HandleSetBkColor(FilterProc *p);
void HandleSetPixelV(FilterProc *p);
void HandlePaletteRecord(FilterProc *p);
void HandleSelectPalette(FilterProc *p);
void HandleIntersectClipRect(FilterProc *p);
void HandleExcludeClipRect(FilterProc *p);
void HandleExtSelectClipRegion(FilterProc *p);
void HandleOffsetClipRegion(FilterProc *p);
void HandleExtFloodFill(FilterProc *p);
void HandleRegionFill(FilterProc *p); // EMR_FILLRGN, EMR_INVERTRGN, EMR_PAINTRGN
void HandleFrameRegion(FilterProc *p);

} // namespace emf
