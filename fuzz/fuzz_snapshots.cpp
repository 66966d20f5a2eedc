// Fuzz target: snapshot returns: read, take a snapshot, read on, restore it,
// read again.
#include "fuzz_target.h"

EMF_FUZZ_TARGET(Snapshots)
