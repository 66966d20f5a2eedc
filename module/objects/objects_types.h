// Per-stream state of the objects subsystem (outside the snapshot).
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

#include "objects/clip_log.h"

namespace emf {

// One creation record met in the section.  Its handle is not stored: an
// entry is reached only through its handle's chain, so eight bytes a
// creation record is all the table costs.
struct ObjectEntry {
    uint32_t recordOffset; // file offset of the creation record
    uint32_t previous;     // 1 + index of the previous entry of the same handle, 0 none
};

// The chain head of a handle at or above kIndexedHandles: a leaf of a
// LargeHandleMap.
struct LargeHandleHead {
    uint32_t handle;
    uint32_t head; // 1 + index of the handle's newest entry (or palette)
};

// A branch of a LargeHandleMap: the handles below it agree above `bit`, and
// `bit` sends each to one side.  A child with kLeafLink set is a leaf.
struct LargeHandleNode {
    uint32_t child[2];
    uint32_t bit;
};

inline constexpr uint32_t kLeafLink = 0x80000000u;

// Heads of the handles at or above kIndexedHandles, as a crit-bit tree over
// the handle's 32 bits: a lookup tests at most 32 bits and an insertion adds
// one leaf and one branch, whatever handles a file chooses (a hash of them
// could be flooded with handles that collide).  Append-only between section
// starts, like the table whose chains it heads.
struct LargeHandleMap {
    LargeHandleHead *leaves;
    LargeHandleNode *nodes; // leafCount - 1 in use
    uint32_t leafCount, leafCapacity;
    uint32_t nodeCapacity;
    uint32_t root; // a node, or kLeafLink | leaf; meaningful when leafCount != 0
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
// uses, in a LargeHandleMap.
inline constexpr uint32_t kIndexedHandles = 0x10000;

struct ObjectsStreamState {
    ObjectEntry *objectTable;
    uint32_t objectTableSize;     // entries in use by the table's logic
    uint32_t objectTableCapacity; // entries allocated
    uint32_t objectTableFilled;   // leading entries known to be taken
    uint32_t *handleHeads;        // per handle: 1 + index of its newest entry, 0 none
    uint32_t handleHeadCount;     // handles covered by handleHeads
    LargeHandleMap largeHeads;    // heads of handles at or above kIndexedHandles
    PenAttr penAttr;
    uint32_t penGeometry;  // the GAT_PEN_GEOMETRY value last sent (0: none, or round)
    PenDashAttr penDashes; // the current pen's own dashes (count 0: none)
    bool penDashesSent;    // the host holds a pattern (GAT_PEN_DASHES with lengths)
    uint32_t miterLimit;   // the GAT_MITER_LIMIT value last sent (0: the default)
    BrushAttr brushAttr;
    PaletteTable palette;
    PaletteRecord *palettes; // the palette history
    uint32_t paletteCount;   // entries in use
    uint32_t paletteCapacity;
    uint32_t *paletteHeads;    // per handle below kIndexedHandles: 1 + index of its newest palette
    uint32_t paletteHeadCount; // handles covered by paletteHeads
    LargeHandleMap largePaletteHeads; // the larger handles' newest palettes
    // The monochrome-pattern descriptor while SOCreateBitmap has it.
    PatternBitmapDesc *patternDesc;
    ClipLog clip;
};

} // namespace emf
