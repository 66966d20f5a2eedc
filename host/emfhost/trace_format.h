// Small formatting helpers shared by the trace decoders.
//
// The trace is formatted in place: a Write* function puts its text at p and
// returns its end, and a caller writes a whole payload or point list
// straight into the output through Room() and Commit().  No printf and no
// field-by-field appends: those were most of the trace's time.  A caller
// asks Room for the longest text its fields can give (the k*Chars lengths
// below), so the writers never check.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "emfhost/decimal.h"

namespace emfhost::trace {

// The longest decimal forms: "4294967295", "-2147483648", 20 digits or
// "-9223372036854775808".
inline constexpr size_t kU32Chars = 10;
inline constexpr size_t kI32Chars = 11;
inline constexpr size_t kI64Chars = 20;
// "(x,y)" of two 32-bit coordinates.
inline constexpr size_t kParensChars = 2 * kI32Chars + 3;

// n characters of room at the end of out: written through the returned
// pointer, then cut to what was written with Commit(out, end).
inline char *Room(std::string &out, size_t n) {
    const size_t at = out.size();
    out.resize(at + n);
    return out.data() + at;
}
inline void Commit(std::string &out, const char *end) {
    assert(end >= out.data() && end <= out.data() + out.size());
    out.resize(size_t(end - out.data()));
}

// What "%u", "%lu" and "%d", "%ld" give.
inline char *WriteUnsigned(char *p, uint64_t v) {
    return v <= UINT32_MAX ? WriteDecimal(p, uint32_t(v)) : WriteDecimal(p, v);
}
inline char *WriteSigned(char *p, int64_t v) {
    if (v >= 0) return WriteUnsigned(p, uint64_t(v));
    *p++ = '-';
    return WriteUnsigned(p, 0 - uint64_t(v));
}

// What "%X" gives, at least `digits` digits ("%02X", "%08X").
inline char *WriteHex(char *p, uint32_t v, unsigned digits = 1) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    unsigned n = 1;
    while (n < 8 && (v >> (4 * n)) != 0)
        ++n;
    if (n < digits) n = digits;
    for (unsigned i = n; i-- > 0; v >>= 4)
        p[i] = kHex[v & 15];
    return p + n;
}
// Two lower-case digits ("%02x"): the trace's byte dumps.
inline char *WriteHexByte(char *p, uint8_t b) {
    static constexpr char kHex[] = "0123456789abcdef";
    p[0] = kHex[b >> 4];
    p[1] = kHex[b & 15];
    return p + 2;
}

inline char *WriteText(char *p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}
// " label=value", "(x,y)" and " (x,y)"
inline char *WriteField(char *p, std::string_view label, int64_t v) {
    *p++ = ' ';
    p = WriteText(p, label);
    *p++ = '=';
    return WriteSigned(p, v);
}
inline char *WriteParens(char *p, int32_t x, int32_t y) {
    *p++ = '(';
    p = WriteSigned(p, x);
    *p++ = ',';
    p = WriteSigned(p, y);
    *p++ = ')';
    return p;
}
inline char *WritePair(char *p, int32_t x, int32_t y) {
    *p++ = ' ';
    return WriteParens(p, x, y);
}

// " label=0x" and a COLORREF: six digits, eight when the top byte
// (palette-relative) is set.
inline constexpr size_t kColorChars = 4 + 8;
inline char *WriteColor(char *p, std::string_view label, uint32_t c) {
    *p++ = ' ';
    p = WriteText(p, label);
    p = WriteText(p, "=0x");
    return WriteHex(p, c, (c >> 24) != 0 ? 8 : 6);
}

// The same, appended to a string.
inline void AppendUnsigned(std::string &out, uint64_t v) {
    char buf[kI64Chars];
    out.append(buf, size_t(WriteUnsigned(buf, v) - buf));
}
inline void AppendSigned(std::string &out, int64_t v) {
    char buf[kI64Chars + 1];
    out.append(buf, size_t(WriteSigned(buf, v) - buf));
}
inline void AppendField(std::string &out, std::string_view label, int64_t v) {
    char *p = Room(out, label.size() + 2 + kI64Chars + 1);
    Commit(out, WriteField(p, label, v));
}
inline void AppendParens(std::string &out, int32_t x, int32_t y) {
    char buf[kParensChars];
    out.append(buf, size_t(WriteParens(buf, x, y) - buf));
}
inline void AppendPair(std::string &out, int32_t x, int32_t y) {
    char buf[1 + kParensChars];
    out.append(buf, size_t(WritePair(buf, x, y) - buf));
}

// Text built a piece at a time with room asked for ahead, for the parts
// that grow a character at a time (a held text run): a string's resize
// would clear the room and cost a call for each.  Its memory stays from
// one use to the next.
class Buffer {
  public:
    char *Room(size_t n) {
        if (n > block_.size() - used_) block_.resize(2 * block_.size() + n + 256);
        return block_.data() + used_;
    }
    void Commit(const char *end) {
        assert(end >= block_.data() && end <= block_.data() + block_.size());
        used_ = size_t(end - block_.data());
    }
    void Push(char c) {
        *Room(1) = c;
        ++used_;
    }
    void Append(std::string_view s) { Commit(WriteText(Room(s.size()), s)); }
    std::string_view view() const { return {block_.data(), used_}; }
    bool empty() const { return used_ == 0; }
    void Clear() { used_ = 0; }

  private:
    std::string block_; // all of it room
    size_t used_ = 0;
};

// Reads a T from unaligned payload bytes.
template <typename T> T Load(const void *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace emfhost::trace
