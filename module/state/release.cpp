// Frees what this subsystem allocated for the stream.
#include "filter/heap.h"
#include "filter/instance.h"
#include "flow/flow.h"

namespace emf {

void ReleaseStateMemory(FilterProc *p) {
    StateStreamState &ss = p->st.state;
    MemRelease(ss.saveStack);
    ss.saveCount = 0;
    ss.saveCapacity = 0;
    MemRelease(ss.levelHeads);
    ss.levelHeadCount = 0;
}

} // namespace emf
