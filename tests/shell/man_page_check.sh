#!/usr/bin/env bash
# The manual page against the tool: every command, option and exit status
# that emfhost's own help names is in the page, the version agrees, and the
# page formats without warnings.
#   tests/shell/man_page_check.sh EMFHOST MANPAGE
set -euo pipefail
emfhost=$1 page=$2
fail=0
problem() { echo "man_page_check: $*" >&2; fail=1; }

# The page as plain words: roff escapes for '-' and fonts removed.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")

help=$("$emfhost" --help)
commands=$(printf '%s\n' "$help" | awk '/^commands:/{on=1; next} on && /^  [a-z]/{print $1} on && /^$/{on=0}')
[ -n "$commands" ] || problem "emfhost --help lists no commands"
for c in $commands; do
  grep -qx "\.B $c" <<<"$text" || problem "command '$c' has no entry under COMMANDS"
  "$emfhost" "$c" --help >/dev/null || problem "'emfhost $c --help' fails"
  help+=$'\n'$("$emfhost" "$c" --help)
done

# Options: every --long and -x option any help text shows.
for o in $(printf '%s\n' "$help" | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' | tr -d ' ,' | sort -u); do
  grep -qF -- "$o" <<<"$text" || problem "option '$o' is not in the page"
done

# Exit statuses: "N word" pairs after "exit status:".
statuses=$(printf '%s\n' "$help" | awk '/^exit status:/{on=1} on' | grep -oE '\b[0-9]+ [a-z]' | cut -d' ' -f1 | sort -u)
[ -n "$statuses" ] || problem "emfhost --help documents no exit status"
for s in $statuses; do
  grep -qx "\.B $s" <<<"$text" || problem "exit status $s is not under EXIT STATUS"
done

version=$("$emfhost" --version | head -1 | grep -oE '[0-9]+\.[0-9]+\.[0-9]+' || true)
[ -n "$version" ] || problem "emfhost --version prints no version"
grep -q "^\.TH .*$version" "$page" || problem "the page's .TH line does not carry version $version"

if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1 || true)
  [ -z "$warnings" ] || problem "groff warns: $warnings"
fi

[ $fail -eq 0 ] && echo "man page agrees with emfhost $version"
exit $fail
