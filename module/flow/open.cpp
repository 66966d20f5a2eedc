// Stream open (header checks, frame conversion, per-stream state) and close.
#include <cstring>

#include "filter/export.h"
#include "filter/heap.h"
#include "filter/instance.h"
#include "flow/flow.h"
#include "input/readers.h"

namespace emf {

// Converts one frame coordinate from 0.01 mm to device pixels:
// (d * v + m * 50) / (m * 100), truncated toward zero.  Computed in 64 bits;
// a result outside 32 bits saturates.
int32_t ConvertFrameCoordinate(int32_t v, int32_t d, int32_t m) {
    int64_t num = int64_t(d) * v + int64_t(m) * 50;
    int64_t den = int64_t(m) * 100;
    int64_t q = num / den;
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return int32_t(q);
}

// Dots per inch: (d * 254 + 5) / (m * 10), or 0 when it does not fit.
uint32_t ComputeResolution(int32_t d, int32_t m) {
    int64_t q = (int64_t(d) * 254 + 5) / (int64_t(m) * 10);
    if (q < INT32_MIN || q > INT32_MAX) return 0;
    return uint32_t(int32_t(q));
}

void ConvertFrame(GraphicHeader &h, EmfPoint device, EmfPoint mm) {
    if (mm.x == 0 || mm.y == 0 || device.x == 0 || device.y == 0) {
        h.xResolution = h.yResolution = 0;
        return;
    }
    EmfRect &f = h.pictureFrame;
    f.left = ConvertFrameCoordinate(f.left, device.x, mm.x);
    f.right = ConvertFrameCoordinate(f.right, device.x, mm.x);
    f.top = ConvertFrameCoordinate(f.top, device.y, mm.y);
    f.bottom = ConvertFrameCoordinate(f.bottom, device.y, mm.y);
    h.yResolution = ComputeResolution(device.y, mm.y);
    h.xResolution = ComputeResolution(device.x, mm.x);
}

void ReleaseStreamMemory(FilterProc *p) {
    ReleaseStateMemory(p);
    ReleaseGeometryMemory(p);
    ReleaseObjectsMemory(p);
    ReleaseTextMemory(p);
    ReleaseImagesMemory(p);
}

static const TransformBlock kIdentity = {TRANSFORM_IDENTITY, 0, 0, 0, 0, PACKED_RATIO_ONE,
                                         PACKED_RATIO_ONE, PACKED_RATIO_ZERO, PACKED_RATIO_ZERO,
                                         0};

static uint32_t OpenStream(HostInputStream *stream, uint8_t *fileInfo, FilterProc *p) {
    // Whatever an earlier stream on this instance left is released first,
    // then the snapshot and the per-stream region start from nothing.
    ReleaseStreamMemory(p);
    std::memset(&p->snap, 0, sizeof p->snap);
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
    p->st.objects.objectTableSize = handles == 0 ? 128 : handles;
    Skip(stream, 14); // sReserved, nDescription, offDescription, nPalEntries
    p->st.deviceSize.x = ReadI32(p);
    p->st.deviceSize.y = ReadI32(p);
    p->st.deviceMillimeters.x = ReadI32(p);
    p->st.deviceMillimeters.y = ReadI32(p);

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
    s.windowExt = {int32_t(uint32_t(f.right) - uint32_t(f.left)),
                   int32_t(uint32_t(f.bottom) - uint32_t(f.top))};
    s.viewportExt = s.windowExt;
    s.worldTransform = kIdentity;
    s.pageTransform = kIdentity;
    s.rop2 = 13; // R2_COPYPEN
    s.mapMode = 1;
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

EMF_EXPORT void VwStreamClose(HostInputStream *, FilterProc *proc) { ReleaseStreamMemory(proc); }
