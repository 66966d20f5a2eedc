#!/usr/bin/env bash
# Scores our pictures against the independent renderer over the corpus
# (real and testbed) and prints the median, the mean and the worst ten.
#
#   scripts/score-corpus.sh [-j JOBS] [-o OUTDIR] [FILE.emf ...]
#
# The first run of a file goes through ../shared/tools/render-compare.sh,
# which renders the reference; its REF.png is then kept in a cache
# (EMF_REF_CACHE, default /tmp/emf-ref-cache) so that later runs only
# render, rasterize and score our side.  Every file's REF.png, OURS.svg,
# OURS.png and SIDE.png stay in OUTDIR/<name>/ (default /tmp/score-corpus);
# the scores go to OUTDIR/scores.txt.  Needs scripts/install-deps.sh --extra
# and a built emfhost (EMFHOST=path, or the first one under build*/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shared=${EMF_SHARED_DIR:-$root/../shared}
jobs=8
out=/tmp/score-corpus
while getopts "j:o:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    o) out=$OPTARG ;;
    *) echo "usage: $0 [-j JOBS] [-o OUTDIR] [FILE.emf ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
cache=${EMF_REF_CACHE:-/tmp/emf-ref-cache}
emfhost=${EMFHOST:-$(find "$root"/build* -type f -name emfhost -perm -u+x 2>/dev/null | head -1 || true)}
[ -n "$emfhost" ] || { echo "score-corpus: no emfhost under build*/ (set EMFHOST)" >&2; exit 2; }
emfhost=$(cd "$(dirname "$emfhost")" && pwd)/$(basename "$emfhost")
mkdir -p "$out" "$cache"

if [ $# -eq 0 ]; then
  set -- "$shared"/corpus/real/*.emf "$shared"/corpus/testbed/*.emf
fi

one() {
  local emf=$1 name dir key
  name=$(basename "$emf" .emf)
  dir=$out/$name
  key=$cache/$(sha1sum "$emf" | cut -c1-16)-$name.png
  if [ ! -s "$key" ]; then
    (cd "$root" && EMFHOST=$emfhost "$shared/tools/render-compare.sh" "$emf" "$out" >/dev/null 2>&1) || true
    [ -s "$dir/REF.png" ] && cp "$dir/REF.png" "$key"
  fi
  if [ ! -s "$key" ]; then
    echo "noref  $emf"
    return
  fi
  mkdir -p "$dir"
  [ "$key" -ef "$dir/REF.png" ] || cp "$key" "$dir/REF.png"
  rm -f "$dir/OURS.svg" "$dir/OURS.png"
  timeout 60 "$emfhost" render "$emf" -o "$dir/OURS.svg" >/dev/null 2>&1 || true
  [ -s "$dir/OURS.svg" ] && timeout 60 rsvg-convert "$dir/OURS.svg" -o "$dir/OURS.png" 2>/dev/null || true
  local score=0
  if [ -s "$dir/OURS.png" ]; then
    score=$("$shared/tools/picture-score.py" "$dir/REF.png" "$dir/OURS.png" \
      --side-by-side "$dir/SIDE.png" | awk '{print $2}')
  fi
  echo "score $score  $emf"
}
export -f one
export out cache root shared emfhost

printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'one "$1"' _ {} | sort -k2 -g > "$out/scores.txt"

# Files the reference draws nothing for (nan) are listed, not counted.
grep -E '^noref|^score nan' "$out/scores.txt" || true
grep '^score' "$out/scores.txt" | grep -v '^score nan' | awk '{print $2}' | sort -g | awk '
  { v[NR] = $1; sum += $1 }
  END {
    if (NR == 0) { print "no scores"; exit 1 }
    med = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "files %d  median %.4f  mean %.4f\n", NR, med, sum / NR
  }'
echo "worst ten:"
grep '^score' "$out/scores.txt" | grep -v '^score nan' | head -10
