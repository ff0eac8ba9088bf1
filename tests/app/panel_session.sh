#!/usr/bin/env bash
# Drives the real Kelvara program under a private Xvfb server, as a user would.
#   panel_session.sh BIN_DIR RUN_TEMPLATE_DIR MODE [SCREENSHOT.png]
# MODE open:    the panel opens in a run directory and Exit closes it.
# MODE session: Start with GUI checked, a right Move, Stop, Exit.
set -euo pipefail
bin=$1 template=$2 mode=$3 shot=${4:-}
if [ -z "${KELVARA_IN_XVFB:-}" ]; then
  export KELVARA_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1400x700x24" "$0" "$@"
fi

run=$(mktemp -d /tmp/kelvara-session.XXXXXX)
trap 'kill $pid 2>/dev/null || true; rm -rf "$run"' EXIT
cp -r "$template"/. "$run"/
cd "$run"
export KELVARA_CONTROLS="$run/controls.txt"
"$bin/Kelvara" > "$run/console.txt" 2>&1 &
pid=$!

fail() { echo "panel_session: $*" >&2; echo "--- console:" >&2; tail -20 "$run/console.txt" >&2; exit 1; }
for _ in $(seq 100); do [ -s controls.txt ] && break; sleep 0.1; done
[ -s controls.txt ] || fail "the panel did not open"
win=$(xdotool search --sync --name '^Kelvara$' | head -n 1)
[ -n "$win" ] || fail "no window titled Kelvara"
# Out of the way of the viewer's window, which opens at the top-left corner.
xdotool windowmove --sync "$win" 700 0
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$win")"
wx=$X wy=$Y

click() {  # click ID: the middle of that control
  read -r _ x y w h < <(grep "^$1 " controls.txt)
  xdotool mousemove $((wx + x + w / 2)) $((wy + y + h / 2)) click 1
  sleep 0.3
}
type_into() {  # type_into ID TEXT
  click "$1"
  xdotool key ctrl+a type -- "$2"
}
ended() { ! kill -0 "$pid" 2>/dev/null; }

if [ "$mode" = session ]; then
  click 1004   # スタート, GUI checked: the viewer opens
  sleep 4
  type_into 1044 500
  type_into 1045 -300
  type_into 1046 1000
  click 1043   # the right Move holds the panel until the arm has arrived
  for _ in $(seq 600); do
    grep -q 'm_Kelvara.m_TargetAngleR\[5\]' console.txt && break
    sleep 0.1
  done
  grep -q 'm_Kelvara.m_TargetAngleR\[5\]' console.txt || fail "the right Move printed no targets"
  sleep 15
  [ -n "$shot" ] && import -window root "$shot"
  # Stop ends the Move if the arm is still on its way (a slow viewer), then Exit.
  click 1033   # 停止
fi
click 1        # 終了
for _ in $(seq 1200); do ended && break; sleep 0.1; done
ended || fail "Exit did not close the panel"
wait "$pid" || fail "Kelvara exited with an error"
echo "panel_session: $mode ok"
