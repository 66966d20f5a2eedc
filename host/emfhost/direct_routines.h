// The routines a sink installs for the calls taken most often (one per
// character, per advance, per drawing command): see Sink::DirectRoutines.
// The module calls them with the sink as its second user value; each
// reaches the sink's own member without the session's trampoline and
// without a virtual call, which is why S must be final.
#pragma once

#include <iterator>
#include <type_traits>

#include "emfhost/host.h"

namespace emfhost {

namespace direct_detail {

template <typename S> inline S &Me(void *user2) { return *static_cast<S *>(user2); }

template <typename S> void PutChar(uint32_t ch, void *, void *user2) {
    Me<S>(user2).S::PutChar(ch);
}
template <typename S>
void PutTaggedValues(uint32_t tag, int32_t a, int32_t b, int32_t c, void *, void *user2) {
    Me<S>(user2).S::PutTaggedValues(tag, a, b, c);
}
template <typename S>
void EmitGraphic(uint32_t code, uint32_t size, const void *payload, void *, void *user2) {
    Me<S>(user2).S::EmitGraphic(code, size, payload);
}
template <typename S>
void EmitGraphicAttr(uint32_t code, uint32_t size, const void *payload, void *, void *user2) {
    Me<S>(user2).S::EmitGraphicAttr(code, size, payload);
}

// Checks each routine against the C type of its id.
template <typename Fn> VwRoutine Routine(Fn fn) { return reinterpret_cast<VwRoutine>(fn); }

template <typename S> struct Table {
    static inline const Sink::DirectRoutine kRoutines[] = {
        {SO_PUT_CHAR, Routine<SOPutCharFn>(&PutChar<S>)},
        {SO_PUT_TAGGED_VALUES, Routine<SOPutTaggedValuesFn>(&PutTaggedValues<S>)},
        {SO_EMIT_GRAPHIC, Routine<SOEmitGraphicFn>(&EmitGraphic<S>)},
        {SO_EMIT_GRAPHIC_ATTR, Routine<SOEmitGraphicAttrFn>(&EmitGraphicAttr<S>)},
    };
};

} // namespace direct_detail

template <typename S> const Sink::DirectRoutine *DirectRoutinesOf(size_t *count) {
    static_assert(std::is_final_v<S>, "a sink's direct routines would skip an override");
    *count = std::size(direct_detail::Table<S>::kRoutines);
    return direct_detail::Table<S>::kRoutines;
}

} // namespace emfhost
