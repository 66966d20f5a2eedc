/*
 * Buffers a host file for byte-by-byte reading and repositioning. The inline byte reader drains
 * the buffer and calls Refill when it runs out. Loads are placed by bufferOffset, not by the
 * host's own position, so that position may move between refills.
 */
#include "input/input_stream.h"

#include "filter/heap.h"

namespace emf {

HostInputStream *CreateInputStream(HostFile *file, uint32_t size) {
    auto *s = static_cast<HostInputStream *>(MemCalloc(1, sizeof(HostInputStream)));
    if (s == nullptr) return nullptr;
    // A size of 0 still gets one byte, so null here means only a failed allocation.
    s->buffer = static_cast<uint8_t *>(MemCalloc(1, size ? size : 1));
    if (s->buffer == nullptr) {
        MemFree(s);
        return nullptr;
    }
    s->file = file;
    s->self = s;
    s->bufferSize = size;
    return s;
}

HostFile *DestroyInputStream(HostInputStream *s) {
    HostFile *file = s->file;
    if (s->buffer != nullptr) MemFree(s->buffer);
    MemFree(s->self);
    return file;
}

// The 64-bit pair is used only when the file says it supports it and both
// slots are present.
static bool Uses64(HostFile *f) {
    return f->getInfo(f, FILE_INFO_64BIT, nullptr) == 0 && f->seek64 != nullptr &&
           f->tell64 != nullptr;
}

uint32_t Refill(HostInputStream *s) {
    HostFile *f = s->file;
    const bool wide = Uses64(f);
    // The next part starts where the last ended: offset 0 with 512 bytes gives 512. After a SeekTo
    // outside the buffer the count is 0, so the target stands.
    s->bufferOffset += s->bytesInBuffer;
    bool positioned = true;
    if (wide) {
        int64_t pos = 0;
        f->tell64(f, &pos);
        if (pos != s->bufferOffset) positioned = f->seek64(f, 0, s->bufferOffset) == 0;
    } else {
        uint32_t pos = 0;
        f->tell(f, &pos);
        if (int64_t(uint64_t(pos)) != s->bufferOffset)
            positioned = f->seek(f, 0, int32_t(uint32_t(s->bufferOffset))) == 0;
    }
    uint32_t got = 0;
    if (positioned && f->read(f, s->buffer, s->bufferSize, &got) != 0) got = 0;
    // A host that claims more than it was asked for is not believed.
    if (got > s->bufferSize) got = s->bufferSize;
    s->bytesInBuffer = got;
    s->readPointer = s->buffer + 1;
    if (got != 0) {
        s->bytesLeft = int32_t(got - 1);
        return s->buffer[0];
    }
    // GetByte left this at -1; 0 keeps CurrentOffset right and makes the next read try again.
    s->bytesLeft = 0;
    return kEndOfInput;
}

void SeekWithOrigin(HostInputStream *s, int32_t offset, uint16_t origin) {
    uint32_t target;
    if (origin == 1) {
        // Unsigned wraparound handles backward moves: 100 with offset -20 gives 80.
        target = CurrentOffset(s) + uint32_t(offset);
    } else if (origin == 2) {
        HostFile *f = s->file;
        // Either failure leaves the stream's own fields untouched.
        if (f->seek(f, 2, offset) != 0) return;
        if (f->tell(f, &target) != 0) return;
    } else {
        target = uint32_t(offset);
    }
    SeekTo(s, target);
}

} // namespace emf
