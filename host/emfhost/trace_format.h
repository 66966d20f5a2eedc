// Small formatting helpers shared by the trace decoders.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace emfhost::trace {

// Appends printf-style text to out (any length).
void Appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// What "%u" and "%d" give, appended without going through printf (the
// trace's numbers were most of its time).
inline void AppendUnsigned(std::string &out, uint64_t v) {
    char buf[24];
    char *const end = buf + sizeof buf;
    char *q = end;
    do {
        *--q = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    out.append(q, size_t(end - q));
}
inline void AppendSigned(std::string &out, int64_t v) {
    if (v < 0) {
        out += '-';
        AppendUnsigned(out, 0 - uint64_t(v));
    } else {
        AppendUnsigned(out, uint64_t(v));
    }
}
// " label=value"
inline void AppendField(std::string &out, const char *label, int64_t v) {
    out += ' ';
    out += label;
    out += '=';
    AppendSigned(out, v);
}
// "(x,y)", and " (x,y)"
inline void AppendParens(std::string &out, int32_t x, int32_t y) {
    out += '(';
    AppendSigned(out, x);
    out += ',';
    AppendSigned(out, y);
    out += ')';
}
inline void AppendPair(std::string &out, int32_t x, int32_t y) {
    out += ' ';
    AppendParens(out, x, y);
}

// Reads a T from unaligned payload bytes.
template <typename T> T Load(const void *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace emfhost::trace
