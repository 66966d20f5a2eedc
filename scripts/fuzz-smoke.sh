#!/usr/bin/env bash
# CI: builds the fuzz targets with clang in build-fuzz/ and runs each of them
# for a minute, all at once (the whole script stays well under five minutes).
# A finding fails the script; it is left in build-fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
exec fuzz/run.sh "${FUZZ_SMOKE_SECONDS:-60}" 1
