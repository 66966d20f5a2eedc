// Document flow: what open, section start and the record loop share.
#pragma once

#include <cstdint>

#include "filter/instance.h"

namespace emf {

// Frame conversion of stream open (0.01 mm to device pixels).
int32_t ConvertFrameCoordinate(int32_t v, int32_t d, int32_t m);
uint32_t ComputeResolution(int32_t d, int32_t m);
void ConvertFrame(GraphicHeader &h, EmfPoint device, EmfPoint mm);

// A record handler: entered with the input just after the record's 8-byte
// header; may leave the input anywhere up to the record end.
using RecordHandler = void (*)(FilterProc *);

// Each subsystem frees what it allocated for the stream and forgets it.
void ReleaseStateMemory(FilterProc *p);
void ReleaseGeometryMemory(FilterProc *p);
void ReleaseObjectsMemory(FilterProc *p);
void ReleaseTextMemory(FilterProc *p);
void ReleaseImagesMemory(FilterProc *p);

} // namespace emf
