#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the hicolor PNGs from the scalable icon. They are committed, so building and packaging
# need no renderer; run this again after changing the SVG (needs rsvg-convert, Debian package
# librsvg2-bin).
set -eu
cd "$(dirname "$0")"
for size in 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "${size}x${size}/org.quintor.Quintor2.png" org.quintor.Quintor2.svg
done
