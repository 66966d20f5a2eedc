// Trace decoders for the payloads of the objects records: pixels, flood
// fills, lines, rectangles, and the two pattern-brush descriptors.
#pragma once

#include <cstdint>
#include <string>

namespace emfhost::trace {

// Payload decoders of the trace sink's code table: each appends
// " field=value ..." for a payload of the size it knows and returns false
// for any other size.
bool Pixel(std::string &out, uint32_t size, const uint8_t *p);
bool FloodFill(std::string &out, uint32_t size, const uint8_t *p);
bool Line(std::string &out, uint32_t size, const uint8_t *p);
bool Rectangle(std::string &out, uint32_t size, const uint8_t *p);

// SOSetEmbeddedSource's 1208-byte and SOCreateBitmap's 40-byte descriptors:
// the named fields, and any other non-zero byte as offset=value.
void AppendEmbeddedSource(std::string &out, const void *desc1208);
void AppendPatternBitmap(std::string &out, const void *desc40);

} // namespace emfhost::trace
