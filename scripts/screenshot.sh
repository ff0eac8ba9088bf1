#!/usr/bin/env bash
# Opens the panel under a private Xvfb server and saves a screenshot of it.
#   scripts/screenshot.sh [BUILD_DIR] [OUT.png] [SECONDS] [X,Y ...]
# Each X,Y is a left click at that point of the screen, one a second, before
# the wait (for example to uncheck "GUI" and press Start).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=${2:-$top/docs/panel.png}
wait=${3:-3}
shift $(( $# > 3 ? 3 : $# ))
clicks="$*"
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
export KELVARA_SHOT_OUT="$out" KELVARA_SHOT_WAIT="$wait" KELVARA_BUILD="$build" KELVARA_SHOT_CLICKS="$clicks"
xvfb-run -a -s "-screen 0 760x660x24" bash -c '
  cd "$KELVARA_BUILD/run"
  "$KELVARA_BUILD/bin/Kelvara" >/dev/null 2>&1 &
  pid=$!
  sleep 2
  for c in $KELVARA_SHOT_CLICKS; do
    xdotool mousemove "${c%,*}" "${c#*,}" click 1
    sleep 1
  done
  sleep "$KELVARA_SHOT_WAIT"
  import -window root "$KELVARA_SHOT_OUT"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
echo "screenshot: $out"
