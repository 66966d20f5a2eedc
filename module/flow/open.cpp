// Stream open (header checks, frame conversion, per-stream state) and close.
#include <cstring>

#include "filter/export.h"
#include "filter/heap.h"
#include "filter/instance.h"
#include "flow/flow.h"
#include "input/readers.h"
#include "state/mapping.h"

namespace emf {

// Prepares an instance for one metafile and tears it down again. Opening frees the previous
// stream's blocks, zeroes the state, reads the header fields in file order, then builds the object
// table and the starting mapping from the converted frame. Open and close free memory through the
// same function.
void ReleaseStreamMemory(FilterProc *p) {
    ReleaseStateMemory(p);
    ReleaseGeometryMemory(p);
    ReleaseObjectsMemory(p);
    ReleaseTextMemory(p);
    ReleaseImagesMemory(p);
}

// fileInfo is written before the header is checked, so it is filled even for refused data; it
// needs room for 50 bytes (24 + 26).
static uint32_t OpenStream(HostInputStream *stream, uint8_t *fileInfo, FilterProc *p) {
    // Whatever an earlier stream on this instance left is released first,
    // then the snapshot and the per-stream region start from nothing.
    ReleaseStreamMemory(p);
    std::memset(&p->snap, 0, sizeof p->snap);
    // Zeroing st drops the block pointers, so a release after this point could no longer free
    // them.
    std::memset(&p->st, 0, sizeof p->st);
    p->st.stream = stream;

    const uint32_t kind = 6, version = 0x00030100;
    std::memcpy(fileInfo, &kind, 4);
    std::memcpy(fileInfo + 4, &version, 4);
    std::memcpy(fileInfo + 24, "Enhanced Windows Metafile", 26);

    if (ReadU32(p) != EMR_HEADER) return ERR_BAD_DATA;
    Skip(stream, 20); // nSize, rclBounds
    GraphicHeader &h = p->st.graphicHeader;
    h.pictureFrame.left = ReadI32(p);
    h.pictureFrame.top = ReadI32(p);
    h.pictureFrame.right = ReadI32(p);
    h.pictureFrame.bottom = ReadI32(p);
    if (ReadU32(p) != EMF_SIGNATURE) return ERR_BAD_DATA;
    Skip(stream, 12); // nVersion, nBytes, nRecords
    uint32_t handles = ReadU16(p);
    // A header stating 0 handles gets 128 entries, so the allocation below is never for zero
    // bytes.
    p->st.objects.objectTableSize = handles == 0 ? 128 : handles;
    Skip(stream, 14); // sReserved, nDescription, offDescription, nPalEntries
    p->st.deviceSize.x = ReadI32(p);
    p->st.deviceSize.y = ReadI32(p);
    p->st.deviceMillimeters.x = ReadI32(p);
    p->st.deviceMillimeters.y = ReadI32(p);

    // With 1000 pixels over 250 mm, an edge at 10000 becomes 10012500 / 25000 = 400. A zero in
    // either size leaves the frame unconverted and both resolutions 0.
    ConvertFrame(h, p->st.deviceSize, p->st.deviceMillimeters);
    h.size = sizeof(GraphicHeader);
    h.kind = 1;
    h.color = 0x00FFFFFF;
    SeekTo(stream, 0);

    ObjectsStreamState &o = p->st.objects;
    o.objectTable = static_cast<ObjectEntry *>(MemAlloc(o.objectTableSize * sizeof(ObjectEntry)));
    if (o.objectTable == nullptr) {
        ReleaseStreamMemory(p);
        return ERR_NO_MEMORY;
    }
    o.objectTableCapacity = o.objectTableSize;

    PositionSnapshot &s = p->snap;
    const EmfRect &f = h.pictureFrame;
    // Subtracted as unsigned because saturated edges can lie further apart than int32_t reaches;
    // the extent then wraps instead of overflowing.
    s.windowExt = {int32_t(uint32_t(f.right) - uint32_t(f.left)),
                   int32_t(uint32_t(f.bottom) - uint32_t(f.top))};
    s.viewportExt = s.windowExt;
    s.worldTransform = kIdentityTransform;
    s.pageTransform = kIdentityTransform;
    s.rop2 = R2_COPYPEN;
    s.mapMode = MM_TEXT;
    s.saveLevel = 1;
    return EMF_OK;
}

} // namespace emf

using namespace emf;

EMF_EXPORT uint32_t VwStreamOpen(HostInputStream *stream, uint16_t, void *, void *fileInfo,
                                 FilterProc *proc) {
    uint32_t result = EMF_OK;
    EMF_GUARDED(proc, result,
                result = OpenStream(stream, static_cast<uint8_t *>(fileInfo), proc));
    return result;
}

// Closing after a failed open frees nothing twice, since each subsystem forgets what it released.
EMF_EXPORT void VwStreamClose(HostInputStream *, FilterProc *proc) { ReleaseStreamMemory(proc); }
