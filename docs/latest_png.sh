#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/latest-deep.png: the latest deep image listen keeps for a grabber page, made from
# a call sent by `quintor2 encode` through the test channel (weak, a little off frequency, with
# quiet air around it) and heard from 06:10:00 UTC, ten minutes to an image.
# Usage: docs/latest_png.sh BUILD_DIR   (a build with the tests: channel_tool, latest_image_tool)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build dir}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/quintor2" encode -o "$work/clean.wav" "CQ CQ DE Q2XYZ Q2XYZ PSE K" >/dev/null
"$build/tests/deep/channel_tool" "$work/clean.wav" "$work/call.wav" --snr -16 --offset 4 \
  --ppm 60 --lead 45 --tail 300 --seed 3 >/dev/null
"$build/tests/latest_image_tool" "$work/call.wav" "$work/archive" --start 1797487800 \
  --call Q1ABC --locator JO22 --dial 10137300
cp "$work/archive/latest-deep.png" "$root/docs/latest-deep.png"
echo "wrote $root/docs/latest-deep.png"
cat "$work"/archive/*/received.log
