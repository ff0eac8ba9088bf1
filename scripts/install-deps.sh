#!/usr/bin/env bash
# Installs what Kelvara needs on Debian 12, in layers, and fetches drawstuff's
# sources from Debian's ode source package (drawstuff has no binary package).
#   scripts/install-deps.sh           what running needs: the panel, kelvara-cli, the Python module
#   scripts/install-deps.sh --plots   also what kelvara.plot and kelvara.replay draw with
#   scripts/install-deps.sh --test    also the test tool chain (tests, sanitizers, fuzzers, plots)
#   scripts/install-deps.sh --bench   also Google Benchmark and the peers of the comparisons
# Layers may be combined (--test --bench).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
plots=0 test=0 bench=0
for arg in "$@"; do
  case "$arg" in
    --plots) plots=1 ;;
    --test) test=1 plots=1 ;;
    --bench) bench=1 plots=1 ;;
    *) echo "install-deps: unknown option $arg (--plots, --test, --bench)" >&2; exit 64 ;;
  esac
done

# Running: compilers, the engine, matrices, the panel, the viewer's GL and the
# panel's Japanese font, the Python module's build and NumPy, the depth camera's ray tracer,
# the mesh reader, LZF for compressed point clouds and the PNG writer.
packages=(
  build-essential cmake pkg-config ca-certificates patch
  libode-dev libopencv-core-dev qt6-base-dev libgl-dev libglu1-mesa-dev libx11-dev libgl1-mesa-dri
  fonts-ipafont-gothic
  python3 python3-dev pybind11-dev python3-numpy
  libembree-dev libassimp-dev liblzf-dev libpng-dev
)
[ "$plots" = 1 ] && packages+=(python3-matplotlib python3-pil ffmpeg)
[ "$test" = 1 ] && packages+=(
  libgtest-dev libgmock-dev
  xvfb xauth x11-apps x11-utils imagemagick xdotool
  clang libclang-rt-14-dev
  python3-pytest python3-distributed
  liburdfdom-tools libkdl-parser-dev
  locales
)
[ "$bench" = 1 ] && packages+=(libbenchmark-dev libompl-dev liborocos-kdl-dev libeigen3-dev libfcl-dev
                                liboctomap-dev libnanoflann-dev)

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

# The tests of locale-free text run under a decimal-comma locale.
[ "$test" = 1 ] && "$top/scripts/setup-test-locale.sh"
exit 0
