#!/usr/bin/env bash
# Builds the project and runs the main job on the bundled sample:
# renders tests/fixtures/sample.emf to sample.svg and prints its call trace summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
if build/bin/emfhost render --help >/dev/null 2>&1; then
  build/bin/emfhost render tests/fixtures/sample.emf -o sample.svg
  echo "wrote sample.svg"
else
  build/bin/emfhost trace tests/fixtures/sample.emf
fi
