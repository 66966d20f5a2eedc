#!/usr/bin/env bash
# Installs the Debian packages one purpose needs; only what is missing is
# installed, and nothing happens when all are present.
#   scripts/install-deps.sh [PURPOSE...]
#     run    (default) build the module and emfhost and render: compiler,
#            cmake, libdeflate (the pictures' PNG), the rasteriser's libraries
#            and the fonts pictures name
#     test   run, plus the tests, the browser the page test opens, the fuzzing
#            toolchain and the package checks
#     extra  test, plus picture comparison and benchmark peers
set -euo pipefail
run=(cmake g++ make pkg-config libdeflate-dev librsvg2-dev libcairo2-dev
     fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea
     fonts-symbola)                      # the signs of symbol-font text (3 MB)
test=(libgtest-dev libgmock-dev libbenchmark-dev python3
      zlib1g-dev                          # the tests read PNG and PDF streams back
      clang libclang-rt-14-dev            # fuzz targets
      chromium                            # the page test opens emfhost's --html page
      librsvg2-bin python3-numpy python3-pil # the consumer test compares librsvg and chromium
      parallel rsync                      # the multi-machine conversion script
      file dpkg-dev lintian)              # building and checking the Debian packages
extra=(libreoffice-draw emf2svg hyperfine)
want=()
for purpose in "${@:-run}"; do
  case "$purpose" in
  run) want+=("${run[@]}") ;;
  test) want+=("${run[@]}" "${test[@]}") ;;
  extra | --extra) want+=("${run[@]}" "${test[@]}" "${extra[@]}") ;;
  *) echo "install-deps: unknown purpose '$purpose' (run, test, extra)" >&2; exit 1 ;;
  esac
done
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
