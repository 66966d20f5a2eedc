// Colour values.  Every colour handed to the host or kept in a field is a
// u32 in COLORREF form: red in bits 0..7, green 8..15, blue 16..23, top byte
// 0, or 0x02 for a palette-relative colour that is passed through.
#pragma once

#include <cstdint>

#include "filter/instance.h"

namespace emf {

// The two layouts a colour field may have in a record.
enum ColorForm : uint32_t {
    kColorRef = 0, // red, green, blue, flags
    kRgbQuad = 1,  // blue, green, red, reserved (bitmap colour tables)
};

// PaletteTable (the selected logical palette) is declared with the
// subsystem's stream state in objects/objects_types.h and lives at
// p->st.objects.palette.

// Resolves the four bytes of a colour field, in input order.
uint32_t ColorFromBytes(const PaletteTable &palette, uint32_t form, uint32_t b0, uint32_t b1,
                        uint32_t b2, uint32_t b3);

// Reads exactly four bytes (one GetByte each) and returns the colour in
// COLORREF form.  A byte past the end of input counts as 0xFF; the next
// checked read or the record loop's end step reports the damage.
uint32_t ColorFromRecord(FilterProc *p, uint32_t form);

} // namespace emf
