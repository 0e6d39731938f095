// SPDX-License-Identifier: GPL-3.0-or-later
// The Hell display step. The lower copy sits one column right of the upper one, so every image
// column reads 24 consecutive frames bottom to top and a character shows whole despite no sync.
#include "core/display.h"

#include "core/state.h"

namespace {
float BandPeak(const ToneBand& band) {
  float peak = 0.0f;
  for (int32_t k = band.First; k <= band.Last; ++k) {
    if (Magnitudes[k] > peak) peak = Magnitudes[k];
  }
  return peak;
}
}  // namespace

void PaintHellFrame(const ReceiveView& view) {
  float excess = BandPeak(MarkBand) - BandPeak(SpaceBand);
  if (!(excess >= 0.0f)) excess = 0.0f;  // only mark darkens; also catches a NaN
  int32_t level = static_cast<int32_t>(excess * DisplayGain);
  if (level > 255) level = 255;
  if (level < 0) level = 0;
  const uint32_t colour = GreyPalette[255 - level];
  view.CurrentLine.SetPixel(ColumnX, ColumnRow - 1, colour);
  view.CurrentLine.SetPixel(ColumnX + 1, ColumnRow + 11, colour);

  if (--ColumnRow > 0) return;
  ColumnRow = kFramesPerColumn;
  ++ColumnX;
  if (view.ColumnDone) view.ColumnDone();
  if (ColumnX != kColumnsPerLine) return;
  ColumnX = 0;
  view.PreviousLine.CopyRect(LineDestRect, view.CurrentLine, LineSourceRect);
  ClearCurrentLine(view.CurrentLine);
  if (view.LineDone) view.LineDone();
}

void ClearCurrentLine(PixelSurface& line) {
  // The canvas pen is never changed from its default, so the outline is black.
  line.Rectangle({0, 0, line.Width(), line.Height()}, kBlack, kWhite);
}

bool ToneBandsFor(int index, ToneBand& space, ToneBand& mark) {
  // Bands centred on bins 256 (500 Hz) and 512 (1000 Hz): +-6, +-16 and +-25 bins.
  static constexpr ToneBand kSpace[] = {{250, 262}, {240, 272}, {231, 281}};
  static constexpr ToneBand kMark[] = {{506, 518}, {496, 528}, {487, 537}};
  if (index < 0 || index > 2) return false;
  space = kSpace[index];
  mark = kMark[index];
  return true;
}
