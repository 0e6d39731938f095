#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Offline decode speed and memory: a 30-minute recording made by `quintor2 encode`, decoded
# with and without the waterfall; prints the speed as a multiple of real time (by CPU time) and
# the peak resident memory. Usage: bench/decode_speed.sh [path/to/quintor2]
set -euo pipefail
bin=${1:-$(dirname "$0")/../build/quintor2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make() {  # $1 file, $2 characters of text (about 7 s of audio each)
  local text=""
  while [ ${#text} -lt "$2" ]; do text+="CQ CQ DE Q1ABC Q1ABC PSE K "; done
  "$bin" encode -o "$1" "${text:0:$2}"
}
make "$work/long.wav" 290   # about 30 minutes
make "$work/short.wav" 97   # about 10 minutes, to show memory does not grow with length
run() {
  local label=$1 file=$2
  shift 2
  local seconds
  seconds=$(python3 -c "import wave; w=wave.open('$file'); print(w.getnframes()/w.getframerate())")
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M %U %S" -o "$work/rss" "$bin" decode "$file" -o "$work/lines.png" "$@" >/dev/null
  end=$(date +%s.%N)
  python3 - "$label" "$seconds" "$start" "$end" $(cat "$work/rss") <<'PY'
import sys
label, seconds, start, end = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
rss, cpu = int(sys.argv[5]), float(sys.argv[6]) + float(sys.argv[7])
# CPU time is the figure to compare: on a busy machine the wall clock also counts other work.
print(f"{label}: {seconds/60:.1f} min of audio in {cpu:.3f} s of CPU = {seconds/max(cpu, 1e-3):.0f}x "
      f"real time ({end-start:.3f} s wall), peak {rss/1024:.1f} MiB")
PY
}
run "decode" "$work/long.wav"
run "decode (shorter file)" "$work/short.wav"
run "decode --waterfall" "$work/long.wav" --waterfall "$work/wf.png"
