// The bitmap sub-stream (placeholder until the image records land): every
// routine answers with its failure value.
#include "filter/export.h"
#include "filter/instance.h"

EMF_EXPORT uint32_t VwDoSpecial(HostInputStream *, uint32_t, void **objectOut, uint32_t, uint32_t,
                                uint32_t, FilterProc *) {
    if (objectOut != nullptr) *objectOut = nullptr;
    return ERR_BAD_DATA;
}
EMF_EXPORT int32_t EmfSpecialClose(void *) { return -1; }
EMF_EXPORT int32_t EmfSpecialRead(void *, void *, uint32_t, uint32_t *gotOut) {
    if (gotOut != nullptr) *gotOut = 0;
    return -1;
}
EMF_EXPORT int32_t EmfSpecialSeek(void *, uint16_t, int32_t) { return -1; }
EMF_EXPORT int32_t EmfSpecialTell(void *, uint32_t *) { return -1; }
EMF_EXPORT int32_t EmfSpecialGetInfo(void) { return -7; }
