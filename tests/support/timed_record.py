#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Records a sound server's source (parec, at the server's own latency) into a WAV file, and
beside it, in OUT.t0, the latest UTC time (seconds since 1970) at which its first sample can have
been made: each chunk arrives after its last sample was made, so the first sample is no later
than any arrival time less the length recorded until then. A tone found at sample i was then
made at t0 + i / rate or earlier. Ends at SIGTERM or SIGINT.
Usage: timed_record.py OUT.wav [SOURCE]"""
import signal, subprocess, sys, time, wave

RATE = 8000
out = sys.argv[1]
command = ["parec", "--raw", "--format=s16le", "--channels=1", f"--rate={RATE}"]
if len(sys.argv) > 2:
    command.append(f"--device={sys.argv[2]}")
parec = subprocess.Popen(command, stdout=subprocess.PIPE)
stop = False

def on_stop(*_):
    global stop
    stop = True
    parec.terminate()

signal.signal(signal.SIGTERM, on_stop)
signal.signal(signal.SIGINT, on_stop)
data = bytearray()
t0 = None
while True:
    chunk = parec.stdout.read1(4096)
    if not chunk:
        break
    arrived = time.time()
    data += chunk
    bound = arrived - (len(data) // 2) / RATE
    t0 = bound if t0 is None else min(t0, bound)
parec.wait()
with wave.open(out, "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(RATE)
    w.writeframes(bytes(data[: len(data) // 2 * 2]))
with open(out + ".t0", "w") as f:
    f.write(f"{t0 if t0 is not None else 0:.3f}\n")
