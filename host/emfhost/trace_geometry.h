// Trace decoders for the payloads of arcs, rounded rectangles and path
// drawing (used by the table in trace_sink.cpp; boxes of ellipses and
// rectangles print as trace::Rectangle does).  Each appends " field=value ..." for a
// payload of the size it knows and returns false for any other size.
#pragma once

#include <cstdint>
#include <string>

namespace emfhost::trace {

bool DecodeArc(std::string &out, uint32_t size, const uint8_t *p);       // ArcPayload
bool DecodeRoundRect(std::string &out, uint32_t size, const uint8_t *p); // RoundRectPayload
bool DecodeAngleArc(std::string &out, uint32_t size, const uint8_t *p);  // AngleArcPayload
bool DecodePathDraw(std::string &out, uint32_t size, const uint8_t *p);  // PathDrawPayload

} // namespace emfhost::trace
