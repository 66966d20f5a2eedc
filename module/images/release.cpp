// Frees what this subsystem allocated for the stream.
#include "filter/heap.h"
#include "filter/instance.h"
#include "flow/flow.h"

namespace emf {

void ReleaseImagesMemory(FilterProc *p) {
    ImagesStreamState &im = p->st.images;
    MemRelease(im.vertices);
    im.vertexCapacity = 0;
}

} // namespace emf
