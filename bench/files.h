// Generated metafiles for the benchmarks and the whole-process timings: each
// kind stresses one path of the module, written with the tests' record
// builder so the files stay valid as the handlers grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace emfbench {

enum class Kind {
    SmallRecords, // state and colour records of 12 to 20 bytes, some skipped
    Polyline16,   // EMR_POLYLINE16 of 4000 points each
    Polyline32,   // EMR_POLYLINE of 2000 points each
    Text,         // EMR_EXTTEXTOUTW of 64 characters with spacing
    LateSelect,   // objects selected long after their creation
    Bitmaps,      // EMR_STRETCHDIBITS of 32 x 32 24-bit bitmaps
    Mixed,        // a page of everything, repeated
    // Worst cases of work per input byte:
    ClaimedBitmaps, // EMR_BITBLT of 340 bytes whose header claims 8192 x 8192 at 16 bits
    LargePalettes,  // palettes of handles >= 0x10000, then changes naming one never created
    PenFlood,       // pens whose handles share their low 17 bits, then the last re-created
};

struct KindInfo {
    Kind kind;
    const char *name; // as the generator's command line spells it
};
extern const KindInfo kKinds[10];

// null when the name is none of kKinds.
const KindInfo *FindKind(const std::string &name);

// A file of `kind` of about `targetBytes` (at least one page of it).
std::vector<uint8_t> Generate(Kind kind, size_t targetBytes);

} // namespace emfbench
