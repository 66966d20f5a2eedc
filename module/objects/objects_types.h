// Per-stream state of the objects subsystem (outside the snapshot).
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

namespace emf {

struct ObjectEntry {
    uint32_t handle;       // 0 = free
    uint32_t recordOffset; // file offset of the creation record
};

struct ObjectsStreamState {
    ObjectEntry *objectTable;
    uint32_t objectTableSize;     // entries in use by the table's logic
    uint32_t objectTableCapacity; // entries allocated
    PenAttr penAttr;
    BrushAttr brushAttr;
};

} // namespace emf
