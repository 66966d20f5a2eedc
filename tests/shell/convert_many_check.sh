#!/usr/bin/env bash
# scripts/convert-many.sh end to end: on this machine, and on two "remote"
# machines reached through a stand-in for ssh that runs each command in a
# folder of its own (so --transfer really has to copy the files there and
# the outputs back).
#   tests/shell/convert_many_check.sh EMFHOST SCRIPT SAMPLE.emf
# Exit 77 (skipped) without GNU parallel or rsync.
set -euo pipefail
emfhost=$1 script=$2 sample=$3
for tool in parallel rsync; do
  command -v $tool >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "convert_many_check: $*" >&2; exit 1; }

mkdir -p in/a in/b
for i in 1 2 3; do cp "$sample" in/a/pic$i.emf; done
for i in 4 5; do cp "$sample" in/b/pic$i.emf; done
outputs_ok() { # DIR N: N non-empty SVG documents, one per input
  local n=0
  for f in "$1"/pic*.svg; do
    [ -s "$f" ] && grep -q '<svg' "$f" || fail "$f is not an SVG document"
    n=$((n + 1))
  done
  [ $n -eq "$2" ] || fail "$1 holds $n outputs, not $2"
}

# Locally, in batches of two, the inputs from a NUL-separated list.
find in -name '*.emf' -print0 | "$script" --emfhost "$emfhost" -n 2 -j 2 -0 --files-from - -o out1 \
  > log1 2>&1 || { cat log1; fail "local run failed"; }
outputs_ok out1 5
[ "$(grep -c . out1/convert-many.log)" -eq 4 ] || fail "expected 3 batches in the job log"
# A second run with --resume has nothing left to do.
"$script" --emfhost "$emfhost" -n 2 --resume -o out1 in/a/*.emf in/b/*.emf > log2 2>&1 || fail "resume failed"
[ "$(grep -c . out1/convert-many.log)" -eq 4 ] || fail "--resume ran batches again"

# Inputs whose outputs would collide are refused before anything runs.
cp "$sample" in/b/pic1.emf
set +e; "$script" --emfhost "$emfhost" -o out2 in/a/pic1.emf in/b/pic1.emf 2> log3; st=$?; set -e
[ $st -eq 2 ] && grep -q "share a name" log3 || fail "duplicate names: status $st"
rm in/b/pic1.emf

# A damaged file fails its batch (status 1, its name on stderr) and the
# others are converted all the same.
head -c 700 "$sample" > in/b/cut.emf
set +e; "$script" --emfhost "$emfhost" -n 2 -o out3 in/a/*.emf in/b/*.emf > log4 2>&1; st=$?; set -e
[ $st -eq 1 ] || { cat log4; fail "a damaged input gave status $st, not 1"; }
grep -q "cut.emf" log4 || fail "the error does not name the damaged file"
outputs_ok out3 5
rm in/b/cut.emf

# Two machines through the ssh stand-in: HOST's commands run in
# machines/HOST, which is also its home.
mkdir -p machines/m1 machines/m2
cat > fake-ssh <<EOS
#!/usr/bin/env bash
while [ \$# -gt 0 ]; do
  case "\$1" in
    -o|-p|-l|-i|-F|-S|-O|-E) shift 2;;
    --) shift; break;;
    -*) shift;;
    *) host=\$1; shift; break;;
  esac
done
[ "\${1:-}" = -- ] && shift
echo "\$host" >> "$work/machines/used"
# Like sshd: the login shell and home are set whatever the caller had
# (BROKEN_LOGIN=1 leaves the shell unset, so parallel's remote wrapper
# starts nothing yet reports success).
sh=/bin/bash; [ -z "\${BROKEN_LOGIN:-}" ] || sh=
cd "$work/machines/\$host" && HOME="$work/machines/\$host" SHELL=\$sh exec bash -c "\$*"
EOS
chmod +x fake-ssh

# Shared file system: the same absolute paths on every machine.
"$script" --emfhost "$emfhost" --ssh "$work/fake-ssh" -S m1,m2 -n 1 -o out4 in/a/*.emf in/b/*.emf \
  > log5 2>&1 || { cat log5; fail "shared-path run failed"; }
outputs_ok out4 5
# --transfer: inputs copied to each machine, outputs copied back, the
# machines' job folders removed again.
rm -f machines/used
"$script" --emfhost "$emfhost" --ssh "$work/fake-ssh" -S m1,m2 --transfer -n 2 -o out5 \
  in/a/*.emf in/b/*.emf > log6 2>&1 || { cat log6; fail "transfer run failed"; }
outputs_ok out5 5
grep -qx m1 machines/used && grep -qx m2 machines/used || fail "not both machines were used"
left=$(find machines/m1 machines/m2 -name '*.emf' -o -name '*.svg' | head -3)
[ -z "$left" ] || fail "files left on the machines: $left"

# A machine that runs nothing: the missing outputs make the run fail.
set +e; BROKEN_LOGIN=1 "$script" --emfhost "$emfhost" --ssh "$work/fake-ssh" -S m1 -o out6 \
  in/a/pic1.emf > log7 2>&1; st=$?; set -e
[ $st -eq 1 ] && grep -q "no output for .*pic1.emf" log7 || { cat log7; fail "a silent remote gave status $st"; }

echo "convert-many: local, resumed, refused, damaged, shared-path, transfer and silent-remote runs all right"
