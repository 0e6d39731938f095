#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU of live unattended listening: the real `quintor2 listen` (capture, the classic analysis and
# the deep receiver, archive with hourly audio) on a private sound server's null source, measured
# over a stretch of quiet air and over the same length with a call being played into it. Prints
# each as a fraction of one core; fails when either is above 1 %.
# Usage: bench/listen_cpu.sh [build-dir] [seconds]   (defaults: build, 60)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
DURATION=${2:-60}
[ -x "$BUILD/quintor2" ] || { echo "no $BUILD/quintor2: build it first" >&2; exit 2; }

# A server of its own, so a test suite running meanwhile is neither disturbed nor heard.
export PULSE_RUNTIME_PATH=/tmp/quintor-pulse-listen-cpu
"$ROOT/tests/support/pulse.sh" start

work=$(mktemp -d)
"$BUILD/quintor2" encode -o "$work/call.wav" "CQ CQ DE Q1ABC Q1ABC PSE K" >/dev/null
"$BUILD/quintor2" listen --archive "$work/archive" >"$work/text" 2>"$work/log" &
pid=$!
player=
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null
  kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  "$ROOT/tests/support/pulse.sh" stop
  rm -rf "$work"
}
trap cleanup EXIT

# utime + stime of the process, in clock ticks (fields 14 and 15, counted after the name).
cpu_ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}'; }
now() { date +%s.%N; }
hz=$(getconf CLK_TCK)
measure() {  # $1 label
  local t0 c0 t1 c1
  t0=$(now)
  c0=$(cpu_ticks)
  sleep "$DURATION"
  c1=$(cpu_ticks)
  t1=$(now)
  awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v label="$1" 'BEGIN {
    s = c / hz; w = t1 - t0;
    printf "listen CPU, %s: %.2f s in %.1f s = %.4f of one core\n", label, s, w, s / w
    exit (s / w > 0.01) }'
}

sleep 3  # startup: tables, capture opening
if ! pactl list short source-outputs | grep -q .; then
  echo "quintor2 listen is not recording from the sound server" >&2
  cat "$work/log" >&2
  exit 1
fi
status=0
measure "quiet air" || status=1
# The call over and over; the loop takes its player with it when it is ended.
(
  trap 'kill "$p" 2>/dev/null; exit 0' TERM
  while true; do
    paplay "$work/call.wav" 2>/dev/null & p=$!
    wait "$p" || exit 0
  done
) &
player=$!
measure "a call playing" || status=1
kill "$player" 2>/dev/null; wait "$player" 2>/dev/null || true; player=
[ -s "$work/text" ] && { echo "read meanwhile:"; sed 's/^/  /' "$work/text"; }
exit $status
