#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/window.png: the window as a newcomer sees it a few seconds after the start, on a bare
# X server with a private silent sound server, in an empty folder holding only a configuration.
# Usage: docs/window_png.sh BUILD_DIR   (needs xvfb-run, pulseaudio, xwininfo and ImageMagick)
set -euo pipefail
source "$(dirname "$0")/shot_common.sh"
shot_start "${1:-}"
shot_sound shot_null

shot_grab 800x600 window.png <<'GRAB'
shot_window -name "OSTRAK QUINTOR 2 V1.0" "$3"
GRAB
