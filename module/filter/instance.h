// The per-instance block and the calls out to the host.
//
// Layout: the position snapshot, the per-stream state, the host routine
// slots, the two user values, then the block's own address.  Everything the
// module allocates for a stream hangs off StreamState, so VwStreamClose can
// free it whatever state a longjmp out of SOAbort left behind.
#pragma once

#include <csetjmp>
#include <cstdint>

#include <emffilter/emffilter.h>

#include "filter/snapshot.h"
#include "geometry/geometry_types.h"
#include "images/images_types.h"
#include "objects/objects_types.h"
#include "state/state_types.h"
#include "text/text_types.h"

namespace emf {

struct StreamState {
    uint32_t recordType;  // iType of the record being handled
    uint32_t recordSize;  // nSize of the record being handled
    uint32_t recordStart; // file offset of its first byte
    bool breakCheck;      // ask the host whether to stop after this record
    GraphicHeader graphicHeader;
    EmfPoint deviceSize;
    EmfPoint deviceMillimeters;
    HostInputStream *stream;
    // The file's size as the host reports it, asked for once per stream and
    // only when a record reaches beyond the buffered data (RecordDataLeft).
    uint32_t fileSize;
    uint8_t fileSizeState; // 0 not asked yet, 1 known, 2 the host cannot tell
    StateStreamState state;
    GeometryStreamState geometry;
    ObjectsStreamState objects;
    TextStreamState text;
    ImagesStreamState images;
};

} // namespace emf

struct FilterProc {
    emf::PositionSnapshot snap;
    emf::StreamState st;
    VwRoutine slots[EMF_HOST_ROUTINE_SLOTS];
    void *user1;
    void *user2;
    // Where a fatal report unwinds to if the host's SOAbort returns (it must
    // not); set by every entry point that reads input.
    std::jmp_buf *unwind;
    uint32_t unwindResult;
    FilterProc *self;
};

namespace emf {

// Slot index of a host routine id (ids 119 and 120 have no slot).
constexpr int SlotOf(int id) { return id <= 118 ? id - 1 : id - 3; }

template <typename Fn> inline Fn HostRoutine(const FilterProc *p, int id) {
    return reinterpret_cast<Fn>(p->slots[SlotOf(id)]);
}

// Releases every per-stream block (the body of VwStreamClose).
void ReleaseStreamMemory(FilterProc *p);

// Reports a fatal error through SOAbort; never returns.
[[noreturn]] void Abort(FilterProc *p, uint32_t code);

// Ends the current entry point with `result` without calling the host (used
// after the per-stream memory was released for want of memory).
[[noreturn]] void LeaveWith(FilterProc *p, uint32_t result);

inline void EmitGraphic(FilterProc *p, uint32_t code, uint32_t size, const void *payload) {
    HostRoutine<SOEmitGraphicFn>(p, SO_EMIT_GRAPHIC)(code, size, payload, p->user1, p->user2);
}
inline void EmitAttr(FilterProc *p, uint32_t code, uint32_t size, const void *payload) {
    HostRoutine<SOEmitGraphicAttrFn>(p, SO_EMIT_GRAPHIC_ATTR)(code, size, payload, p->user1,
                                                              p->user2);
}
inline void EmitAttrU32(FilterProc *p, uint32_t code, uint32_t value) {
    EmitAttr(p, code, 4, &value);
}
inline uint16_t SignalBreak(FilterProc *p, uint32_t kind) {
    return uint16_t(HostRoutine<SOSignalBreakFn>(p, SO_SIGNAL_BREAK)(kind, 0, p->user1, p->user2));
}

} // namespace emf

// Runs `body` (a statement) with an unwind point for fatal reports: if the
// host's SOAbort returns, or LeaveWith is called, control lands here and
// `result` receives the entry point's error result.  The point is cleared
// on the way out; a host that leaves by longjmp skips that, and the next
// guarded entry sets a fresh point, so a stale one is never jumped to.
// Guarded entry points do not nest (none is called from inside another).
#define EMF_GUARDED(proc, result, body)                                                            \
    do {                                                                                           \
        std::jmp_buf emfJump_;                                                                     \
        (proc)->unwind = &emfJump_;                                                                \
        if (setjmp(emfJump_) == 0) {                                                               \
            body;                                                                                  \
        } else {                                                                                   \
            result = (proc)->unwindResult;                                                         \
        }                                                                                          \
        (proc)->unwind = nullptr;                                                                  \
    } while (0)
