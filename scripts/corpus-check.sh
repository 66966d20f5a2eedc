#!/usr/bin/env bash
# Runs every file of the shared corpus through `emfhost trace`: each must end
# with its end-of-file stop or a reported abort (exit 0, 3 or 4), never a crash
# or a hang, and give the same trace whatever the input buffer size.
# Skips cleanly when the corpus is absent.
#   scripts/corpus-check.sh path/to/emfhost [corpus-dir]
set -uo pipefail
emfhost=$1
corpus=${2:-$(cd "$(dirname "$0")/.." && pwd)/../shared/corpus}
if [ ! -d "$corpus" ]; then echo "corpus-check: no corpus at $corpus, skipped"; exit 0; fi
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
pass=0; fail=0
while IFS= read -r -d '' f; do
  ok=1
  for kb in 2 1 64; do
    timeout 60 "$emfhost" trace --buffer-kb "$kb" "$f" >"$tmp/$kb.txt" 2>"$tmp/err.txt"
    rc=$?
    case $rc in 0|3|4) ;; *) ok=0; echo "FAIL (exit $rc, buffer ${kb} KiB): $f"; head -3 "$tmp/err.txt";; esac
  done
  for kb in 1 64; do
    cmp -s "$tmp/2.txt" "$tmp/$kb.txt" || { ok=0; echo "FAIL (trace differs with ${kb} KiB): $f"; }
  done
  # Stopping after every break changes only the break answers.
  timeout 60 "$emfhost" trace --stop-every-record "$f" >"$tmp/stop.txt" 2>/dev/null
  rc=$?
  case $rc in 0|3|4) ;; *) ok=0; echo "FAIL (exit $rc, stop every record): $f";; esac
  strip() { sed -E 's/^(SOSignalBreak .*) -> [0-9]+$/\1/' "$1"; }
  cmp -s <(strip "$tmp/2.txt") <(strip "$tmp/stop.txt") || { ok=0; echo "FAIL (trace differs when stopping every record): $f"; }
  if [ $ok = 1 ]; then pass=$((pass+1)); else fail=$((fail+1)); fi
done < <(find "$corpus" -type f -print0 | sort -z)
echo "corpus: $pass passed, $fail failed"
[ $fail -eq 0 ]
