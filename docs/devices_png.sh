#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/devices.png: the Devices dialog with the sound server's devices by name. On a bare
# X server with a private PulseAudio holding a null sink and a sink described as a radio's USB
# codec, the window program starts with that codec chosen, Alt+D opens Devices and the input
# list is dropped down for the picture.
# Usage: docs/devices_png.sh BUILD_DIR   (needs xvfb-run, pulseaudio, xdotool, xwininfo and
# ImageMagick; under a minute)
set -euo pipefail
source "$(dirname "$0")/shot_common.sh"
shot_start "${1:-}"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
unset XDG_DATA_HOME
mkdir -p "$HOME" "$XDG_CONFIG_HOME/quintor2"
shot_sound desk_null
pactl load-module module-null-sink sink_name=radio_codec \
  "sink_properties='device.description=\"USB Audio CODEC (radio)\"'" >/dev/null
# The codec chosen, as Devices saves it: by the server's name.
cat >"$XDG_CONFIG_HOME/quintor2/quintor2.conf" <<'CONF'
[audio]
input=radio_codec.monitor
input_api=PulseAudio
output=radio_codec
output_api=PulseAudio
CONF

shot_grab 1280x900 devices.png <<'GRAB'
main=$(xdotool search --name "OSTRAK QUINTOR 2 V1.0" | head -n 1)
xdotool windowfocus --sync "$main" key alt+d
sleep 2
dialog=$(xdotool search --name "^Devices$" | head -n 1)
# The input list, dropped down: the mnemonic gives it the focus, F4 opens it.
xdotool windowfocus --sync "$dialog" key alt+i
sleep 0.5
xdotool key F4
sleep 1
shot_window -id "$dialog" "$3"
GRAB
