// Small formatting helpers shared by the trace decoders.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace emfhost::trace {

// Appends printf-style text to out (any length).
void Appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Reads a T from unaligned payload bytes.
template <typename T> T Load(const void *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace emfhost::trace
