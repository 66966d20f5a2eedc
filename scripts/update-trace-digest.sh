#!/usr/bin/env bash
# Rewrites tests/fixtures/corpus-trace.sha256, the digest of the traces of
# the shared corpus that tests/test_trace_digest.cpp pins.  Run it when a
# change of the traces is intended (a record handler landed); review the
# change first, e.g. by diffing the dumps of two builds:
#   EMF_TRACE_DIGEST_DUMP=/tmp/new.txt build/bin/test_trace_digest
#
#   scripts/update-trace-digest.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -DEMF_WERROR=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target emffilter test_trace_digest >/dev/null
[ -d ../shared/corpus ] || { echo "no corpus at ../shared/corpus" >&2; exit 1; }
EMF_TRACE_DIGEST_WRITE="$PWD/tests/fixtures/corpus-trace.sha256" \
  "$dir/bin/test_trace_digest" --gtest_filter='TraceDigest.CorpusTracesMatchThePinnedDigest' |
  grep '^wrote '
