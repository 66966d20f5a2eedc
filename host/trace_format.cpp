/*
 * Appends printf-style text to a string through a stack buffer, formatting a second time straight
 * into the string when the result does not fit.
 */
#include "emfhost/trace_format.h"

#include <cstdarg>
#include <cstdio>

namespace emfhost::trace {

void Appendf(std::string &out, const char *format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n <= 0) return;
    if (size_t(n) < sizeof buf) {
        out.append(buf, size_t(n));
        return;
    }
    const size_t at = out.size();
    // The extra byte takes the terminator and is trimmed off below.
    out.resize(at + size_t(n) + 1);
    // The first pass used up the arguments.
    va_start(ap, format);
    std::vsnprintf(&out[at], size_t(n) + 1, format, ap);
    va_end(ap);
    out.resize(at + size_t(n));
}

} // namespace emfhost::trace
