// Frees what this subsystem allocated for the stream.
#include "filter/heap.h"
#include "filter/instance.h"
#include "flow/flow.h"

namespace emf {

void ReleaseTextMemory(FilterProc *p) {
    TextStreamState &t = p->st.text;
    MemRelease(t.units);
    t.unitCapacity = 0;
}

} // namespace emf
