// Per-stream state of the objects subsystem (outside the snapshot).
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

namespace emf {

struct ObjectEntry {
    uint32_t handle;       // 0 = free
    uint32_t recordOffset; // file offset of the creation record
};

// The colours of the selected logical palette.  Only EMR_SELECTPALETTE
// loads it; entries at and above paletteCount are never used for lookups.
struct PaletteTable {
    uint32_t paletteCount; // 0..256
    uint32_t paletteColors[256];
};

// One logical palette met in the file: where its creation record lies and
// where the change records for it lie, in file order.  Colours are read
// only when the palette is selected.
struct PaletteRecord {
    uint32_t handle;
    uint32_t recordCount;    // offsets stored (at least 1)
    uint32_t recordCapacity; // offsets allocated
    uint32_t *recordOffsets; // [0]: creation record + 8; then change-record starts
};

// The palettes of a stream and the offsets per palette are 16-bit counts.
inline constexpr uint32_t kMaxPalettes = 0xFFFF;
inline constexpr uint32_t kMaxPaletteRecords = 0xFFFF;

// Entries are 8 bytes; the table never needs more than the file has
// creation records, and this keeps its byte size inside 32 bits.
inline constexpr uint32_t kMaxObjectEntries = 0x1FFFFFFF;

struct ObjectsStreamState {
    ObjectEntry *objectTable;
    uint32_t objectTableSize;     // entries in use by the table's logic
    uint32_t objectTableCapacity; // entries allocated
    uint32_t objectTableFilled;   // leading entries known to be taken
    PenAttr penAttr;
    BrushAttr brushAttr;
    PaletteTable palette;
    PaletteRecord *palettes; // the palette history
    uint32_t paletteCount;   // entries in use
    uint32_t paletteCapacity;
    // The monochrome-pattern descriptor while SOCreateBitmap has it.
    PatternBitmapDesc *patternDesc;
};

} // namespace emf
