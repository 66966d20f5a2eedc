// Frees what this subsystem allocated for the stream and forgets it, so a
// second call (the host's VwStreamClose after an out-of-memory end) finds
// nothing left to free.
#include "filter/heap.h"
#include "filter/instance.h"
#include "flow/flow.h"
#include "objects/handle_map.h"
#include "objects/objects.h"

namespace emf {

void ReleaseObjectsMemory(FilterProc *p) {
    ObjectsStreamState &o = p->st.objects;
    MemRelease(o.objectTable);
    o.objectTableSize = o.objectTableCapacity = o.objectTableFilled = 0;
    MemRelease(o.handleHeads);
    o.handleHeadCount = 0;
    HandleMapRelease(o.largeHeads);
    for (uint32_t i = 0; i < o.paletteCount; ++i) {
        MemRelease(o.palettes[i].recordOffsets);
        MemRelease(o.palettes[i].replayed);
    }
    MemRelease(o.palettes);
    o.paletteCount = o.paletteCapacity = 0;
    MemRelease(o.paletteHeads);
    o.paletteHeadCount = 0;
    HandleMapRelease(o.largePaletteHeads);
    MemRelease(o.patternDesc);
    ClipLogRelease(p);
}

} // namespace emf
