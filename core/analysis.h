// SPDX-License-Identifier: GPL-3.0-or-later
// Spectrum analysis and waterfall: each captured block becomes two frames of a 2048-point
// transform over every other sample, painted as one waterfall row each and passed to the display.
#pragma once

#include <cstdint>
#include <functional>

#include "core/state.h"
#include "core/pixels.h"

inline constexpr uint32_t kFrameHop = 512;         // analysis samples a frame moves the window on
inline constexpr int32_t kFirstBin = 154;          // 298.83 Hz, waterfall column 0
inline constexpr int32_t kLastBin = 665;           // 1296.88 Hz, waterfall column 511
inline constexpr uint32_t kOverloadLevel = 32500;  // a sample beyond +-this paints the row red

// The last 2048 analysis samples (4000 per second), oldest first. Never cleared.
extern int16_t AnalysisWindow[kBlockLength];
// The frame's transform: the windowed samples go in the first 2048 entries, and the elements of
// the waterfall's bins (bin k is element k - 1) come out at [2m] and [2m + 1].
extern float FftData[2 * kBlockLength];
// The frame's magnitudes, indexed by bin number (bin k is element k - 1); bins 154..665 are set.
extern float Magnitudes[kLastBin + 1];

// Where the analysis paints: the waterfall strip and the current and previous Hell lines, with
// what to do when a column is complete (show the current line now) and when a finished line has
// moved up. Either may be empty, for painting without a window; each carries its own context.
struct ReceiveView {
  PixelSurface& Waterfall;
  PixelSurface& CurrentLine;
  PixelSurface& PreviousLine;
  std::function<void()> ColumnDone;
  std::function<void()> LineDone;
};

// One frame: scroll the waterfall, take the even samples of `half` (1024 input samples) into the
// window, transform, paint the row with its markers and overload warning, run the display step.
void AnalyseFrame(const int16_t* half, const ReceiveView& view);
// Both frames of one block of BlockLength input samples.
void AnalyseBlock(const int16_t* block, const ReceiveView& view);
// WaterfallGain for a sensitivity position 1..5: 0.5, 1, 10, 20, 40. False (gain unchanged)
// outside that range.
bool WaterfallGainFor(int position, float& gain);
