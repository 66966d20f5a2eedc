// Device-context attribute records and the save/restore stack.
#pragma once

#include <cstdint>

#include "filter/instance.h"

namespace emf {

// The most states the save stack holds; further saves only raise the level.
inline constexpr uint32_t kMaxSavedStates = UINT16_MAX;

void HandleSetBkMode(FilterProc *p);
void HandleSetPolyFillMode(FilterProc *p);
void HandleSetRop2(FilterProc *p);
void HandleSetTextAlign(FilterProc *p);
void HandleSetArcDirection(FilterProc *p);
void HandleSetMiterLimit(FilterProc *p);
// Sends GAT_MITER_LIMIT when `value` differs from what the host holds.
void EmitMiterLimit(FilterProc *p, uint32_t value);
void HandleSetBrushOrgEx(FilterProc *p);
void HandleSaveDc(FilterProc *p);
void HandleRestoreDc(FilterProc *p);

} // namespace emf
