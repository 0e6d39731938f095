#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/window-transmitting.png: the window half a minute into a CQ call, with its status
# line, on a bare X server with a private silent sound server, in an empty folder holding only a
# station file. The operator's part is played by keys: Tab to CQ, Space, Tab to Tx ON, Space.
# Usage: docs/window_transmitting_png.sh BUILD_DIR
#        (needs xvfb-run, pulseaudio, xdotool, xwininfo and ImageMagick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(cd "${1:?build dir}" && pwd)/quintor2
work=$(mktemp -d)
trap 'PULSE_RUNTIME_PATH=$work/pulse pulseaudio --kill 2>/dev/null || true; rm -rf "$work"' EXIT

export PULSE_RUNTIME_PATH=$work/pulse
mkdir -p "$PULSE_RUNTIME_PATH"
pulseaudio -n --daemonize=yes --exit-idle-time=-1 --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=shot_null" 2>/dev/null
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-source shot_null.monitor
pactl set-default-sink shot_null

# The machine's own settings stay out of it: default sound devices, no keying, no time-out.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$work/station" "$XDG_CONFIG_HOME"
printf 'Q1ABC NONE' >"$work/station/OSKTTONE.INI"
cat >"$work/grab.sh" <<'GRAB'
#!/usr/bin/env bash
set -eu
cd "$1"
"$2" 2>/dev/null & pid=$!
sleep 4
window=$(xdotool search --name "OSTRAK QUINTOR 2 V1.0" | head -n 1)
xdotool windowfocus --sync "$window"
# The transmit buffer has the focus at the start: Tab Tab Tab is CQ, Tab after it is Tx ON.
xdotool key --delay 300 Tab Tab Tab space Tab space
sleep 30
geometry=$(xwininfo -id "$window" | awk '
  /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF} END {printf "%dx%d+%d+%d", w, h, x, y}')
import -window root -crop "$geometry" +repage "$3"
kill "$pid"
GRAB
chmod +x "$work/grab.sh"
xvfb-run -a -s "-screen 0 800x600x24" "$work/grab.sh" "$work/station" "$program" "$work/window.png"
convert "$work/window.png" -strip PNG8:"$root/docs/window-transmitting.png"
echo "wrote $root/docs/window-transmitting.png"
