// Records of the text subsystem.
#pragma once

#include "flow/record_binding.h"
#include "text/text.h"

namespace emf {

// Binds the text record types to their handlers; a shared handler tells A from W by
// p->st.recordType.
inline constexpr RecordBinding kTextRecords[] = {
    {EMR_EXTTEXTOUTA, HandleExtTextOut},    {EMR_EXTTEXTOUTW, HandleExtTextOut},
    {EMR_POLYTEXTOUTA, HandlePolyTextOut},  {EMR_POLYTEXTOUTW, HandlePolyTextOut},
    {EMR_SMALLTEXTOUT, HandleSmallTextOut},
};

} // namespace emf
