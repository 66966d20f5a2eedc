// Records of the images subsystem: bitmap transfers and gradient fills.
#pragma once

#include "flow/record_binding.h"

namespace emf {

inline constexpr RecordBinding kImagesRecords[] = {
    {EMR_BITBLT, nullptr},
    {EMR_STRETCHBLT, nullptr},
    {EMR_MASKBLT, nullptr},
    {EMR_PLGBLT, nullptr},
    {EMR_SETDIBITSTODEVICE, nullptr},
    {EMR_STRETCHDIBITS, nullptr},
    {EMR_ALPHABLEND, nullptr},
    {EMR_GRADIENTFILL, nullptr},
};

} // namespace emf
