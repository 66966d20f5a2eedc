// The null host: drives the module through its whole life cycle with every
// host routine installed and doing nothing, so a benchmark measures the
// module's own cost.  The only routines that act are the ones the protocol
// needs: SOSignalBreak stops at the end-of-file break, SOAbort leaves the
// module, and SOPutSpecialRef (when asked) reads the announced bitmap
// through the sub-stream and drops it.
#pragma once

#include <cstdint>

#include <emfhost/host.h>

namespace emfbench {

struct NullRunOptions {
    uint32_t bufferKb = 0;    // host option 112; 0 leaves it unset
    bool readBitmaps = false; // read every announced bitmap through the sub-stream
};

struct NullRunResult {
    bool ok = false;          // reached the end-of-file stop
    uint32_t abortCode = 0;   // SOAbort code, when it aborted
    uint64_t bitmapBytes = 0; // bytes read through sub-streams
    uint64_t breaks = 0;      // SOSignalBreak calls
};

NullRunResult RunNull(const emfhost::Module &module, emfhost::FileObject &file,
                      const NullRunOptions &options = {});

// The module (found as the tools find it), loaded once; null after an error
// line on stderr.
const emfhost::Module *SharedModule();

} // namespace emfbench
