#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/reception.png: the Reception window with what the program really received. On a
# bare X server with a private sound server, the window program runs from an empty folder, Alt+R
# opens the Reception window, a call with noise and a frequency offset is played into the null
# sink, and the picture is taken once the deep receiver has read it.
# Usage: docs/reception_png.sh BUILD_DIR   (needs xvfb-run, pulseaudio, xdotool, xwininfo,
# ImageMagick and python3; about five minutes)
set -euo pipefail
source "$(dirname "$0")/shot_common.sh"
shot_start "${1:-}"
# A home of its own: settings and archive where a newcomer's would be.
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME"
shot_sound shot_null

# The call as the transmitter sends it, 4 Hz off and in noise (about 3 dB in 2500 Hz), with
# quiet air around it so the receiver ends its line.
"$program" encode -o "$work/clean.wav" "CQ CQ DE Q2XYZ Q2XYZ PSE K" >/dev/null
python3 - "$work/clean.wav" "$work/call.wav" <<'PY'
import math, random, struct, sys, wave
src = wave.open(sys.argv[1])
clean = struct.unpack("<%dh" % src.getnframes(), src.readframes(src.getnframes()))
rate, lead, tail, offset, sigma = 8000, 20, 150, 4.0, 2500.0
amplitude = math.sqrt(2 * 0.625 * 2) * sigma  # 3 dB over the noise in 2500 Hz
random.seed(7)
out, phase = [], 0.0
def noise(n):
    out.extend(random.gauss(0, sigma) for _ in range(n))
noise(lead * rate)
for b in range(len(clean) // 2048):
    block = clean[b * 2048:(b + 1) * 2048]
    # Each block is silence, the mark (1000 Hz) or the space (500 Hz): told by its sign changes.
    crossings = sum(1 for k in range(1, 2048) if (block[k - 1] < 0) != (block[k] < 0))
    hz = 0 if not any(block) else (1000 if crossings > 384 else 500)
    for k in range(2048):
        s = amplitude * math.sin(phase) if hz else 0.0
        phase += 2 * math.pi * (hz + offset) / rate if hz else 0.0
        out.append(s + random.gauss(0, sigma))
noise(tail * rate)
dst = wave.open(sys.argv[2], "wb")
dst.setnchannels(1)
dst.setsampwidth(2)
dst.setframerate(rate)
dst.writeframes(struct.pack("<%dh" % len(out), *(max(-32768, min(32767, int(v))) for v in out)))
PY

shot_grab 1280x800 reception.png "$work/call.wav" <<'GRAB'
main=$(xdotool search --name "OSTRAK QUINTOR 2 V1.0" | head -n 1)
xdotool windowfocus --sync "$main" key alt+r
sleep 2
paplay "$4"
sleep 10
shot_window -name "Reception - Quintor 2" "$3"
GRAB
cat "$HOME"/.local/share/quintor2/archive/*/received.log
