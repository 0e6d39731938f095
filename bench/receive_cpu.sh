#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the real program receiving from a private sound server's silent null source (offscreen
# window) and prints its CPU use over the run as a fraction of one core.
# Usage: bench/receive_cpu.sh [build-dir] [seconds]   (defaults: build, 60)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
DURATION=${2:-60}
[ -x "$BUILD/quintor2" ] || { echo "no $BUILD/quintor2: build it first" >&2; exit 2; }

export QT_QPA_PLATFORM=offscreen
# A server of its own, so a test suite running meanwhile is neither disturbed nor heard.
export PULSE_RUNTIME_PATH=/tmp/quintor-pulse-cpu
"$ROOT/tests/support/pulse.sh" start

work=$(mktemp -d)
export XDG_DATA_HOME=$work/data  # the reception archive stays with the run
printf 'NOCALL NONE' >"$work/OSKTTONE.INI"  # no first-run box waiting for a click
(cd "$work" && exec "$BUILD/quintor2" >"$work/log" 2>&1) &
pid=$!
cleanup() {
  kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  "$ROOT/tests/support/pulse.sh" stop
  rm -rf "$work"
}
trap cleanup EXIT

# utime + stime of the process, in clock ticks (fields 14 and 15, counted after the name).
cpu_ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}'; }
now() { date +%s.%N; }

sleep 3  # startup: tables, window, capture opening
if ! pactl list short source-outputs | grep -q .; then
  echo "quintor2 is not recording from the sound server" >&2
  exit 1
fi
t0=$(now)
c0=$(cpu_ticks)
sleep "$DURATION"
c1=$(cpu_ticks)
t1=$(now)
hz=$(getconf CLK_TCK)
awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  s = c / hz; w = t1 - t0;
  printf "receive CPU: %.2f s in %.1f s = %.4f of one core\n", s, w, s / w }'
