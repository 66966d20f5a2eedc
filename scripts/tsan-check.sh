#!/usr/bin/env bash
# Builds the module and the threads test with ThreadSanitizer (build-tsan/)
# and runs the test: the corpus on eight threads at once, one instance each.
# Any data race fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=build-tsan
flags="-fsanitize=thread -fno-omit-frame-pointer -g"
cmake -S . -B "$dir" -DEMF_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
    >/dev/null
cmake --build "$dir" -j "$(nproc)" --target emffilter test_robustness_threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$dir/bin/test_robustness_threads"
