#!/usr/bin/env bash
# The benchmarks of bench/README.md, end to end:
#
#   scripts/bench.sh [PART...]     PART: micro e2e limit corpus jobs memory (default: all)
#
#   micro   Google Benchmark (bench/): the input path against its ceiling, the
#           record loop with a null host on generated files and on the corpus
#   e2e     whole-process timings (hyperfine) of emfhost render and trace
#           against emf2svg-conv on generated files of tens of MB
#   limit   emfhost trace and render on generated files of 30 MB beside dd
#           writing as many bytes to the same file: the cost of writing the
#           output, which no formatting can beat (goals: render within 3x,
#           trace within 4x)
#   corpus  the same over every file of ../shared/corpus/real, one process
#           per file
#   jobs    emfhost render/trace --jobs N over copies of the corpus (COPIES,
#           default 32), N = 1, 2, half and all cores, and beside it N cp
#           processes copying the same outputs: the machine's own scaling
#           for writing those bytes (JOBS="2 8": other N than 2, half and
#           all cores)
#   memory  peak memory of emfhost trace and render on a generated 200 MB
#           file against a 2 MB one, and of render to PNG on 30 MB against
#           3 MB (scripts/bench-memory.sh)
#
# Environment: BUILD (default build-bench, a Release build with
# -DEMF_BUILD_BENCH=ON, configured here when missing), WORK (generated files
# and outputs, default /tmp/emf-bench), RUNS (hyperfine runs, default 5),
# E2E_MB (size of the generated files, default 32), LIMIT_MB (the same for
# limit, default 30), NO_BUILD=1 (use the build as it is).
#
# emf2svg-conv (Debian package emf2svg) is an independent converter, run
# here only as a separate program to compare speed with.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD=${BUILD:-build-bench}
WORK=${WORK:-/tmp/emf-bench}
RUNS=${RUNS:-5}
E2E_MB=${E2E_MB:-32}
CORPUS=${CORPUS:-$root/../shared/corpus/real}
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(micro e2e limit corpus jobs memory)

need=()
for p in hyperfine emf2svg time python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  scripts/install-deps.sh
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

if [ -z "${NO_BUILD:-}" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DEMF_BUILD_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target emffilter emfhost emf_bench emf_bench_gen >/dev/null
fi
bin=$root/$BUILD/bin
host=$bin/emfhost
mkdir -p "$WORK"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"

# hyperfine's mean seconds of each command of an exported run, in order.
means() {
  python3 -c 'import json,sys; print(" ".join("%.6f" % r["mean"] for r in json.load(open(sys.argv[1]))["results"]))' "$1"
}
# The same, medians (steadier than means on a shared machine).
medians() {
  python3 -c 'import json,sys; print(" ".join("%.6f" % r["median"] for r in json.load(open(sys.argv[1]))["results"]))' "$1"
}
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

part_micro() {
  echo; echo "== micro: Google Benchmark (bytes/s of the file; items = records)"
  "$bin/emf_bench" --benchmark_min_time=0.5 --benchmark_format=json \
    --benchmark_out="$WORK/micro.json" --benchmark_out_format=json >/dev/null 2>"$WORK/micro.err" ||
    { cat "$WORK/micro.err" >&2; return 1; }
  python3 - "$WORK/micro.json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if not b.get("error_occurred")}
rate = lambda n: runs[n]["bytes_per_second"] if n in runs else None
for name, b in runs.items():
    if b.get("run_type") == "aggregate" or "bytes_per_second" not in b:
        continue
    extra = ""
    if "items_per_second" in b:
        r = b["items_per_second"]
        extra += "  %7.2f M records/s" % (r / 1e6) if r >= 1e6 else "  %7.1f k records/s" % (r / 1e3)
    if "allocs/record" in b:
        extra += "  allocs/record %.4f" % b["allocs/record"]
    print("%-34s %7.2f GB/s%s" % (name, b["bytes_per_second"] / 1e9, extra))
ceiling = rate("BM_Ceiling/2")
if ceiling:
    print()
    for n in ["BM_GetByte/2", "BM_ReadU16/2", "BM_ReadU32/2", "BM_NullHost/poly16/2",
              "BM_NullHost/poly32/2", "BM_NullHost/mixed/2", "BM_NullHostCorpus/2"]:
        if rate(n):
            print("%-34s %5.0f%% of the ceiling (BM_Ceiling/2)" % (n, 100 * rate(n) / ceiling))
PY
}

part_e2e() {
  echo; echo "== e2e: whole process, generated files of $E2E_MB MB (mean of $RUNS runs)"
  for kind in poly16 text mixed; do
    f=$WORK/$kind-$E2E_MB.emf
    "$bin/emf_bench_gen" "$kind" "$E2E_MB" "$f"
    hyperfine -N --warmup 1 --runs "$RUNS" --ignore-failure --export-json "$WORK/e2e-$kind.json" \
      "$host render $f -o $WORK/out.svg" "$host trace $f -o /dev/null" \
      "emf2svg-conv -i $f -o $WORK/peer.svg" >/dev/null 2>&1
    read -r render trace peer <<<"$(means "$WORK/e2e-$kind.json")"
    printf '%-7s render %7.3f s  trace %7.3f s  emf2svg-conv %7.3f s  peer/render %5sx  peer/trace %5sx\n' \
      "$kind" "$render" "$trace" "$peer" "$(ratio "$peer" "$render")" "$(ratio "$peer" "$trace")"
  done
}

part_limit() {
  local mb=${LIMIT_MB:-30}
  echo; echo "== limit: beside dd writing as many bytes to the same file, $mb MB files (median of $RUNS runs)"
  for kind in text poly16 mixed; do
    local f=$WORK/$kind-$mb.emf
    [ -f "$f" ] || "$bin/emf_bench_gen" "$kind" "$mb" "$f"
    for cmd in trace render; do
      local out=$WORK/limit.trace goal=4
      [ "$cmd" = render ] && out=$WORK/limit.svg goal=3
      "$host" "$cmd" "$f" -o "$out"
      local bytes; bytes=$(stat -c %s "$out")
      hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$WORK/limit-$kind-$cmd.json" \
        "$host $cmd $f -o $out" \
        "dd if=/dev/zero of=$out bs=1M count=$bytes iflag=count_bytes status=none" >/dev/null 2>&1
      read -r t d <<<"$(medians "$WORK/limit-$kind-$cmd.json")"
      python3 -c '
import sys
kind, cmd, t, d, inb, outb, goal = sys.argv[1:]
t, d, inb, outb = float(t), float(d), float(inb), float(outb)
print("%-7s %-6s %6.1f MB out %7.3f s  %6.0f MB/s in  dd %7.3f s  %5.2f x dd (goal %s)"
      % (kind, cmd, outb / 1e6, t, inb / 1e6 / t, d, t / d, goal))
' "$kind" "$cmd" "$t" "$d" "$(stat -c %s "$f")" "$bytes" "$goal"
    done
  done
  rm -f "$WORK/limit.trace" "$WORK/limit.svg"
}

part_corpus() {
  echo; echo "== corpus: every file of $CORPUS, one process per file (mean of $RUNS runs)"
  [ -d "$CORPUS" ] || { echo "no corpus: skipped"; return 0; }
  local n; n=$(ls "$CORPUS"/*.emf | wc -l)
  hyperfine --warmup 1 --runs "$RUNS" --ignore-failure --export-json "$WORK/corpus.json" \
    "for f in $CORPUS/*.emf; do $host render \$f -o $WORK/out.svg; done; true" \
    "for f in $CORPUS/*.emf; do $host trace \$f -o /dev/null; done; true" \
    "for f in $CORPUS/*.emf; do emf2svg-conv -i \$f -o $WORK/peer.svg; done; true" >/dev/null 2>&1
  read -r render trace peer <<<"$(means "$WORK/corpus.json")"
  printf '%s files: render %.3f s  trace %.3f s  emf2svg-conv %.3f s  peer/render %sx  peer/trace %sx\n' \
    "$n" "$render" "$trace" "$peer" "$(ratio "$peer" "$render")" "$(ratio "$peer" "$trace")"
  # File by file: each command's best of RUNS, and the median of the
  # per-file ratios (a few large files do not speak for all).
  python3 - "$host" "$WORK" "$RUNS" "$CORPUS"/*.emf <<'PY'
import statistics, subprocess, sys, time
host, work, runs, files = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
def best(cmd):
    t = []
    for _ in range(runs):
        s = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t.append(time.perf_counter() - s)
    return min(t)
r = [best(["emf2svg-conv", "-i", f, "-o", work + "/peer.svg"]) /
     best([host, "render", f, "-o", work + "/out.svg"]) for f in files]
r.sort()
print("file by file, peer/render: median %.2fx  lowest %.2fx  highest %.2fx  below 3x: %d of %d"
      % (statistics.median(r), r[0], r[-1], sum(x < 3 for x in r), len(r)))
PY
}

part_jobs() {
  local copies=${COPIES:-32} all; all=$(nproc)
  echo; echo "== jobs: --jobs N over $copies copies of the corpus (mean of $RUNS runs)"
  [ -d "$CORPUS" ] || { echo "no corpus: skipped"; return 0; }
  # Outputs in memory when it can be had: the traces of 8 copies are some
  # 400 MB, and a disk would time itself rather than the threads.
  local dir=$WORK/jobs-in out=$WORK/jobs-out
  [ -d /dev/shm ] && out=/dev/shm/emf-bench-jobs-out
  rm -rf "$dir" "$out"; mkdir -p "$dir"
  for k in $(seq "$copies"); do
    for f in "$CORPUS"/*.emf; do ln -s "$f" "$dir/$k-$(basename "$f")"; done
  done
  local bytes; bytes=$(cat "$dir"/*.emf | wc -c)
  for cmd in render trace; do
    local ns=(1 2); [ "$all" -gt 5 ] && ns+=($((all / 2))); [ "$all" -gt 2 ] && ns+=("$all")
    [ -n "${JOBS:-}" ] && read -r -a ns <<<"1 $JOBS"
    local args=()
    for n in "${ns[@]}"; do args+=("$host $cmd --jobs $n $dir/*.emf -o $out"); done
    hyperfine --warmup 1 --runs "$RUNS" --ignore-failure --export-json "$WORK/jobs-$cmd.json" \
      "${args[@]}" >/dev/null 2>&1
    read -r -a t <<<"$(means "$WORK/jobs-$cmd.json")"
    local tj=("${t[@]}")
    for i in "${!ns[@]}"; do
      python3 -c '
import sys
n, t, t1, mb = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]) / 1e6
print("%-6s --jobs %-3d %7.3f s  %7.1f MB/s  speed-up %5.2f  = %.2f x N" % (sys.argv[5], n, t, mb / t, t1 / t, t1 / t / n))
' "${ns[$i]}" "${t[$i]}" "${t[0]}" "$bytes" "$cmd"
    done
    # What the machine itself gives: N cp processes copying the same
    # outputs (no decoding at all) to the same kind of folder.
    local list=$WORK/jobs-outputs copy=$out-copy ext=trace
    [ "$cmd" = render ] && ext=svg
    find "$out" -maxdepth 1 -name "*.$ext" > "$list"
    [ -s "$list" ] || continue
    local cargs=()
    for n in "${ns[@]}"; do cargs+=("xargs -a $list -P $n -n 64 cp -t $copy"); done
    hyperfine --warmup 1 --runs "$RUNS" --ignore-failure --prepare "rm -rf $copy; mkdir -p $copy" \
      --export-json "$WORK/jobs-copy-$cmd.json" "${cargs[@]}" >/dev/null 2>&1
    read -r -a t <<<"$(means "$WORK/jobs-copy-$cmd.json")"
    for i in "${!ns[@]}"; do
      python3 -c '
import sys
n, t, t1 = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
tj = float(sys.argv[5])
print("  cp of the %s outputs, %-3d processes %7.3f s  speed-up %5.2f  = %.2f x N;  %s --jobs %d takes %.2f x this (goal at all cores: 1.5)" % (sys.argv[4], n, t, t1 / t, t1 / t / n, sys.argv[4], n, tj / t))
' "${ns[$i]}" "${t[$i]}" "${t[0]}" "$cmd" "${tj[$i]}"
    done
    rm -rf "$copy"
  done
  rm -rf "$out"
}

part_memory() { BUILD=$BUILD WORK=$WORK scripts/bench-memory.sh; }

for part in "${parts[@]}"; do
  case $part in
  micro | e2e | limit | corpus | jobs | memory) "part_$part" ;;
  *) echo "unknown part '$part' (micro e2e limit corpus jobs memory)" >&2; exit 1 ;;
  esac
done
