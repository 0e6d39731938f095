# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the docs/*_png.sh scripts, which source it: a work folder removed at the end with
# the sound server in it, a station folder holding only "Q1ABC NONE", a private silent
# PulseAudio, and the window program under a virtual X server playing a scene, from which one
# window is cropped (the scene sources this file again through SHOT_COMMON).

# BUILD_DIR: sets root, program and work.
shot_start() {
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  program=$(cd "${1:?build dir}" && pwd)/quintor2
  work=$(mktemp -d)
  trap 'PULSE_RUNTIME_PATH=$work/pulse pulseaudio --kill 2>/dev/null || true; rm -rf "$work"' EXIT
  export SHOT_COMMON=$root/docs/shot_common.sh
  mkdir -p "$work/station"
  printf 'Q1ABC NONE' >"$work/station/OSKTTONE.INI"
}

# SINK: a PulseAudio of the work folder's own with a null sink, the default sink and source.
shot_sound() {
  export PULSE_RUNTIME_PATH=$work/pulse
  mkdir -p "$PULSE_RUNTIME_PATH"
  pulseaudio -n --daemonize=yes --exit-idle-time=-1 --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=$1" 2>/dev/null
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink "$1"
  pactl set-default-source "$1.monitor"
}

# -id ID | -name NAME, OUT: that window, cropped from the screen into OUT.
shot_window() {
  local geometry
  geometry=$(xwininfo "$1" "$2" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {printf "%dx%d+%d+%d", w, h, x, y}')
  import -window root -crop "$geometry" +repage "$3"
}

# SCREEN (WxH), NAME, then anything the scene needs: the window program started in the station
# folder on a virtual screen, the scene read from standard input played four seconds later
# (with $1 the station folder, $2 the program, $3 the picture to make, $4 and on the rest), the
# program ended, and the picture kept as docs/NAME, stripped and in 256 colours.
shot_grab() {
  local screen=$1 name=$2
  shift 2
  {
    printf '#!/usr/bin/env bash\nset -eu\nsource "$SHOT_COMMON"\ncd "$1"\n'
    printf '"$2" 2>/dev/null & pid=$!\nsleep 4\n'
    cat
    printf 'kill "$pid"\n'
  } >"$work/grab.sh"
  chmod +x "$work/grab.sh"
  xvfb-run -a -s "-screen 0 ${screen}x24" "$work/grab.sh" "$work/station" "$program" \
    "$work/$name" "$@"
  convert "$work/$name" -strip PNG8:"$root/docs/$name"
  echo "wrote $root/docs/$name"
}
