// Text output: the text records, and the runs of characters they hand to
// the host inside a text group (font announcement, control mapping,
// double-byte pairing, one advance per character).
#pragma once

#include <cstdint>

#include "filter/instance.h"

namespace emf {

// ---- text runs -------------------------------------------------------------

// The host character-set id for a font's lfCharSet.
uint32_t HostCharSetId(uint8_t charSet);

// The SOSetFontFace family class for lfPitchAndFamily (its family nibble).
uint32_t FontFamilyClass(uint8_t pitchAndFamily);

// The height SOTEXT_HEIGHT carries: in the advanced graphics mode the world
// transform's vertical factor scales it (unsigned 32-bit arithmetic, both
// halves of the ratio taken as unsigned), otherwise it goes as stored.
uint32_t ScaledFontHeight(uint32_t height, uint32_t graphicsMode, PackedRatio scaleY);

// True when `byte` starts a double-byte character of the set.
bool EmfIsLeadByte(uint8_t charSet, uint16_t byte);

// True when 8-bit strings of the set pair lead and trail bytes.
bool PairsBytes(uint8_t charSet);

// The units a run processes for a record's character count: the low 16
// bits read as signed, nothing when that is zero or negative.
uint32_t RunUnitCount(uint32_t count);

// The character of a run that starts at units[*i] (of n), moving *i past
// it: a lead byte and its trail byte in pairing mode, else one unit.  A
// lead byte that ends the string has no trail byte and stands alone, so
// nothing beyond the string's own units is looked at.
inline uint32_t NextRunChar(const uint16_t *units, uint32_t n, uint32_t *i, bool pairing,
                            uint8_t charSet) {
    const uint32_t unit = units[*i];
    *i += 1;
    if (pairing && *i < n && EmfIsLeadByte(charSet, uint16_t(unit))) {
        const uint32_t trail = units[*i];
        *i += 1;
        return (unit << 8) | trail;
    }
    return unit;
}

// The characters (and so the spacing values) a run of `count` produces.
uint32_t RunCharCount(const uint16_t *units, uint32_t count, bool wide, uint8_t charSet);

// Announces the current font: attributes, height, character set, face.
void EmfTextFont(FilterProc *p, uint32_t graphicsMode);

// Hands the characters of `units` to the host, each followed by its advance
// (read from the input) when the record has a spacing array.  Reads nothing
// of `units` beyond RunUnitCount(count).
void EmfTextChars(FilterProc *p, const uint16_t *units, uint32_t count, bool wide, uint8_t charSet,
                  bool hasSpacing);

// ---- text records ----------------------------------------------------------

void HandleExtTextOut(FilterProc *p);   // EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW
void HandlePolyTextOut(FilterProc *p);  // EMR_POLYTEXTOUTA, EMR_POLYTEXTOUTW
void HandleSmallTextOut(FilterProc *p); // EMR_SMALLTEXTOUT

} // namespace emf
