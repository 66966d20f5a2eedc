// Records of the text subsystem.
#pragma once

#include "flow/record_binding.h"

namespace emf {

inline constexpr RecordBinding kTextRecords[] = {
    {EMR_EXTTEXTOUTA, nullptr},
    {EMR_EXTTEXTOUTW, nullptr},
    {EMR_POLYTEXTOUTA, nullptr},
    {EMR_POLYTEXTOUTW, nullptr},
    {EMR_SMALLTEXTOUT, nullptr},
};

} // namespace emf
