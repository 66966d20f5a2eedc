// A record type and its handler, as the subsystems list them.
#pragma once

#include <cstdint>

#include "flow/flow.h"

namespace emf {

struct RecordBinding {
    uint32_t type;
    RecordHandler handler; // null: listed, skipped like a record without a handler
};

} // namespace emf
