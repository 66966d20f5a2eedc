#!/usr/bin/env bash
# The installed files work for a host: `cmake --install` into a fresh
# prefix, the example host built against it with pkg-config and with
# find_package and run on the sample (loading the module from the prefix),
# and the installed emfhost loading the installed module only, with no
# folder of the build machine in what was installed.  The Debian packages
# are checked by scripts/package-check.sh.
#   scripts/install-check.sh [BUILD_DIR]   (default: build; configured and built as needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
sample=$PWD/tests/fixtures/sample.emf
say() { echo "install-check: $*"; }
fail() { echo "install-check: $*" >&2; exit 1; }

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DEMF_WERROR=ON >/dev/null
if grep -q '^EMF_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  fail "$build is a sanitizer build, whose module a plain host cannot load; give a normal one"
fi
# Everything the install takes.
cmake --build "$build" -j "$(nproc)" >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset EMFFILTER_MODULE

# The example host must load the module of the package it was built
# against; the dynamic loader's trace tells which file it opened.
runs_from() { # PREFIX HOST
  local loaded
  "$2" "$sample" > "$tmp/out" || fail "$2 failed on the sample: $(cat "$tmp/out")"
  grep -q "graphic commands" "$tmp/out" || fail "$2 printed no summary"
  loaded=$(LD_DEBUG=files "$2" "$sample" 2>&1 >/dev/null | grep -o 'file=[^ ]*libemffilter[^ ]*' | head -1)
  case "$loaded" in *"$1"*) ;; *) fail "$2 loaded '${loaded#file=}', not the module under $1";; esac
}
# Nothing installed names a folder of the build machine, in its RUNPATH or
# compiled in, and no RUNPATH has an empty entry (the current folder).
no_build_paths() { # ROOT
  local f rp
  while IFS= read -r f; do
    file -b "$f" | grep -q '^ELF' || continue
    rp=$(readelf -d "$f" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
    case ":$rp:" in *::*) [ -z "$rp" ] || fail "$f: empty RUNPATH entry in '$rp'";; esac
    for e in ${rp//:/ }; do
      case "$e" in '$ORIGIN'*) ;; *) fail "$f: RUNPATH entry '$e' is not relative to \$ORIGIN";; esac
    done
    ! grep -q -F "$(readlink -f "$build")" "$f" || fail "$f holds the build folder's path"
    ! grep -q -F "$PWD" "$f" || fail "$f holds the source folder's path"
  done < <(find "$1" -type f)
}
example_pkg_config() { # PREFIX OUT
  local pc
  pc=$(find "$1" -name emffilter.pc | head -1)
  [ -n "$pc" ] || fail "no emffilter.pc under $1"
  export PKG_CONFIG_PATH=${pc%/*}
  cc -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags emffilter) \
     -DEMF_MODULE_PATH="\"$(pkg-config --variable=module emffilter)\"" \
     examples/minimal_host.c -o "$2" -ldl
  unset PKG_CONFIG_PATH
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
example_pkg_config "$prefix" "$tmp/host-pkg-config"
runs_from "$prefix" "$tmp/host-pkg-config"
say "pkg-config: the example host builds against $prefix and reads the sample"

cmake -S examples -B "$tmp/example" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$tmp/example" >/dev/null
runs_from "$prefix" "$tmp/example/minimal_host"
say "find_package: the example host builds against $prefix and reads the sample"

"$prefix/bin/emfhost" --version >/dev/null || fail "the installed emfhost does not start"
find "$prefix" -path '*/man1/emfhost.1*' | grep -q . || fail "no manual page installed"
no_build_paths "$prefix"
# The installed tool loads the installed module, also with the build tree's
# module gone (moved aside for the check, and back on exit).
built=$(readlink -f "$(find "$build" -name 'libemffilter.so.0' -path '*/lib*' | head -1)")
[ -f "$built" ] || fail "no module in $build"
mv "$built" "$built.aside"
restore_module() { [ -f "$built.aside" ] && mv "$built.aside" "$built"; rm -rf "$tmp"; }
trap restore_module EXIT
loaded=$(LD_DEBUG=files "$prefix/bin/emfhost" info "$sample" 2>&1 >/dev/null |
         grep -o 'file=[^ ]*libemffilter[^ ]*' | head -1) ||
  fail "the installed emfhost cannot read the sample without the build tree's module"
case "$(readlink -f "${loaded#file=}")" in "$(readlink -f "$prefix")"/*) ;;
  *) fail "the installed emfhost loaded '${loaded#file=}', not the module under $prefix";; esac
mv "$built.aside" "$built"
say "the installed emfhost loads the module under $prefix only"
