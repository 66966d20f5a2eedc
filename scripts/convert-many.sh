#!/usr/bin/env bash
# Converts a large collection of EMF files on one or several machines with
# GNU parallel.  Each machine runs one `emfhost render --jobs N` at a time
# over a batch of files; parallel hands out the batches, over ssh or
# locally, keeps a job log and can resume.  (Installed as
# emfhost-convert-many.)
#
#   convert-many.sh [OPTIONS] -o OUTDIR FILE...
#   find pictures -name '*.emf' -print0 | convert-many.sh -0 --files-from - -o OUTDIR
#
# Options:
#   -S, --sshlogin LIST   machines, as GNU parallel takes them: host1,user@host2,:
#                         (':' is this machine); default: this machine only
#   --sshloginfile FILE   machines, one per line
#   --transfer            copy each batch to the machine and the outputs back
#                         (without it every machine must see the inputs and
#                         OUTDIR under the same paths, e.g. over NFS)
#   -j, --jobs N          threads of each emfhost (0, the default: all its cores)
#   -n, --batch N         files per emfhost run (default 64)
#   --html                HTML pages (picture and trace) instead of SVG
#   --emfhost PATH        emfhost on the machines (default: emfhost)
#   --files-from FILE     the inputs, one per line ('-': standard input)
#   -0, --null            --files-from names end with NUL, not newline
#   --joblog FILE         GNU parallel's job log (default OUTDIR/convert-many.log)
#   --resume              run only the batches the job log has not seen
#   --resume-failed       also run again the batches that failed
#   --ssh CMD             the ssh command parallel uses (default: ssh)
#   --dry-run             print the commands instead of running them
#   -h, --help            this text
#
# Exit status: 0 every file converted; 1 some files failed (emfhost's error
# lines above name each file, the job log names each batch); 2 usage or
# setup error.  Outputs are named after their inputs (FILE.svg), so inputs
# must have distinct file names; that is checked before anything runs.
set -euo pipefail

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }
die() { echo "convert-many: $*" >&2; exit 2; }

sshlogins=() sshloginfile='' transfer=0 jobs=0 batch=64 ext=.svg html=()
emfhost=emfhost filesfrom='' null=0 joblog='' resume=() ssh='' dryrun=0 out=''
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    -S|--sshlogin) [ $# -ge 2 ] || die "$1 needs a value"; sshlogins+=("$2"); shift 2;;
    --sshloginfile) [ $# -ge 2 ] || die "$1 needs a value"; sshloginfile=$2; shift 2;;
    --transfer) transfer=1; shift;;
    -j|--jobs) [ $# -ge 2 ] || die "$1 needs a value"; jobs=$2; shift 2;;
    -n|--batch) [ $# -ge 2 ] || die "$1 needs a value"; batch=$2; shift 2;;
    --html) html=(--html); ext=.html; shift;;
    --emfhost) [ $# -ge 2 ] || die "$1 needs a value"; emfhost=$2; shift 2;;
    --files-from) [ $# -ge 2 ] || die "$1 needs a value"; filesfrom=$2; shift 2;;
    -0|--null) null=1; shift;;
    --joblog) [ $# -ge 2 ] || die "$1 needs a value"; joblog=$2; shift 2;;
    --resume) resume=(--resume); shift;;
    --resume-failed) resume=(--resume-failed); shift;;
    --ssh) [ $# -ge 2 ] || die "$1 needs a value"; ssh=$2; shift 2;;
    --dry-run) dryrun=1; shift;;
    -o) [ $# -ge 2 ] || die "-o needs a folder"; out=$2; shift 2;;
    -h|--help) usage; exit 0;;
    --) shift; inputs+=("$@"); break;;
    -*) die "unknown option '$1' (try --help)";;
    *) inputs+=("$1"); shift;;
  esac
done
[ -n "$out" ] || die "-o OUTDIR is required (try --help)"
[[ "$jobs" =~ ^[0-9]+$ ]] || die "--jobs needs a number"
[[ "$batch" =~ ^[1-9][0-9]*$ ]] || die "--batch needs a number from 1"
command -v parallel >/dev/null || die "GNU parallel is missing (Debian package 'parallel')"
remote=0
if [ ${#sshlogins[@]} -gt 0 ] || [ -n "$sshloginfile" ]; then remote=1; fi
if [ $remote -eq 1 ] && [ $transfer -eq 1 ]; then
  command -v rsync >/dev/null || die "--transfer needs rsync (Debian package 'rsync')"
  # parallel does not copy files for ':', so the batch would find nothing.
  for s in "${sshlogins[@]}"; do
    [[ ",$s," != *,:,* ]] || die "--transfer works with remote machines only; leave ':' out"
  done
fi

# The list of inputs, NUL-separated, in a file parallel reads.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
list=$work/inputs
{
  [ ${#inputs[@]} -eq 0 ] || printf '%s\0' "${inputs[@]}"
  if [ -n "$filesfrom" ]; then
    src=$filesfrom; [ "$src" = - ] && src=/dev/stdin
    if [ $null -eq 1 ]; then cat -- "$src"; else tr '\n' '\0' < "$src"; fi
  fi
} > "$list.raw"

mkdir -p -- "$out" || die "cannot create $out"
outabs=$(cd -- "$out" && pwd)
# Inputs as the machines will name them: absolute paths for a shared file
# system, DIR/./NAME for --transfer (parallel copies NAME into the job's
# own folder on the machine).
count=0
while IFS= read -r -d '' f; do
  [ -n "$f" ] || continue
  [ -f "$f" ] || die "$f: no such file"
  dir=$(cd -- "$(dirname -- "$f")" && pwd) base=$(basename -- "$f")
  if [ $remote -eq 1 ] && [ $transfer -eq 1 ]; then
    printf '%s/./%s\0' "$dir" "$base"
  else
    printf '%s/%s\0' "$dir" "$base"
  fi
  count=$((count + 1))
done < "$list.raw" > "$list"
[ $count -gt 0 ] || die "no input files"
dups=$(tr '\0' '\n' < "$list" | sed 's|.*/||; s|\.[^.]*$||' | sort | uniq -d | head -3)
[ -z "$dups" ] || die "inputs share a name, their outputs would collide: $(echo $dups)"

[ -n "$joblog" ] || joblog=$outabs/convert-many.log
args=(--will-cite --null --arg-file "$list" -j 1 -N "$batch" --joblog "$joblog" "${resume[@]}"
      --halt never --line-buffer)
[ -z "$ssh" ] || args+=(--ssh "$ssh")
for s in "${sshlogins[@]}"; do args+=(--sshlogin "$s"); done
[ -z "$sshloginfile" ] || args+=(--sshloginfile "$sshloginfile")
[ $dryrun -eq 0 ] || args+=(--dry-run)

if [ $remote -eq 1 ] && [ $transfer -eq 1 ]; then
  # Each batch runs in a fresh folder on its machine (removed afterwards),
  # writes its outputs there, and parallel brings them back into OUTDIR.
  parallel "${args[@]}" --workdir ... --transferfile {} --return "$outabs/./{/.}$ext" --cleanup \
    "$emfhost" render --jobs "$jobs" "${html[@]}" -o . {/} && status=0 || status=$?
else
  parallel "${args[@]}" "$emfhost" render --jobs "$jobs" "${html[@]}" -o "$outabs" {} \
    && status=0 || status=$?
fi
if [ $status -ne 0 ]; then
  echo "convert-many: $status batch(es) failed; see $joblog" >&2
  exit 1
fi
[ $dryrun -eq 0 ] || exit 0
# A batch that never reached emfhost (a remote shell that could not start
# it, say) can still report success; only the outputs themselves count.
missing=0
while IFS= read -r -d '' f; do
  name=${f##*/}
  [ -s "$outabs/${name%.*}$ext" ] || { echo "convert-many: no output for $f" >&2; missing=$((missing + 1)); }
done < "$list"
if [ $missing -ne 0 ]; then
  echo "convert-many: $missing file(s) have no output; see $joblog" >&2
  exit 1
fi
echo "convert-many: $count file(s) converted into $outabs"
