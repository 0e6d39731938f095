#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/help.png: the help window the Help menu opens, on a bare X server with no browser or
# URL opener, searching the page with Ctrl+F.
# Usage: docs/help_png.sh BUILD_DIR   (needs xvfb-run, pulseaudio, xdotool, xwininfo and
# ImageMagick)
set -euo pipefail
source "$(dirname "$0")/shot_common.sh"
shot_start "${1:-}"
# A private silent sound server, so no box about a missing input comes first.
shot_sound shot_null

cp "$root/docs/quintor2.htm" "$root/docs/window.png" "$work/station/"
# Settings and data of its own, in the station folder.
export XDG_CONFIG_HOME=$work/station/config XDG_DATA_HOME=$work/station/data
shot_grab 1024x768 help.png <<'GRAB'
main=$(xdotool search --name "OSTRAK QUINTOR 2 V1.0" | head -1)
xdotool windowfocus --sync "$main" key alt+h
sleep 2
help=$(xdotool search --name "Quintor 2 help" | head -1)
xdotool windowmove --sync "$help" 0 0
xdotool windowfocus --sync "$help" key ctrl+f
xdotool type --delay 30 "Save visible"
sleep 1
shot_window -id "$help" "$3"
GRAB
