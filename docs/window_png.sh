#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/window.png: the window as a newcomer sees it a few seconds after the start, on a bare
# X server with a private silent sound server, in an empty folder holding only a configuration.
# Usage: docs/window_png.sh BUILD_DIR   (needs xvfb-run, pulseaudio, xwininfo and ImageMagick)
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

mkdir -p "$work/station"
printf 'Q1ABC NONE' >"$work/station/OSKTTONE.INI"
cat >"$work/grab.sh" <<'GRAB'
#!/usr/bin/env bash
set -eu
cd "$1"
"$2" 2>/dev/null & pid=$!
sleep 4
geometry=$(xwininfo -name "OSTRAK QUINTOR 2 V1.0" | awk '
  /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF} END {printf "%dx%d+%d+%d", w, h, x, y}')
import -window root -crop "$geometry" +repage "$3"
kill "$pid"
GRAB
chmod +x "$work/grab.sh"
xvfb-run -a -s "-screen 0 800x600x24" "$work/grab.sh" "$work/station" "$program" "$work/window.png"
convert "$work/window.png" -strip PNG8:"$root/docs/window.png"
echo "wrote $root/docs/window.png"
