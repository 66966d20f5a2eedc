// The dispatch table: one handler slot per record type 0..120.
//
// Each subsystem lists the records it handles in its records.h; the table is
// assembled from those lists at compile time.  A type without a handler is
// skipped by the record loop; EMR_EOF is the loop's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/flow.h"
#include "flow/record_binding.h"
#include "geometry/records.h"
#include "images/records.h"
#include "objects/records.h"
#include "state/records.h"
#include "text/records.h"

namespace emf {

struct DispatchTable {
    RecordHandler handlers[EMR_MAX_TYPE + 1];
};

// Called only where a list is wrong.  Neither is constexpr, so reaching one
// while the table is built at compile time is not a constant expression,
// and the build stops there, naming it.
inline void RecordTypeBoundTwice() {}
inline void RecordTypeNotBindable() {}

// The table of the lists given.  A type listed twice (in one list or in
// two) would otherwise be decided silently by the order of the lists;
// EMR_EOF and types past EMR_MAX_TYPE are no list's to bind.
template <size_t... N>
constexpr DispatchTable BuildDispatchTable(const RecordBinding (&...lists)[N]) {
    DispatchTable t{};
    bool bound[EMR_MAX_TYPE + 1] = {};
    auto bind = [&](const auto &list) {
        for (const RecordBinding &b : list) {
            if (b.type > EMR_MAX_TYPE || b.type == EMR_EOF) RecordTypeNotBindable();
            if (bound[b.type]) RecordTypeBoundTwice();
            bound[b.type] = true;
            t.handlers[b.type] = b.handler;
        }
    };
    (bind(lists), ...);
    return t;
}

inline constexpr DispatchTable kDispatch = BuildDispatchTable(
    kStateRecords, kGeometryRecords, kObjectsRecords, kTextRecords, kImagesRecords);

} // namespace emf
