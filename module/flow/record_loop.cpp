// The record loop: validate each record header, dispatch it, land exactly on
// the record end, and ask the host whether to stop after suitable records.
#include <cstring>

#include "filter/export.h"
#include "filter/instance.h"
#include "flow/dispatch.h"
#include "input/readers.h"

namespace emf {

// Reads the 8-byte record header: one load when it lies in the buffer.
static inline void ReadRecordHeader(FilterProc *p, HostInputStream *s) {
    const int32_t left = s->bytesLeft - 8;
    if (left >= 0) [[likely]] {
        const uint8_t *b = s->readPointer;
        s->bytesLeft = left;
        s->readPointer = b + 8;
        std::memcpy(&p->st.recordType, b, 4);
        std::memcpy(&p->st.recordSize, b + 4, 4);
        return;
    }
    p->st.recordType = ReadU32(p);
    p->st.recordSize = ReadU32(p);
}

// Kept out of VwStreamRead: a function that calls setjmp keeps its values
// in memory, and this one runs once per record.
[[gnu::noinline]] static uint32_t RecordLoop(HostInputStream *arg, FilterProc *p) {
    StreamState &st = p->st;
    SeekTo(arg, p->snap.resumePosition);
    uint16_t stopRequested = 0;
    for (;;) {
        HostInputStream *s = st.stream;
        st.breakCheck = false;
        st.recordStart = CurrentOffset(s);
        ReadRecordHeader(p, s);
        if (st.recordType - 1 > EMR_MAX_TYPE - 1 || st.recordSize == 0) Abort(p, ABORT_BAD_DATA);

        if (st.recordType == EMR_EOF) {
            stopRequested = SignalBreak(p, BREAK_END_OF_FILE);
        } else if (RecordHandler h = kDispatch.handlers[st.recordType]) {
            h(p);
        } else {
            // Skip: a failed host seek here means the data cannot be had.
            if (SeekTo(s, CurrentOffset(s) + st.recordSize - 8) != 0) Abort(p, ABORT_BAD_DATA);
        }

        // End step, from recordStart/recordSize as the handler left them.
        // Offsets are unsigned: an end that wraps below the record's own
        // start would send the loop backwards, so it is malformed data.
        const uint32_t cur = CurrentOffset(s);
        const uint32_t end = st.recordStart + st.recordSize;
        if (cur == st.recordStart) Abort(p, ABORT_BAD_DATA);
        if (end < st.recordStart) Abort(p, ABORT_BAD_DATA);
        if (cur - st.recordStart > st.recordSize) Abort(p, ABORT_BAD_DATA);
        if (cur != end) SeekTo(s, end);

        if (st.breakCheck) stopRequested = SignalBreak(p, BREAK_RECORD);
        if (stopRequested != 0) {
            p->snap.resumePosition = CurrentOffset(arg);
            return EMF_OK;
        }
    }
}

} // namespace emf

using namespace emf;

EMF_EXPORT uint32_t VwStreamRead(HostInputStream *stream, FilterProc *proc) {
    uint32_t result = EMF_OK;
    EMF_GUARDED(proc, result, result = RecordLoop(stream, proc));
    return result;
}
