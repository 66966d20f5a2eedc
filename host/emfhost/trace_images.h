// Trace decoders for the payloads of the image records: the embedded-image
// description and placement, the gradient brush and the gradient definition.
#pragma once

#include <cstdint>
#include <string>

namespace emfhost::trace {

// SOSetEmbeddedImage's 196 bytes: bitmap size, crop margins, destination
// size, flip flags, and any byte outside the fixed fields that is not 0.
void AppendImageInfo(std::string &out, const void *info196);

// SOPlaceEmbeddedObject's 188 bytes: position and size, and stray bytes.
void AppendImagePlacement(std::string &out, const void *placement188);

// GAT_BRUSH of a gradient fill (16 bytes); false for any other size.
bool GradientBrush(std::string &out, uint32_t size, const uint8_t *p);

// SOPutTaggedRecords(SOTAG_GRADIENT_BEGIN, first, second): the angle, and
// whatever in the two blocks differs from what a gradient begin carries.
void AppendGradientBegin(std::string &out, const void *first, const void *second);

} // namespace emfhost::trace
