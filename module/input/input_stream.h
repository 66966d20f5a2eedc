// The buffered input stream over the host's file object, and the field
// readers every record handler uses.
//
// The byte reader is a decrement, a compare and a load; the host is asked
// for data only when the buffer runs empty.  Offsets are unsigned 32-bit and
// widened to 64 bits without sign wherever they meet bufferOffset.
#pragma once

#include <cstdint>
#include <cstring>

#include <emffilter/emffilter.h>

struct HostInputStream {
    int32_t bytesLeft;      // bytes of the buffer not yet read
    uint32_t bytesInBuffer; // bytes the last refill placed in the buffer
    int64_t bufferOffset;   // file offset of the buffer's first byte
    const uint8_t *readPointer;
    HostFile *file;
    HostInputStream *self;
    uint8_t *buffer;
    uint32_t bufferSize;
};

namespace emf {

constexpr uint32_t kEndOfInput = 0xFFFF;

HostInputStream *CreateInputStream(HostFile *file, uint32_t size);
HostFile *DestroyInputStream(HostInputStream *stream);

// Loads the next part of the file; returns its first byte or kEndOfInput.
uint32_t Refill(HostInputStream *s);

inline uint32_t GetByte(HostInputStream *s) {
    if (--s->bytesLeft >= 0) return *s->readPointer++;
    return Refill(s);
}

inline uint32_t CurrentOffset(const HostInputStream *s) {
    return uint32_t(uint64_t(s->bufferOffset) + s->bytesInBuffer - uint32_t(s->bytesLeft));
}

// Positions the input at an absolute offset.  Returns 0, or the host seek's
// non-zero result when the target lay outside the buffer and the seek failed.
inline int32_t SeekTo(HostInputStream *s, uint32_t offset) {
    uint64_t rel = uint64_t(offset) - uint64_t(s->bufferOffset);
    if (int64_t(offset) >= s->bufferOffset && rel < s->bytesInBuffer) {
        s->bytesLeft = int32_t(s->bytesInBuffer - uint32_t(rel));
        s->readPointer = s->buffer + rel;
        return 0;
    }
    s->bytesLeft = 0;
    s->bytesInBuffer = 0;
    s->bufferOffset = int64_t(uint64_t(offset));
    return s->file->seek(s->file, 0, int32_t(offset));
}

// origin 0 from the start, 1 from the current position, 2 from the end.
void SeekWithOrigin(HostInputStream *s, int32_t offset, uint16_t origin);

// Skips n bytes forward from the current position.
inline void Skip(HostInputStream *s, uint32_t n) { SeekTo(s, CurrentOffset(s) + n); }

} // namespace emf
