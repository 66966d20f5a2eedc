#!/usr/bin/env bash
# Builds the module and emfhost (no tests) and runs the main job on the
# bundled sample: renders tests/fixtures/sample.emf to sample.svg.
# Installs only what that needs; scripts/test.sh installs the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -DEMF_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target emfhost emffilter >/dev/null
build/bin/emfhost render tests/fixtures/sample.emf -o sample.svg
echo "wrote sample.svg"
