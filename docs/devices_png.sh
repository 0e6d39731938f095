#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/devices.png: the Devices dialog with the sound server's devices by name. On a bare
# X server with a private PulseAudio holding a null sink and a sink described as a radio's USB
# codec, the window program starts with that codec chosen, Alt+D opens Devices and the input
# list is dropped down for the picture.
# Usage: docs/devices_png.sh BUILD_DIR   (needs xvfb-run, pulseaudio, xdotool, xwininfo and
# ImageMagick; under a minute)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(cd "${1:?build dir}" && pwd)/quintor2
work=$(mktemp -d)
trap 'PULSE_RUNTIME_PATH=$work/pulse pulseaudio --kill 2>/dev/null || true; rm -rf "$work"' EXIT

export PULSE_RUNTIME_PATH=$work/pulse HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
unset XDG_DATA_HOME
mkdir -p "$HOME" "$PULSE_RUNTIME_PATH" "$XDG_CONFIG_HOME/quintor2"
pulseaudio -n --daemonize=yes --exit-idle-time=-1 --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=desk_null" 2>/dev/null
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl load-module module-null-sink sink_name=radio_codec \
  "sink_properties='device.description=\"USB Audio CODEC (radio)\"'" >/dev/null
pactl set-default-sink desk_null
pactl set-default-source desk_null.monitor
# The codec chosen, as Devices saves it: by the server's name.
cat >"$XDG_CONFIG_HOME/quintor2/quintor2.conf" <<'CONF'
[audio]
input=radio_codec.monitor
input_api=PulseAudio
output=radio_codec
output_api=PulseAudio
CONF

mkdir -p "$work/station"
printf 'Q1ABC NONE' >"$work/station/OSKTTONE.INI"
cat >"$work/grab.sh" <<'GRAB'
#!/usr/bin/env bash
set -eu
cd "$1"
"$2" 2>/dev/null & pid=$!
sleep 4
main=$(xdotool search --name "OSTRAK QUINTOR 2 V1.0" | head -n 1)
xdotool windowfocus --sync "$main" key alt+d
sleep 2
dialog=$(xdotool search --name "^Devices$" | head -n 1)
# The input list, dropped down: the mnemonic gives it the focus, F4 opens it.
xdotool windowfocus --sync "$dialog" key alt+i
sleep 0.5
xdotool key F4
sleep 1
geometry=$(xwininfo -id "$dialog" | awk '
  /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF} END {printf "%dx%d+%d+%d", w, h, x, y}')
import -window root -crop "$geometry" +repage "$3"
kill "$pid"
GRAB
chmod +x "$work/grab.sh"
xvfb-run -a -s "-screen 0 1280x900x24" "$work/grab.sh" "$work/station" "$program" \
  "$work/devices.png"
convert "$work/devices.png" -strip PNG8:"$root/docs/devices.png"
echo "wrote $root/docs/devices.png"
