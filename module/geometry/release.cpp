// Frees what this subsystem allocated for the stream.
#include "filter/instance.h"
#include "flow/flow.h"

namespace emf {

void ReleaseGeometryMemory(FilterProc *) {}

} // namespace emf
