#!/usr/bin/env bash
# Draws the example scene in the viewer with the robot among its boxes and
# saves the window: the left arm on docs/scenes.md's saved path around
# the first box, held at one of its lines (default its last, the goal), seen
# from above the table's corner.
#   scripts/scene-viewer.sh [BUILD_DIR] [OUT.png] [LINE]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=${2:-$top/docs/scene-viewer.png}
line=${3:-88}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/run/." "$work/"
cd "$work"
"$top/scripts/make-scene.py" scene.xyz
"$build/bin/kelvara-cli" plan --seed 2 --obstacles scene.xyz --pass-out around.txt 650 -150 850 >/dev/null
# The path up to LINE, then empty lines that hold its pose while the window is saved.
{ head -n "$line" around.txt; printf '\n%.0s' $(seq 3000); } >shot.txt
export KELVARA_SHOT_OUT="$out" KELVARA_SHOT_LINE="$line" KELVARA_CLI="$build/bin/kelvara-cli"
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  "$KELVARA_CLI" run --gui --obstacles scene.xyz --pass shot.txt >run.log 2>&1 &
  pid=$!
  sleep 2
  # The viewer'"'"'s mouse: middle button raises the camera, right button moves it
  # sideways and forwards, left button turns and tilts it.
  drag() {
    xdotool mousemove 370 290 mousedown "$1"
    for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove_relative -- "$2" "$3"; sleep 0.05; done
    xdotool mouseup "$1"
  }
  drag 2 0 7
  drag 3 4 8
  drag 1 -4 -9
  xdotool mousemove 799 599
  # Each line commands both arms: wait until the held pose has been commanded.
  for _ in $(seq 600); do
    [ "$(grep -c "m_TargetAngleL\[0\]" run.log)" -gt "$KELVARA_SHOT_LINE" ] && break
    sleep 0.1
  done
  sleep 2
  import -window root -crop 640x480+50+50 +repage "$KELVARA_SHOT_OUT"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
echo "scene-viewer: $out"
