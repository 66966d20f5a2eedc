// Fuzz target: the whole life cycle over arbitrary bytes, with the stop policy of
// every read call and the input buffer size drawn from the input.
#include "fuzz_target.h"

EMF_FUZZ_TARGET(Lifecycle)
