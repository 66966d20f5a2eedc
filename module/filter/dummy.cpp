// The empty routine that fills every host routine slot the host leaves
// empty, exported under four names.  It clears the result register: a slot
// whose result the module reads (SOSignalBreak) then answers 0 ("go on")
// instead of whatever the register held.  Kept apart from the public header,
// which declares it as returning nothing.
#include <cstdint>

#include "filter/export.h"

EMF_EXPORT uint32_t SODummy(void) { return 0; }
EMF_EXPORT uint32_t VwGetSectionData(void) __attribute__((alias("SODummy")));
EMF_EXPORT uint32_t VwSetSectionData(void) __attribute__((alias("SODummy")));
EMF_EXPORT uint32_t VwStreamReadRecord(void) __attribute__((alias("SODummy")));
