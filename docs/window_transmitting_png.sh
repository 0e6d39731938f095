#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/window-transmitting.png: the window half a minute into a CQ call, with its status
# line, on a bare X server with a private silent sound server, in an empty folder holding only a
# station file. The operator's part is played by keys: Tab to CQ, Space, Tab to Tx ON, Space.
# Usage: docs/window_transmitting_png.sh BUILD_DIR
#        (needs xvfb-run, pulseaudio, xdotool, xwininfo and ImageMagick)
set -euo pipefail
source "$(dirname "$0")/shot_common.sh"
shot_start "${1:-}"
shot_sound shot_null

# The machine's own settings stay out of it: default sound devices, no keying, no time-out.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"
shot_grab 800x600 window-transmitting.png <<'GRAB'
window=$(xdotool search --name "OSTRAK QUINTOR 2 V1.0" | head -n 1)
xdotool windowfocus --sync "$window"
# The transmit buffer has the focus at the start: Tab Tab Tab is CQ, Tab after it is Tx ON.
xdotool key --delay 300 Tab Tab Tab space Tab space
sleep 30
shot_window -id "$window" "$3"
GRAB
