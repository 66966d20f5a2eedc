#!/usr/bin/env bash
# Every picture of the corpus drawn alike by two common SVG consumers:
# librsvg (rsvg-convert) and a browser engine (headless chromium), scored
# one against the other by the shared picture tools.
#   tests/shell/consumers_check.sh EMFHOST CORPUS_DIR TOOLS_DIR [MIN]
# Prints "consumers SCORE FILE" per file and a summary; fails when a file
# scores below MIN (default 0.98), or for the files of consumers_known.txt
# beside this script, below the floor given there.  Exit 77 (skipped) without chromium,
# rsvg-convert, the tools or the corpus.  CONSUMERS_JOBS (default 6) files
# are scored at once; CONSUMERS_OUT keeps the SVGs and PNGs there.
set -euo pipefail
emfhost=$1 corpus=$2 tools=$3 min=${4:-0.98}
for tool in chromium rsvg-convert python3; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
[ -x "$tools/svg-consumers.sh" ] || { echo "skipped: no $tools/svg-consumers.sh"; exit 77; }
files=$(find "$corpus" -name '*.emf' 2>/dev/null | sort)
[ -n "$files" ] || { echo "skipped: no corpus in $corpus"; exit 77; }
work=${CONSUMERS_OUT:-}
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

one() { # FILE: its score, or nothing when the file draws no picture
  local emf=$1 name
  name=$(basename "$(dirname "$emf")")-$(basename "$emf" .emf)
  timeout 60 "$emfhost" render "$emf" -o "$work/$name.svg" >/dev/null 2>&1 || return 0
  [ -s "$work/$name.svg" ] || return 0
  mkdir -p "$work/$name"
  local s
  s=$(timeout 120 "$tools/svg-consumers.sh" "$work/$name.svg" 800 "$work/$name" 2>/dev/null |
    awk '{ print $2 }') || s=0
  # No score when the browser's picture is blank: the two agree when
  # librsvg's is blank too.
  if [ "$s" = nan ]; then
    s=$("$tools/picture-score.py" "$work/$name/$name.rsvg.png" "$work/$name/$name.chromium.png" |
      awk '{ print $2 == "nan" ? 1 : 0 }')
  fi
  echo "consumers ${s:-0} $emf"
}
export -f one
export emfhost tools work
printf '%s\n' $files | xargs -P "${CONSUMERS_JOBS:-6}" -I{} bash -c 'one "$@"' _ {} \
  | sort -k2,2g > "$work/scores.txt"
cat "$work/scores.txt"
known=$(dirname "$0")/consumers_known.txt
awk -v min="$min" -v corpus="$corpus/" '
  FILENAME != "-" && !/^#/ && NF >= 2 { floor[$1] = $2; next }
  FILENAME == "-" {
    s[++n] = $2 + 0
    f = $3; sub("^" corpus, "", f)
    limit = f in floor ? floor[f] : min
    if ($2 + 0 < min) below++
    if ($2 + 0 < limit) { print "FAILED", $2, $3, "(at least " limit ")"; failed++ }
  }
  END {
    if (n == 0) { print "no pictures"; exit 1 }
    printf "files %d  median %.4f  minimum %.4f  below %s: %d  failed: %d\n", n, s[int((n + 1) / 2)], s[1], min, below, failed
    exit failed > 0
  }' "$known" - < "$work/scores.txt"
