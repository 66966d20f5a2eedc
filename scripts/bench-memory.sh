#!/usr/bin/env bash
# Peak memory (maximum resident set, /usr/bin/time) of emfhost trace and
# render on a generated file of 200 MB against one of 2 MB of the same
# drawing, so that what grows with the file shows as the difference.
#
#   scripts/bench-memory.sh        (BUILD, WORK, SMALL_MB, LARGE_MB as in scripts/bench.sh)
#
# And render to PNG on files of PNG_SMALL_MB (default 3) and PNG_LARGE_MB
# (default 30: librsvg draws about a megabyte of SVG a second, so 300 MB
# takes some ten minutes; PNG_LARGE_MB=0 leaves PNG out).
#
# Two drawings: "mixed" pages (figures, paths, text, a small bitmap every
# fourth page) that create and delete three objects per page under the
# same handles, and "poly16", long polylines with no objects at all.  The
# module keeps one object-table entry per creation record met (8 bytes, so
# that a replay from an earlier snapshot recognises them), which is what
# grows for the mixed pages.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
WORK=${WORK:-/tmp/emf-bench}
SMALL_MB=${SMALL_MB:-2}
LARGE_MB=${LARGE_MB:-200}
PNG_SMALL_MB=${PNG_SMALL_MB:-3}
PNG_LARGE_MB=${PNG_LARGE_MB:-30}
if [ ! -x "$BUILD/bin/emf_bench_gen" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DEMF_BUILD_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target emffilter emfhost emf_bench_gen >/dev/null
fi
host=$BUILD/bin/emfhost
mkdir -p "$WORK"
echo; echo "== memory: peak resident set of emfhost, $SMALL_MB MB against $LARGE_MB MB (KB)"
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
s=$SMALL_MB l=$LARGE_MB
for kind in mixed poly16; do
  trace=() render=() out=()
  for mb in "$s" "$l"; do
    f=$WORK/memory-$kind-$mb.emf
    "$BUILD/bin/emf_bench_gen" "$kind" "$mb" "$f"
    trace+=("$(peak "$host" trace "$f" -o /dev/null)")
    render+=("$(peak "$host" render "$f" -o "$WORK/memory.svg")")
    out+=("$(stat -c %s "$WORK/memory.svg")")
    rm -f "$WORK/memory.svg" "$f"
  done
  printf '%-6s trace   %8s KB  %8s KB   growth %+8d KB\n' \
    "$kind" "${trace[0]}" "${trace[1]}" "$((trace[1] - trace[0]))"
  printf '%-6s render  %8s KB  %8s KB   growth %+8d KB   (SVG %d KB and %d KB: %+d KB)\n' \
    "$kind" "${render[0]}" "${render[1]}" "$((render[1] - render[0]))" \
    "$((out[0] / 1024))" "$((out[1] / 1024))" "$(((out[1] - out[0]) / 1024))"
done
[ "$PNG_LARGE_MB" = 0 ] && exit 0
echo; echo "== memory: peak resident set of emfhost render to PNG, $PNG_SMALL_MB MB against $PNG_LARGE_MB MB (KB)"
for kind in mixed poly16; do
  png=() secs=()
  for mb in "$PNG_SMALL_MB" "$PNG_LARGE_MB"; do
    f=$WORK/memory-$kind-$mb.emf
    "$BUILD/bin/emf_bench_gen" "$kind" "$mb" "$f"
    start=$(date +%s.%N)
    png+=("$(peak "$host" render "$f" -o "$WORK/memory.png")")
    secs+=("$(python3 -c "import sys; print('%.1f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$start" "$(date +%s.%N)")")
    rm -f "$WORK/memory.png" "$f"
  done
  printf '%-6s png     %8s KB  %8s KB   growth %+8d KB   (%s s and %s s)\n' \
    "$kind" "${png[0]}" "${png[1]}" "$((png[1] - png[0]))" "${secs[0]}" "${secs[1]}"
done
