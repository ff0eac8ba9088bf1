#!/usr/bin/env bash
# Installs what Kelvara needs on Debian 12 and fetches drawstuff's sources from
# Debian's ode source package (drawstuff has no binary package).
#   scripts/install-deps.sh           packages + drawstuff sources
#   scripts/install-deps.sh --bench   also the peers of the comparison benchmarks
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
bench=0
[ "${1:-}" = "--bench" ] && bench=1

packages=(
  build-essential cmake pkg-config ca-certificates patch
  libode-dev libopencv-core-dev qt6-base-dev libgl-dev libglu1-mesa-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps x11-utils imagemagick xdotool libgl1-mesa-dri
  fonts-ipafont-gothic
  clang libclang-rt-14-dev
  python3 python3-dev pybind11-dev python3-numpy python3-matplotlib python3-pytest python3-distributed
  liburdfdom-tools libkdl-parser-dev ffmpeg python3-pil
)
[ "$bench" = 1 ] && packages+=(libompl-dev liborocos-kdl-dev libeigen3-dev libfcl-dev liboctomap-dev libnanoflann-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: run this script as root (sudo $0)" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

"$top/scripts/fetch-drawstuff.sh"
