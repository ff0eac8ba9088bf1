#!/bin/sh
# kelvara-cli run --gui --hold under a private X server: after the run the viewer's window stays
# open with the final pose until it is closed (Ctrl-X here, as a user would), then the run exits 0.
# Arguments: kelvara-cli, the data directory, drawstuff's textures.
cli="$1"
data="$2"
textures="$3"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$data/RobotParam.txt" "$data/depth1.txt" "$dir/" && cp -r "$textures" "$dir/textures" || exit 1
cd "$dir" || exit 1
# No action: the hold follows the run's end, and a Move under ThreadSanitizer's slow software GL
# would not arrive in time.
"$cli" run --gui --hold > out.txt 2>&1 &
pid=$!
for i in $(seq 1 1200); do grep -q "^holding" out.txt && break; sleep 0.1; done
if ! grep -q "^holding the final pose until the viewer's window is closed$" out.txt; then
  echo "CHECK FAILED: no holding line"; cat out.txt; kill $pid; exit 1
fi
sleep 2
if ! kill -0 $pid 2>/dev/null; then
  echo "CHECK FAILED: the run ended while its window was open"; cat out.txt; exit 1
fi
xdotool search --name '^Simulation$' key --window %1 ctrl+x 2>/dev/null
wait $pid
rc=$?
cat out.txt
[ $rc = 0 ] || { echo "CHECK FAILED: exit $rc"; exit 1; }
echo "the window was held until it was closed"
