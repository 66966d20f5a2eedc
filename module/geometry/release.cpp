// Frees what this subsystem allocated for the stream.  The work blocks of a
// record live only for that record, so they are still here only when the
// record was cut short by a fatal report.
#include "filter/heap.h"
#include "filter/instance.h"
#include "flow/flow.h"
#include "geometry/geometry.h"

namespace emf {

void ReleasePolyDraw(GeometryStreamState &g) {
    MemRelease(g.polyDrawPoints);
    MemRelease(g.polyDrawTypes);
}

void ReleaseFigureList(GeometryStreamState &g) {
    MemRelease(g.figureCounts);
    g.figureCountCapacity = 0;
    MemRelease(g.figureBlock);
}

void ReleaseGeometryMemory(FilterProc *p) {
    ReleasePolyDraw(p->st.geometry);
    ReleaseFigureList(p->st.geometry);
}

} // namespace emf
