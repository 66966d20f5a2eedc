#!/usr/bin/env bash
# The long fuzz run: every target for 30 minutes (or SECONDS), all at once,
# each with FORKS worker processes (default 1).  Reports each target's
# executions, findings and the largest allocation of the module.
#
#   scripts/fuzz-long.sh [SECONDS] [FORKS]
#
# A finding is left in build-fuzz/artifacts/<target>/.  To replay one:
#   build-fuzz/bin/fuzz_<target> build-fuzz/artifacts/<target>/crash-...
# then minimise it (-minimize_crash=1 -runs=10000) and add it to
# tests/regressions/ as <target>-<what>.emf; test_robustness_regressions
# replays every file there through all three targets' paths.
set -euo pipefail
cd "$(dirname "$0")/.."
exec fuzz/run.sh "${1:-1800}" "${2:-1}"
