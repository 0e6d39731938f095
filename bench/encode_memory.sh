#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Encode memory: 100,000 characters (about 12.8 GB of audio, so the file is RF64) against 1,000,
# timed, with the peak resident memory of each, to show the audio is streamed to the file and
# memory stays flat whatever the length; and 10,000 characters through standard output.
# Usage: bench/encode_memory.sh [path/to/quintor2]   (needs about 14 GB free in $TMPDIR)
set -euo pipefail
bin=${1:-$(dirname "$0")/../build/quintor2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt $((14 * 1024 * 1024)) ]; then
  echo "encode_memory: needs about 14 GB free in $work" >&2
  exit 1
fi
text() {  # $1 characters
  local t=""
  while [ ${#t} -lt "$1" ]; do t+="CQ CQ DE Q1ABC Q1ABC PSE K "; done
  printf '%s' "${t:0:$1}"
}
# What the file is: its container, and the frames its header gives.
describe() {
  python3 - "$1" <<'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(64)
kind = head[:4].decode()
if kind == "RF64":  # the ds64 chunk holds the 64-bit sizes
    data, = struct.unpack("<Q", head[28:36])
else:
    data, = struct.unpack("<I", head[40:44])
print(f"{kind}, {data // 2} frames ({data / 16000 / 3600:.1f} h)")
PY
}
run() {  # $1 label, $2 characters, $3 output ("-" for a pipe into wc)
  local label=$1 chars=$2 out=$3 start end size
  text "$chars" > "$work/text"
  start=$(date +%s.%N)
  if [ "$out" = "-" ]; then
    size=$( { /usr/bin/time -f "%M" -o "$work/rss" "$bin" encode -o - "$(cat "$work/text")"; } | wc -c)
    end=$(date +%s.%N)
    what="standard output, $size bytes"
  else
    /usr/bin/time -f "%M" -o "$work/rss" "$bin" encode -o "$out" "$(cat "$work/text")"
    end=$(date +%s.%N)
    what="$(stat -c %s "$out") bytes, $(describe "$out")"
    rm -f "$out"
  fi
  python3 - "$label" "$start" "$end" "$(cat "$work/rss")" "$what" <<'PY'
import sys
label, start, end, rss, what = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
print(f"{label}: {end - start:.1f} s, peak {rss / 1024:.1f} MiB; {what}")
PY
}
run "encode 1,000 characters" 1000 "$work/short.wav"
run "encode 10,000 characters to a pipe" 10000 -
run "encode 100,000 characters" 100000 "$work/long.wav"
