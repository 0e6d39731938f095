#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/help.png: the help window the Help menu opens, on a bare X server with no browser or
# URL opener, searching the page with Ctrl+F.
# Usage: docs/help_png.sh BUILD_DIR   (needs xvfb-run, pulseaudio, xdotool, xwininfo and
# ImageMagick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(cd "${1:?build dir}" && pwd)/quintor2
work=$(mktemp -d)
trap 'PULSE_RUNTIME_PATH=$work/pulse pulseaudio --kill 2>/dev/null || true; rm -rf "$work"' EXIT

# A private silent sound server, so no box about a missing input comes first.
export PULSE_RUNTIME_PATH=$work/pulse
mkdir -p "$PULSE_RUNTIME_PATH"
pulseaudio -n --daemonize=yes --exit-idle-time=-1 --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=shot_null" 2>/dev/null
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-source shot_null.monitor

mkdir -p "$work/station"
printf 'Q1ABC NONE' >"$work/station/OSKTTONE.INI"
cp "$root/docs/quintor2.htm" "$root/docs/window.png" "$work/station/"
cat >"$work/grab.sh" <<'GRAB'
#!/usr/bin/env bash
set -eu
cd "$1"
XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" "$2" 2>/dev/null & pid=$!
sleep 4
main=$(xdotool search --name "OSTRAK QUINTOR 2 V1.0" | head -1)
xdotool windowfocus --sync "$main" key alt+h
sleep 2
help=$(xdotool search --name "Quintor 2 help" | head -1)
xdotool windowmove --sync "$help" 0 0
xdotool windowfocus --sync "$help" key ctrl+f
xdotool type --delay 30 "Save visible"
sleep 1
geometry=$(xwininfo -id "$help" | awk '
  /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF} END {printf "%dx%d+%d+%d", w, h, x, y}')
import -window root -crop "$geometry" +repage "$3"
kill "$pid"
GRAB
chmod +x "$work/grab.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/grab.sh" "$work/station" "$program" "$work/help.png"
convert "$work/help.png" -strip PNG8:"$root/docs/help.png"
echo "wrote $root/docs/help.png"
