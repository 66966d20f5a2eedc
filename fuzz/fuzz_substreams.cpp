// Fuzz target: the bitmap sub-stream: VwDoSpecial on every announced bitmap and on
// offsets of the input's choosing, with random reads and seeks.
#include "fuzz_target.h"

EMF_FUZZ_TARGET(Substreams)
