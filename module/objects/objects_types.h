// Per-stream state of the objects subsystem (outside the snapshot).
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

namespace emf {

// One creation record met in the section.  Its handle is not stored: an
// entry is reached only through its handle's chain, so eight bytes a
// creation record is all the table costs.
struct ObjectEntry {
    uint32_t recordOffset; // file offset of the creation record
    uint32_t previous;     // 1 + index of the previous entry of the same handle, 0 none
};

// The chain head of a handle at or above kIndexedHandles, in an
// open-addressing table (head 0: a free slot).
struct LargeHandleHead {
    uint32_t handle;
    uint32_t head; // 1 + index of the handle's newest entry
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
// A selection needs the colours after the changes before it; the last
// colours worked out are kept (`replayed`, once a palette with changes is
// selected), so a file that selects a much-changed palette again and again
// replays each change once, not once per selection.
struct PaletteRecord {
    uint32_t handle;
    uint32_t recordCount;     // offsets stored (at least 1)
    uint32_t recordCapacity;  // offsets allocated
    uint32_t *recordOffsets;  // [0]: creation record + 8; then change-record starts, ascending
    uint32_t previous;        // 1 + index of the previous palette of the same handle, 0 none
    uint32_t replayedThrough; // `replayed` holds the colours after offsets [1, replayedThrough)
    PaletteTable *replayed;   // null until worked out
};

// The palettes of a stream and the offsets per palette are 16-bit counts.
inline constexpr uint32_t kMaxPalettes = 0xFFFF;
inline constexpr uint32_t kMaxPaletteRecords = 0xFFFF;

// The table never needs more entries than the file has creation records;
// this keeps its byte size inside 32 bits.
inline constexpr uint32_t kMaxObjectEntries = 0x0FFFFFFF;

// Every handle has a chain through `previous`, so a selection costs a step
// or two however long the table is.  The heads of handles below this sit
// in an array; larger ones, which no file written by a real device context
// uses, in a small hash table.
inline constexpr uint32_t kIndexedHandles = 0x10000;

struct ObjectsStreamState {
    ObjectEntry *objectTable;
    uint32_t objectTableSize;     // entries in use by the table's logic
    uint32_t objectTableCapacity; // entries allocated
    uint32_t objectTableFilled;   // leading entries known to be taken
    uint32_t *handleHeads;        // per handle: 1 + index of its newest entry, 0 none
    uint32_t handleHeadCount;     // handles covered by handleHeads
    LargeHandleHead *largeHeads;  // power-of-two slots, at most half of them taken
    uint32_t largeHeadCount;
    uint32_t largeHeadSlots;
    PenAttr penAttr;
    BrushAttr brushAttr;
    PaletteTable palette;
    PaletteRecord *palettes; // the palette history
    uint32_t paletteCount;   // entries in use
    uint32_t paletteCapacity;
    uint32_t *paletteHeads;    // per handle below kIndexedHandles: 1 + index of its newest palette
    uint32_t paletteHeadCount; // handles covered by paletteHeads
    // The monochrome-pattern descriptor while SOCreateBitmap has it.
    PatternBitmapDesc *patternDesc;
};

} // namespace emf
