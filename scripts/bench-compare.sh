#!/usr/bin/env bash
# Compares the Google Benchmark figures of two builds on this machine, e.g.
# the tree before and after a change to the input path or the record loop:
#
#   scripts/bench-compare.sh BUILD_A BUILD_B [FILTER] [ROUNDS]
#
# Runs the two emf_bench programs in turn, ROUNDS times each (default 5),
# and keeps for every benchmark its best time: the best of several short
# runs is the figure least disturbed by other work on a shared machine.
# Prints each benchmark's throughput under A and B and the ratio B/A.
set -euo pipefail
a=$1/bin/emf_bench; b=$2/bin/emf_bench
filter=${3:-.}; rounds=${4:-5}
for x in "$a" "$b"; do [ -x "$x" ] || { echo "no $x (configure with -DEMF_BUILD_BENCH=ON)" >&2; exit 1; }; done
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
for r in $(seq "$rounds"); do
  for side in a b; do
    prog=$a; [ $side = b ] && prog=$b
    "$prog" --benchmark_filter="$filter" --benchmark_min_time=0.1 --benchmark_format=json \
      >"$tmp/$side.$r.json" 2>/dev/null
  done
done
python3 - "$tmp" "$rounds" <<'PY'
import json, sys
tmp, rounds = sys.argv[1], int(sys.argv[2])
best = {"a": {}, "b": {}}
order = []
for side in "ab":
    for r in range(1, rounds + 1):
        for bm in json.load(open(f"{tmp}/{side}.{r}.json"))["benchmarks"]:
            if bm.get("error_occurred") or bm.get("run_type") == "aggregate":
                continue
            name = bm["name"]
            if name not in order:
                order.append(name)
            rate = bm.get("bytes_per_second") or bm.get("items_per_second")
            if rate:
                best[side][name] = max(best[side].get(name, 0), rate)
def fmt(v):
    return f"{v / 1e9:8.2f} GB/s" if v >= 1e8 else f"{v / 1e6:8.1f} MB/s"
print(f"{'benchmark':40} {'A':>13} {'B':>13}   B/A")
for name in order:
    if name in best["a"] and name in best["b"]:
        x, y = best["a"][name], best["b"][name]
        print(f"{name:40} {fmt(x)} {fmt(y)}  {y / x:5.2f}")
PY
