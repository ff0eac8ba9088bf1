#!/usr/bin/env bash
# Opens the panel under a private Xvfb server and saves a screenshot of it.
#   scripts/screenshot.sh [BUILD_DIR] [OUT.png] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=${2:-$top/docs/panel.png}
wait=${3:-3}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
export KELVARA_SHOT_OUT="$out" KELVARA_SHOT_WAIT="$wait" KELVARA_BUILD="$build"
xvfb-run -a -s "-screen 0 760x660x24" bash -c '
  cd "$KELVARA_BUILD/run"
  "$KELVARA_BUILD/bin/Kelvara" >/dev/null 2>&1 &
  pid=$!
  sleep "$KELVARA_SHOT_WAIT"
  import -window root "$KELVARA_SHOT_OUT"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
echo "screenshot: $out"
