#!/usr/bin/env bash
# The camera pictures of docs/camera.md: the viewer's picture of the robot ready among the README scene's
# boxes, beside the head camera's depth image of the same moment (run --capture); and, as
# grid-cubes.png beside it, the viewer after the next Start has read that image from depth1.txt.
#   scripts/camera-picture.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=${2:-$top/docs/camera.png}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/run/." "$work/"
cd "$work"
"$top/scripts/make-scene.py" scene.xyz
export KELVARA_CLI="$build/bin/kelvara-cli"
# shot LINE OUT.png RUN-ARGS...: a viewer run, its window saved once the run prints LINE.
shot() {
  KELVARA_LINE="$1" KELVARA_OUT="$2" xvfb-run -a -s "-screen 0 800x600x24" bash -c '
    "$KELVARA_CLI" run --gui --hold "$@" >run.log 2>&1 &
    pid=$!
    for _ in $(seq 600); do
      grep -q "^$KELVARA_LINE" run.log && break
      sleep 0.1
    done
    sleep 2
    import -window root -crop 640x480+50+50 +repage "$KELVARA_OUT"
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
  ' shot "${@:3}"
}
shot captured viewer.png --settle --obstacles scene.xyz --capture seen.txt
/usr/bin/python3 - <<'PY'
import numpy as np
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
depth = np.loadtxt("seen.txt")
fig = plt.figure(figsize=(6.4, 4.8), dpi=100)
ax = fig.add_axes([0, 0, 0.86, 1])
image = ax.imshow(np.ma.masked_equal(depth, 0), cmap="turbo", vmin=500, vmax=2500)
ax.set_axis_off()
bar = fig.colorbar(image, cax=fig.add_axes([0.88, 0.1, 0.03, 0.8]))
bar.set_label("depth along the view, mm (white: no return)")
fig.savefig("depth.png")
PY
convert viewer.png depth.png +append "$out"
cp seen.txt depth1.txt
shot settled cubes.png --settle --obstacles scene.xyz
cp cubes.png "$(dirname "$out")/grid-cubes.png"
echo "camera-picture: $out $(dirname "$out")/grid-cubes.png"
