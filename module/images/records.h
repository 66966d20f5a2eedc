// Records of the images subsystem: bitmap transfers and gradient fills.
#pragma once

#include "flow/record_binding.h"

namespace emf {

// EMR_BITBLT, EMR_STRETCHBLT, EMR_MASKBLT, EMR_PLGBLT, EMR_SETDIBITSTODEVICE,
// EMR_STRETCHDIBITS and EMR_ALPHABLEND: a bitmap becomes an embedded image
// object whose pixels the host reads through VwDoSpecial.
void HandleBitmapTransfer(FilterProc *p);
// EMR_GRADIENTFILL.
void HandleGradientFill(FilterProc *p);

inline constexpr RecordBinding kImagesRecords[] = {
    {EMR_BITBLT, HandleBitmapTransfer},
    {EMR_STRETCHBLT, HandleBitmapTransfer},
    {EMR_MASKBLT, HandleBitmapTransfer},
    {EMR_PLGBLT, HandleBitmapTransfer},
    {EMR_SETDIBITSTODEVICE, HandleBitmapTransfer},
    {EMR_STRETCHDIBITS, HandleBitmapTransfer},
    {EMR_ALPHABLEND, HandleBitmapTransfer},
    {EMR_GRADIENTFILL, HandleGradientFill},
};

} // namespace emf
