#!/usr/bin/env bash
# Builds the fuzz targets (Debian's clang, ASan + UBSan, build-fuzz/) and runs
# every target for the same time, all at once, each seeded from the shared
# corpus (when present), the builder-made fixtures of the robustness tests,
# tests/fixtures and tests/regressions.  Used by scripts/fuzz-smoke.sh and
# scripts/fuzz-long.sh.
#
#   fuzz/run.sh SECONDS [FORKS]
#
# FORKS > 1 runs each target in libFuzzer's fork mode with that many worker
# processes.  New inputs accumulate in build-fuzz/corpus/<target>; findings
# go to build-fuzz/artifacts/<target>/ and make the script fail.  The summary
# gives each target's executions and the largest allocation the module made.
# FUZZ_BUILD_DIR names another build folder than build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [FORKS]}
forks=${2:-1}
targets=(lifecycle snapshots substreams)
dir=${FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$dir" -DEMF_BUILD_FUZZ=ON -DEMF_SANITIZE=ON \
    -DEMF_BUILD_TESTS=OFF -DEMF_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" fuzz_write_seeds >/dev/null

rm -rf "$dir/seeds" "$dir/logs"
mkdir -p "$dir/seeds/fixtures" "$dir/logs"
"$dir/bin/fuzz_write_seeds" "$dir/seeds/fixtures"
seeds=("$dir/seeds/fixtures")
for d in tests/fixtures tests/regressions ../shared/corpus/real ../shared/corpus/damaged \
         ../shared/corpus/testbed; do
    if compgen -G "$d/*.emf" >/dev/null; then seeds+=("$d"); fi
done

# A finding is an input that crashes, leaks, runs out of memory (the rss
# limit, or one allocation beyond malloc_limit_mb) or takes more than the
# timeout.  Inputs are at most 1 MB; longer seeds are cut to that.
flags=(-max_len=1048576 -timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=256
       -dict=fuzz/emf.dict -print_final_stats=1 -max_total_time="$seconds")
if [ "$forks" -gt 1 ]; then
    flags+=(-fork="$forks" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t"
    EMF_FUZZ_REPORT="$dir/logs/$t.allocations" "$dir/bin/fuzz_$t" "${flags[@]}" -artifact_prefix="$dir/artifacts/$t/" \
        "$dir/corpus/$t" "${seeds[@]}" >"$dir/logs/$t.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    rc=0
    wait "${pids[$i]}" || rc=$?
    log="$dir/logs/$t.log"
    # Executions: the final statistics (single process) or the last status
    # line of fork mode ("#N: cov: ...").
    execs=$( (grep -o 'stat::number_of_executed_units: [0-9]*' "$log" || true) |
            awk '{s += $2} END {print s + 0}')
    if [ "$execs" = 0 ]; then
        execs=$( (grep -oE '^#[0-9]+' "$log" || true) | tail -1 | tr -d '#')
    fi
    largest=$( (grep -o 'largest module allocation [0-9]* bytes (input of [0-9]* bytes)' \
                 "$dir/logs/$t.allocations" 2>/dev/null || true) | sort -t' ' -k4 -n | tail -1)
    findings=$(find "$dir/artifacts/$t" -type f | wc -l)
    echo "fuzz_$t: ${seconds}s, ${execs:-?} executions, ${findings} findings, exit $rc; ${largest:-no allocation seen}"
    if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
        status=1
        grep -E 'ERROR|SUMMARY|deadly|Test unit written|emffuzz: module' "$log" | head -20 || true
    fi
done
exit $status
