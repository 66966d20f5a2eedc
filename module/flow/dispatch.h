// The dispatch table: one handler slot per record type 0..120.
//
// Each subsystem lists the records it handles in its records.h; the table is
// assembled from those lists at compile time.  A type without a handler is
// skipped by the record loop; EMR_EOF is the loop's own.
#pragma once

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

template <size_t N> constexpr void Bind(DispatchTable &t, const RecordBinding (&list)[N]) {
    for (const RecordBinding &b : list) t.handlers[b.type] = b.handler;
}

constexpr DispatchTable MakeDispatchTable() {
    DispatchTable t{};
    Bind(t, kStateRecords);
    Bind(t, kGeometryRecords);
    Bind(t, kObjectsRecords);
    Bind(t, kTextRecords);
    Bind(t, kImagesRecords);
    return t;
}

inline constexpr DispatchTable kDispatch = MakeDispatchTable();

} // namespace emf
