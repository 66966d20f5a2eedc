#!/usr/bin/env bash
# The Debian packages: built with CPack from a build configured for /usr,
# checked with lintian (no errors), and unpacked into a scratch root where
# the examples build against the -dev package with pkg-config and with
# CMake, and they, the installed tool and the Python package render a file,
# loading libemfhost and the module of that root.  Prints the packages and
# their sizes.
#   scripts/package-check.sh [BUILD_DIR]   (default: build-deb; configured and built as needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
say() { echo "package-check: $*"; }
fail() { echo "package-check: $*" >&2; exit 1; }

cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DEMF_BUILD_TESTS=OFF -DEMF_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset EMFFILTER_MODULE

debs=$tmp/debs
cpack --config "$build/CPackConfig.cmake" -B "$debs" > "$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
pkg() { # NAME: the package's file
  local f
  f=$(find "$debs" -maxdepth 1 -name "$1_*.deb" | head -1)
  [ -n "$f" ] || fail "cpack made no package $1"
  echo "$f"
}
runtime=$(pkg libemffilter0); dev=$(pkg libemffilter-dev); tool=$(pkg emfhost)

# What each package holds, and that binaries are stripped.
holds() { # DEB FILE...
  local deb=$1; shift
  dpkg-deb -c "$deb" > "$tmp/contents"
  for f in "$@"; do grep -q -- "$f" "$tmp/contents" || fail "$(basename "$deb") lacks $f"; done
}
holds "$runtime" libemffilter.so.0 libqlutil.so.0 libemfhost.so.0 doc/libemffilter0/copyright
holds "$dev" include/emffilter/emffilter.h include/emffilter/qlutil.h include/emfhost/emfhost.h \
      include/emfhost/emfhost.hpp 'libemffilter.so ->' 'libemfhost.so ->' pkgconfig/emffilter.pc \
      pkgconfig/emfhost.pc cmake/emffilter/emffilterConfig.cmake doc/libemffilter-dev/copyright
dpkg-deb -c "$dev" > "$tmp/contents"
if grep 'include/emfhost/.' "$tmp/contents" | grep -v -q 'include/emfhost/emfhost\.hp\?p\?$'; then
  fail "the -dev package installs a private header of the host library"
fi
holds "$tool" bin/emfhost man1/emfhost.1.gz doc/emfhost/copyright python3/dist-packages/emffilter/__init__.py \
      python3/dist-packages/emffilter/_installed.py
dpkg-deb -f "$runtime" Depends | grep -q libc6 || fail "$(basename "$runtime") declares no dependencies"
dpkg-deb -f "$tool" Depends | grep -q "libemffilter0 (= " || fail "emfhost does not depend on its libraries"
dpkg-deb -f "$dev" Depends | grep -q "libemffilter0 (= " || fail "the -dev package does not depend on its libraries"
root=$tmp/root
for deb in "$runtime" "$dev" "$tool"; do dpkg-deb -x "$deb" "$root"; done
while IFS= read -r f; do
  file -b "$f" | grep -q 'ELF.*, stripped' || fail "${f#"$root"} is not stripped"
done < <(find "$root" -type f \( -name '*.so*' -o -path '*/bin/emfhost' \))

# libemfhost exports its C API only.
lib=$(find "$root" -name 'libemfhost.so.0.*' | head -1)
others=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ && $3 !~ /^emfhost_/ {print $3}')
[ -z "$others" ] || fail "libemfhost exports more than its C API: $others"

lintian --fail-on error "$runtime" "$dev" "$tool" > "$tmp/lintian" 2>&1 ||
  { cat "$tmp/lintian" >&2; fail "lintian reports errors"; }
say "lintian: no errors ($(grep -c '^W:' "$tmp/lintian" || true) warnings)"
grep '^W:' "$tmp/lintian" | sed 's/^/  /' || true

# The example host against the unpacked -dev package, both ways, loading
# the module of the root.
sample=$PWD/tests/fixtures/sample.emf
loads_from_root() { # PROGRAM ARGS...: the module it loads lies under $root
  local loaded
  loaded=$(LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -o 'file=[^ ]*libemffilter[^ ]*' | head -1)
  case "$(readlink -f "${loaded#file=}")" in "$(readlink -f "$root")"/*) ;;
    *) fail "$1 loaded '${loaded#file=}', not the module under $root";; esac
}
export PKG_CONFIG_PATH=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/pkgconfig
[ -f "$PKG_CONFIG_PATH/emffilter.pc" ] || fail "no emffilter.pc at $PKG_CONFIG_PATH"
examples=$root/usr/share/doc/libemffilter-dev/examples
cc -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags emffilter) \
   -DEMF_MODULE_PATH="\"$(pkg-config --variable=module emffilter)\"" \
   "$examples/minimal_host.c" -o "$tmp/host-pkg-config" -ldl
"$tmp/host-pkg-config" "$sample" | grep -q "graphic commands" || fail "the example host (pkg-config) failed"
loads_from_root "$tmp/host-pkg-config" "$sample"
cmake -S "$examples" -B "$tmp/example" -DCMAKE_PREFIX_PATH="$root/usr" \
      -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$tmp/example" >/dev/null
"$tmp/example/minimal_host" "$sample" | grep -q "graphic commands" || fail "the example host (CMake) failed"
loads_from_root "$tmp/example/minimal_host" "$sample"
say "the example host builds against the -dev package with pkg-config and with CMake"

# The rendering examples against libemfhost of the -dev package, on a file of
# the shared corpus (the sample without it): C with pkg-config, C and C++
# with CMake (built above).  libemfhost loads the module beside itself.
corpus=$(find ../shared/corpus/real -name '*.emf' 2>/dev/null | sort | head -1 || true)
input=${corpus:-$sample}
cc -std=c11 -Wall -Wextra -Werror "$examples/render_svg.c" $(pkg-config --cflags --libs emfhost) \
   -o "$tmp/render-pkg-config"
libdir=${PKG_CONFIG_PATH%/pkgconfig}
unset PKG_CONFIG_PATH
for prog in "$tmp/render-pkg-config" "$tmp/example/render_svg" "$tmp/example/render_cpp"; do
  rm -f "$tmp/render.svg"
  # The root is no system folder: the loader is told where libemfhost is
  # (the CMake-built ones carry its path).
  LD_LIBRARY_PATH=$libdir "$prog" "$input" "$tmp/render.svg" >/dev/null || fail "$prog cannot render $input"
  grep -q '</svg>' "$tmp/render.svg" || fail "$prog wrote no SVG"
  LD_LIBRARY_PATH=$libdir loads_from_root "$prog" "$input" "$tmp/render.svg"
done
say "the C and C++ rendering examples build against the -dev package and render $(basename "$input")"

# The tool renders the same file, loading the module of the root.
"$root/usr/bin/emfhost" render "$input" -o "$tmp/out.svg" || fail "the packaged emfhost cannot render $input"
grep -q '<svg' "$tmp/out.svg" || fail "the packaged emfhost wrote no SVG"
loads_from_root "$root/usr/bin/emfhost" info "$input"
say "the packaged emfhost renders $(basename "$input") with the packaged module"

# The Python package renders it too, with the libemfhost and the module of
# the root (what the process mapped tells).
PYTHONPATH=$root/usr/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$input" "$root" <<'PY' ||
import os, sys
import emffilter
source, root = sys.argv[1], os.path.realpath(sys.argv[2])
assert emffilter.__file__.startswith(root), emffilter.__file__
svg = emffilter.render(source)
assert svg.rstrip().endswith(b"</svg>"), "no SVG"
maps = {line.split()[-1] for line in open("/proc/self/maps") if "/lib" in line}
for name in ("libemfhost.so", "libemffilter.so"):
    paths = [os.path.realpath(p) for p in maps if os.path.basename(p).startswith(name)]
    assert paths and all(p.startswith(root) for p in paths), "%s from %s" % (name, paths)
PY
  fail "the packaged Python package cannot render $input from the root"
say "the packaged Python package renders $(basename "$input") with the packaged libemfhost and module"

for deb in "$runtime" "$dev" "$tool"; do
  say "$(basename "$deb"): $(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
done
