// Colour values and palette-index resolution.
#include "objects/color.h"

#include "input/input_stream.h"

namespace emf {

uint32_t ColorFromBytes(const PaletteTable &palette, uint32_t form, uint32_t b0, uint32_t b1,
                        uint32_t b2, uint32_t b3) {
    b0 &= 0xFF;
    b1 &= 0xFF;
    b2 &= 0xFF;
    b3 &= 0xFF;
    if (form == kRgbQuad) return b0 << 16 | b1 << 8 | b2;
    const uint32_t rgb = b2 << 16 | b1 << 8 | b0;
    switch (b3) {
    case 1: // palette index: only the low byte names the entry
        if (b0 < palette.paletteCount) return palette.paletteColors[b0];
        return b0 * 0x010101u; // grey whose channels equal the index
    case 2: return 0x02000000u | rgb;
    default: return rgb; // explicit RGB; unknown flag bytes are dropped
    }
}

uint32_t ColorFromRecord(FilterProc *p, uint32_t form) {
    HostInputStream *s = p->st.stream;
    const uint32_t b0 = GetByte(s);
    const uint32_t b1 = GetByte(s);
    const uint32_t b2 = GetByte(s);
    const uint32_t b3 = GetByte(s);
    return ColorFromBytes(p->st.objects.palette, form, b0, b1, b2, b3);
}

} // namespace emf
