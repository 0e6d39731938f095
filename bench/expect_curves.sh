#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Confirmation of an expected message against SNR (AWGN and Rayleigh 0.3 Hz, one copy and four
# stacked), false confirmations on a day of band noise, and the plot of characters read and
# messages confirmed against SNR (docs/expect-curves.png, gnuplot from QUINTOR_PLOT_PACKAGES).
# Usage: bench/expect_curves.sh [BUILD] [SEEDS] [HOURS]   (about 35 minutes of CPU with 20, 24)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
seeds=${2:-20}
hours=${3:-24}
out=$here/expect_results
mkdir -p "$out"
sweep=$build/bench/expect_sweep
deep=$build/bench/deep_sweep
"$sweep" curve --snr -26,-28,-29,-30,-31,-32,-33 --seeds "$seeds" >"$out/awgn.dat"
"$sweep" curve --snr -24,-26,-27,-28,-29,-30,-31 --seeds "$seeds" --doppler 0.3 >"$out/rayleigh.dat"
"$sweep" curve --snr -32,-33,-34,-34.5,-35,-36 --seeds "$((seeds * 2))" --copies 4 >"$out/stack4.dat"
# Stacked hits on a day of white noise against the rate the model gives them.
"$sweep" stacknoise --hours "$hours" --seed 5 >"$out/stacknoise.txt"
"$sweep" curve --snr -18,-20,-22,-24,-26,-28 --seeds "$((seeds / 2))" \
  --send "Q1ABC DE Q9XYX RST 559 BK" >"$out/changed.dat"
# A day of band noise in three stretches of its own seed (the hits on stdout, what was put on
# the air on stderr, so a confirmation can be traced to its text).
for k in 1 2 3; do
  "$sweep" band --hours "$(echo "$hours / 3" | bc -l)" --seed $((10 + k)) \
    >"$out/band$k.txt" 2>"$out/band$k.air"
done
cat "$out"/band[123].txt >"$out/band.txt"
# Characters read by the deep receiver (the same 25 characters).
characters() { awk '/^SNR/ { gsub("%", "", $4); print $2, $4 / 100 }'; }
"$deep" --snr -20,-23,-25,-26,-27,-28,-29 --seeds 3 --text "Q1ABC DE Q9XYZ RST 559 BK" |
  characters >"$out/read.dat"
grep '^#' "$out/band.txt"
if command -v gnuplot >/dev/null; then
  gnuplot -e "dir='$out'; png='$here/../docs/expect-curves.png'" "$here/expect_plot.gp"
else
  echo "gnuplot not found: install gnuplot-nox (scripts/deps.sh, QUINTOR_PLOT_PACKAGES)"
fi
# What a confirmation at -30 dB saw: the template's pixels at the hit, as the soft raster draws
# them (docs/expect-confirmed-30.png).
"$sweep" raster "$out/confirmed-30.ppm" -30 | tee "$out/confirmed-30.txt"
python3 - "$out/confirmed-30.ppm" "$here/../docs/expect-confirmed-30.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
magic, size, depth, pixels = data.split(b"\n", 3)
w, h = map(int, size.split())
raw = b"".join(b"\0" + pixels[y * w * 3:(y + 1) * w * 3] for y in range(h))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
open(sys.argv[2], "wb").write(png)
PY
