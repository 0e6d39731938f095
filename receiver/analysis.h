// Spectrum analysis and waterfall: each captured block becomes two frames of a 2048-point
// transform over every other sample, painted as one waterfall row each and passed to the display.
#pragma once

#include <cstdint>

#include "engine/state.h"
#include "platform/pixels.h"

inline constexpr uint32_t kFrameHop = 512;         // analysis samples a frame moves the window on
inline constexpr int32_t kFirstBin = 154;          // 298.83 Hz, waterfall column 0
inline constexpr int32_t kLastBin = 665;           // 1296.88 Hz, waterfall column 511
inline constexpr uint32_t kOverloadLevel = 32500;  // a sample beyond +-this paints the row red

// The last 2048 analysis samples (4000 per second), oldest first. Never cleared.
extern int16_t AnalysisWindow[kBlockLength];
// The frame's transform: ForwardFft takes the windowed samples in the first 2048 entries and
// leaves element m's real and imaginary part at [2m] and [2m + 1].
extern float FftData[2 * kBlockLength];
// The frame's magnitudes, indexed by bin number (bin k is element k - 1); bins 154..665 are set.
extern float Magnitudes[kLastBin + 1];

// Where the analysis paints: the waterfall strip and the current and previous Hell lines, with
// what to do when a column is complete (show the current line now) and when a finished line has
// moved up. Either may be empty, for painting without a window.
struct ReceiveView {
  PixelSurface& Waterfall;
  PixelSurface& CurrentLine;
  PixelSurface& PreviousLine;
  void (*ColumnDone)() = nullptr;
  void (*LineDone)() = nullptr;
};

// One frame: scroll the waterfall, take the even samples of `half` (1024 input samples) into the
// window, transform, paint the row with its markers and overload warning, run the display step.
void AnalyseFrame(const int16_t* half, const ReceiveView& view);
// Both frames of one block of BlockLength input samples.
void AnalyseBlock(const int16_t* block, const ReceiveView& view);
// Timer1's work: the next unread CaptureRing block onto the window's images, once capture has
// started; nothing when the ring is empty. One block per call.
void AnalyseNextBlock();
// The window's images: Image1, Image3 (repainted at once after every column) and Image2.
ReceiveView WindowView();
