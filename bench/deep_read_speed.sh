#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `quintor2 read` on whole recordings made by `quintor2 encode`: speed as a multiple of real time
# and peak resident memory, for 10 and 30 minutes (memory must not grow with the length).
# Usage: bench/deep_read_speed.sh [path/to/quintor2]
set -euo pipefail
bin=${1:-$(dirname "$0")/../build/quintor2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make() {  # $1 file, $2 characters of text (about 6.2 s of audio each)
  local text=""
  while [ ${#text} -lt "$2" ]; do text+="CQ CQ DE Q1ABC Q1ABC PSE K "; done
  "$bin" encode -o "$1" "${text:0:$2}"
}
make "$work/long.wav" 290  # about 30 minutes
make "$work/short.wav" 97  # about 10 minutes
run() {
  local label=$1 file=$2
  shift 2
  local seconds start end
  seconds=$(python3 -c "import wave; w=wave.open('$file'); print(w.getnframes()/w.getframerate())")
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$bin" read "$file" "$@" >/dev/null
  end=$(date +%s.%N)
  python3 - "$label" "$seconds" "$start" "$end" "$(cat "$work/rss")" <<'PY'
import sys
label, seconds, start, end, rss = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
print(f"{label}: {seconds/60:.1f} min of audio in {end-start:.3f} s = {seconds/(end-start):.0f}x real time, peak {rss/1024:.1f} MiB")
PY
}
run "read (10 min)" "$work/short.wav"
run "read (30 min)" "$work/long.wav"
run "read --stack auto --json (30 min)" "$work/long.wav" --stack auto --json "$work/s.json"
