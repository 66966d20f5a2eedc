// Text and background colours, single pixels, and logical palettes.
//
// Palettes matter only inside the module: they resolve palette-index
// colours.  Like the objects, they are kept as file offsets: the creation
// record and the change records of each palette are noted, and a selection
// re-reads the creation record and replays the changes that precede it.
#include "filter/heap.h"
#include "input/readers.h"
#include "objects/color.h"
#include "objects/handle_map.h"
#include "objects/objects.h"

namespace emf {

void HandleSetTextColor(FilterProc *p) {
    PositionSnapshot &s = p->snap;
    s.textColor = ColorFromRecord(p, kColorRef);
    EmitAttrU32(p, GAT_TEXT_COLOR, s.textColor);
    // A monochrome pattern draws its set bits in the text colour.
    BrushAttr &b = p->st.objects.brushAttr;
    if (b.style == BRUSH_MONO_PATTERN) {
        b.color = s.textColor;
        EmitAttr(p, GAT_BRUSH, sizeof b, &b);
    }
}

void HandleSetBkColor(FilterProc *p) {
    p->snap.bkColor = ColorFromRecord(p, kColorRef);
    EmitAttrU32(p, GAT_BK_COLOR, p->snap.bkColor);
}

void HandleSetPixelV(FilterProc *p) {
    PixelPayload px;
    px.x = ReadI32(p);
    px.y = ReadI32(p);
    px.color = ColorFromRecord(p, kColorRef);
    EmitGraphic(p, GOP_PIXEL, sizeof px, &px);
    p->st.breakCheck = true;
}

[[noreturn]] static void PaletteOutOfMemory(FilterProc *p) {
    ReleaseStreamMemory(p);
    Abort(p, ABORT_NO_MEMORY);
}

// The newest palette of `handle` created before `limit`, or -1.  Every
// handle has a chain through `previous`, headed from an array below
// kIndexedHandles and from a LargeHandleMap above, as object handles are.
static int64_t FindPalette(const ObjectsStreamState &o, uint32_t handle, uint32_t limit) {
    uint32_t link = handle < kIndexedHandles
                        ? (handle < o.paletteHeadCount ? o.paletteHeads[handle] : 0)
                        : HandleMapFind(o.largePaletteHeads, handle);
    for (; link != 0; link = o.palettes[link - 1].previous)
        if (o.palettes[link - 1].recordOffsets[0] < limit) return int64_t(link - 1);
    return -1;
}

static void RegisterPaletteCreation(FilterProc *p) {
    ObjectsStreamState &o = p->st.objects;
    const uint32_t here = CurrentOffset(In(p));
    // Met before: the host went back to an earlier snapshot.
    if (o.paletteCount != 0 && o.palettes[o.paletteCount - 1].recordOffsets[0] >= here) return;
    // The list length is 16 bits wide: further palettes are not entered.
    if (o.paletteCount == kMaxPalettes) return;
    void *list = o.palettes;
    if (!MemReserve(&list, &o.paletteCapacity, o.paletteCount + 1, sizeof(PaletteRecord),
                    kMaxPalettes))
        PaletteOutOfMemory(p);
    o.palettes = static_cast<PaletteRecord *>(list);

    const uint32_t handle = ReadU32(p);
    if (handle < kIndexedHandles && handle >= o.paletteHeadCount) {
        void *heads = o.paletteHeads;
        uint32_t covered = o.paletteHeadCount;
        if (!MemReserve(&heads, &covered, handle + 1, sizeof(uint32_t), kIndexedHandles))
            PaletteOutOfMemory(p);
        o.paletteHeads = static_cast<uint32_t *>(heads);
        for (uint32_t h = o.paletteHeadCount; h < covered; ++h)
            o.paletteHeads[h] = 0;
        o.paletteHeadCount = covered;
    }
    if (handle >= kIndexedHandles && !HandleMapReserve(o.largePaletteHeads)) PaletteOutOfMemory(p);
    void *offsets = nullptr;
    uint32_t capacity = 0;
    if (!MemReserve(&offsets, &capacity, 10, sizeof(uint32_t), kMaxPaletteRecords))
        PaletteOutOfMemory(p);
    const uint32_t index = o.paletteCount++;
    PaletteRecord &r = o.palettes[index];
    r.handle = handle;
    r.recordCount = 1;
    r.recordCapacity = capacity;
    r.recordOffsets = static_cast<uint32_t *>(offsets);
    r.recordOffsets[0] = here;
    r.previous = 0;
    r.replayedThrough = 0;
    r.replayed = nullptr;
    uint32_t &head = handle < kIndexedHandles ? o.paletteHeads[handle]
                                              : HandleMapEnter(o.largePaletteHeads, handle);
    r.previous = head;
    head = index + 1;
}

static void RegisterPaletteChange(FilterProc *p) {
    ObjectsStreamState &o = p->st.objects;
    const uint32_t start = p->st.recordStart;
    const uint32_t handle = ReadU32(p);
    // Bounded by the table as selections are: a handle no selection can
    // name is not looked for.
    if (handle == 0 || handle > o.objectTableSize) return;
    const int64_t i = FindPalette(o, handle, UINT32_MAX);
    if (i < 0) return; // a palette never created: ignored
    PaletteRecord &r = o.palettes[i];
    // Created after this record, or this record (or a later one) is noted
    // already: the host went back to an earlier snapshot.
    if (r.recordOffsets[0] > start || r.recordOffsets[r.recordCount - 1] >= start) return;
    if (r.recordCount == kMaxPaletteRecords) return; // the count is 16 bits wide
    void *offsets = r.recordOffsets;
    if (!MemReserve(&offsets, &r.recordCapacity, r.recordCount + 1, sizeof(uint32_t),
                    kMaxPaletteRecords))
        PaletteOutOfMemory(p);
    r.recordOffsets = static_cast<uint32_t *>(offsets);
    r.recordOffsets[r.recordCount++] = start;
}

void HandlePaletteRecord(FilterProc *p) {
    if (p->st.recordType == EMR_CREATEPALETTE)
        RegisterPaletteCreation(p);
    else
        RegisterPaletteChange(p);
}

// One PALETTEENTRY: red, green, blue, flags.
static uint32_t ReadPaletteEntry(HostInputStream *s) {
    const uint32_t red = GetByte(s) & 0xFF;
    const uint32_t green = GetByte(s) & 0xFF;
    const uint32_t blue = GetByte(s) & 0xFF;
    GetByte(s);
    return blue << 16 | green << 8 | red;
}

// EMR_SETPALETTEENTRIES, input just after the record header.  Entries go
// to iStart, iStart + 1, ... as 16-bit signed indexes; those outside
// 0..255 are passed over, whatever the record says.
static void ReplaySetEntries(FilterProc *p, PaletteTable &t) {
    HostInputStream *s = In(p);
    Skip(s, 4); // ihPal
    const int32_t first = int16_t(ReadU32(p));
    const int32_t count = int16_t(ReadU32(p));
    int32_t end = first + count;
    if (end > 256) end = 256;
    int32_t i = first;
    if (i < 0 && end > i) {
        Skip(s, uint32_t(-i) * 4); // entries for indexes below 0
        i = 0;
    }
    for (; i < end; ++i)
        t.paletteColors[i] = ReadPaletteEntry(s);
}

// EMR_RESIZEPALETTE: the palette grows with black entries, never shrinks.
static void ReplayResize(FilterProc *p, PaletteTable &t) {
    Skip(In(p), 4); // ihPal
    uint32_t n = ReadU32(p);
    if (n > 256) n = 256;
    for (uint32_t i = t.paletteCount; i < n; ++i)
        t.paletteColors[i] = 0;
    if (n > t.paletteCount) t.paletteCount = n;
}

void HandleSelectPalette(FilterProc *p) {
    HostInputStream *s = In(p);
    ObjectsStreamState &o = p->st.objects;
    const uint32_t here = CurrentOffset(s);
    const uint32_t end = p->st.recordStart + p->st.recordSize;
    const uint32_t handle = ReadU32(p);
    // Stock palettes (DEFAULT_PALETTE) lie above the table and change nothing.
    if (handle == 0 || handle > o.objectTableSize) return;
    const int64_t found = FindPalette(o, handle, here);
    if (found < 0) return;
    PaletteRecord &r = o.palettes[found];
    PaletteTable &t = o.palette;

    // The colours after the changes before this selection: from where the
    // last selection left them when none of those lies beyond this record
    // (the offsets ascend), else from the creation record.
    uint32_t j = 1;
    if (r.replayed != nullptr && r.recordOffsets[r.replayedThrough - 1] <= here) {
        t = *r.replayed;
        j = r.replayedThrough;
    } else {
        SeekTo(s, r.recordOffsets[0]);
        ReadU32(p); // ihPal
        ReadU16(p); // palVersion
        uint32_t n = ReadU16(p);
        t.paletteCount = n > 256 ? 256 : n; // further entries are not read
        for (uint32_t k = 0; k < t.paletteCount; ++k)
            t.paletteColors[k] = ReadPaletteEntry(s);
    }

    // Replay the changes noted before this selection, in file order.
    for (; j < r.recordCount; ++j) {
        const uint32_t offset = r.recordOffsets[j];
        if (offset > here) break;
        SeekTo(s, offset);
        const uint32_t type = ReadU32(p);
        ReadU32(p); // nSize
        if (type == EMR_SETPALETTEENTRIES)
            ReplaySetEntries(p, t);
        else if (type == EMR_RESIZEPALETTE)
            ReplayResize(p, t);
    }
    // Kept for the next selection when there were changes to replay (a
    // palette without any is one short read anyway).
    if (r.recordCount > 1) {
        if (r.replayed == nullptr) {
            r.replayed = static_cast<PaletteTable *>(MemAlloc(sizeof(PaletteTable)));
            if (r.replayed == nullptr) PaletteOutOfMemory(p);
        }
        *r.replayed = t;
        r.replayedThrough = j;
    }
    SeekTo(s, end);
}

} // namespace emf
