#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# Only what is missing is installed; does nothing when all are present.
#   scripts/install-deps.sh [--extra]   (--extra: picture comparison and benchmark peers)
set -euo pipefail
base=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
      libpng-dev libexpat1-dev librsvg2-dev libcairo2-dev clang libclang-rt-14-dev file dpkg-dev parallel rsync
      chromium) # the page test opens emfhost's --html page in headless chromium
extra=(libreoffice-draw librsvg2-bin python3-numpy python3-pil fonts-liberation2 emf2svg hyperfine)
want=("${base[@]}")
[ "${1:-}" = "--extra" ] && want+=("${extra[@]}")
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
