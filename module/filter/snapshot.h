// The position snapshot: the reading position and the drawing state that
// must match it.  It is the leading block of every instance and is copied
// whole by VwGetData / VwSetData; the host treats it as opaque bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <emffilter/emffilter.h>

namespace emf {

// The font of the last selected font object (read by text output).
struct CurrentFont {
    uint32_t height;     // |lfHeight|, 100 when lfHeight is 0
    int32_t orientation; // tenths of a degree
    int32_t weight;
    uint8_t italic, underline, strikeOut, charSet, pitchAndFamily;
    uint8_t faceName[32]; // low bytes of the UTF-16 face name, no terminator added
};

// The open path: what EMR_BEGINPATH sent, and the three path flags.
struct PathState {
    PathBeginPayload pathHeader;
    uint32_t pathOpen;
    uint32_t pathAborted;
    uint32_t pathInterrupted;
};

struct PositionSnapshot {
    uint32_t resumePosition; // offset at which the next VwStreamRead begins
    uint8_t textAlign;
    TransformBlock worldTransform;
    TransformBlock pageTransform;
    uint8_t arcDirection;
    uint8_t polyFillMode;
    uint8_t rop2;
    uint8_t mapMode;
    EmfPoint currentPosition;
    uint32_t embeddedObjectNumber; // next embedded host object
    uint32_t textColor;
    uint16_t regionRectCount, regionRectIndex; // region record scratch
    uint16_t pointCount, pointsSent;           // poly figure scratch
    uint32_t bkColor;
    CurrentFont font;
    PathState path;
    EmfPoint viewportExt;
    EmfPoint viewportOrg;
    EmfPoint windowExt;
    EmfPoint windowOrg;
    uint16_t saveLevel;
    uint8_t bkMode; // BK_MODE_TRANSPARENT or BK_MODE_OPAQUE (0 before a section: opaque)
    uint8_t reserved[9];
};

static_assert(std::is_standard_layout_v<PositionSnapshot>);
static_assert(std::is_trivially_copyable_v<PositionSnapshot>);
static_assert(sizeof(PositionSnapshot) == EMF_SNAPSHOT_SIZE, "the snapshot is 252 bytes");
static_assert(offsetof(PositionSnapshot, resumePosition) == 0);
static_assert(offsetof(PositionSnapshot, worldTransform) == 8);
static_assert(offsetof(PositionSnapshot, font) == 120);
static_assert(offsetof(PositionSnapshot, saveLevel) == 240);

} // namespace emf
