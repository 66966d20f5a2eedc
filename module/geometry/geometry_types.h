// Per-stream state of the geometry subsystem (outside the snapshot).
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

namespace emf {

struct GeometryStreamState {
    EmfPoint pointBuffer[POLY_POINTS_PER_BLOCK]; // single figures stream through it

    // EMR_POLYDRAW work arrays, one entry per point; null between records.
    EmfPoint *polyDrawPoints;
    uint8_t *polyDrawTypes;

    // Figure-list work blocks; null between records.  The counts grow as
    // they are read, so a record that claims more than the file holds runs
    // into the end of input before it can claim much memory.
    uint32_t *figureCounts;
    uint32_t figureCountCapacity;
    EmfPoint *figureBlock; // POLY_POINTS_PER_BLOCK points

    // The last look-ahead of EMR_BEGINPATH: the records from pathScanFrom
    // up to pathScanStop end no path, and the one at pathScanStop does (its
    // type pathScanType; 0: no look-ahead yet).  An EMR_BEGINPATH inside
    // that stretch (a path begun again before the first one ended) finds
    // the same end without stepping over the same records again, so a run
    // of them costs its length, not its length squared.
    uint32_t pathScanFrom, pathScanStop, pathScanType;
};

} // namespace emf
