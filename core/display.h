// SPDX-License-Identifier: GPL-3.0-or-later
// Hell receive display: each frame's excess of mark over space becomes one grey pixel, printed
// twice into the current line; twelve frames make a column, 510 columns a line.
#pragma once

#include "core/pixels.h"
#include "core/analysis.h"

inline constexpr int32_t kFramesPerColumn = 12;
inline constexpr int32_t kColumnsPerLine = 510;

// The display step after a frame's waterfall row: reads Magnitudes, SpaceBand, MarkBand and
// DisplayGain, paints (ColumnX, ColumnRow - 1) and (ColumnX + 1, ColumnRow + 11) of the current
// line and moves on; after a column the view's ColumnDone runs, after a line the line is copied
// to the previous line, the current one cleared, and LineDone runs.
void PaintHellFrame(const ReceiveView& view);
// Blanks a line for the next one: white inside a one-pixel black outline.
void ClearCurrentLine(PixelSurface& line);
// SpaceBand and MarkBand for a bandwidth choice: 0: 10 Hz, 1: 25 Hz, 2: 50 Hz. False (bands
// unchanged) for any other index.
bool ToneBandsFor(int index, ToneBand& space, ToneBand& mark);
