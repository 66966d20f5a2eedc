#!/usr/bin/env bash
# Builds from nothing (or incrementally) and runs every test.
#   scripts/test.sh            normal build in build/
#   scripts/test.sh --asan     AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
dir=build; flags=()
if [ "${1:-}" = "--asan" ]; then dir=build-asan; flags=(-DEMF_SANITIZE=ON); fi
jobs=$(nproc)
# run-sample.sh may have configured build/ without tests.
cmake -S . -B "$dir" -DEMF_WERROR=ON -DEMF_BUILD_TESTS=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
scripts/corpus-check.sh "$dir/bin/emfhost"
