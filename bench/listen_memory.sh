#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Memory of a day of `quintor2 listen` (bench/listen_memory.cpp: the listener at full speed with a
# simulated sound card and clock, archive and hourly audio on), with and without stacking. Fails
# when resident memory grows by more than 4 MiB from the second hour to the end.
# Usage: bench/listen_memory.sh [build-dir] [hours]   (defaults: build, 24)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
HOURS=${2:-24}
[ -x "$BUILD/bench/listen_memory" ] || { echo "no $BUILD/bench/listen_memory: build it first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for mode in "" --stack; do
  rm -rf "$work/archive" && mkdir -p "$work/archive"
  echo "== listen ${mode:-(no stacking)}, $HOURS hours"
  "$BUILD/bench/listen_memory" "$HOURS" "$work/archive" $mode | tee "$work/log"
  echo "archive: $(find "$work/archive" -type f | wc -l) files, $(du -sh "$work/archive" | cut -f1)"
  # Resident memory at the second hour against the largest after it.
  awk '$1 ~ /^[0-9]+$/ && $2 ~ /^[0-9.]+$/ { if ($1 == 2) base = $2; if ($1 >= 2 && $2 > top) top = $2 }
       END { if (base == "") { print "too short to judge"; exit 0 }
             printf "resident memory: %.1f MiB at hour 2, at most %.1f MiB after: %+.1f MiB\n",
                    base, top, top - base; exit (top - base > 4) }' "$work/log" || status=1
done
exit $status
