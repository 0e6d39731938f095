// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis frame loop and waterfall painting. The kernels work on plain buffers and pixel
// surfaces, so the same frames can be computed and drawn without a window.
#include "core/analysis.h"

#include <cmath>
#include <cstring>

#include "core/display.h"
#include "core/fft.h"

int16_t AnalysisWindow[kBlockLength];
float FftData[2 * kBlockLength];
float Magnitudes[kLastBin + 1];

namespace {
constexpr int32_t kSpaceMarkerBin = 256;  // 498 Hz
constexpr int32_t kMarkMarkerBin = 512;   // 998 Hz

int32_t ClampLevel(int32_t level) {
  return level < 0 ? 0 : (level > 255 ? 255 : level);
}
}  // namespace

void AnalyseFrame(const int16_t* half, const ReceiveView& view) {
  PixelSurface& waterfall = view.Waterfall;
  waterfall.CopyRect(ScrollDestRect, waterfall, ScrollSourceRect);

  // Every other sample, with no low-pass first: 2000..4000 Hz folds down, as it always has.
  std::memmove(AnalysisWindow, AnalysisWindow + kFrameHop,
               (kBlockLength - kFrameHop) * sizeof(int16_t));
  int16_t* fresh = AnalysisWindow + (kBlockLength - kFrameHop);
  for (uint32_t j = 0; j < kFrameHop; ++j) fresh[j] = half[2 * j];

  // The whole window is tested, so one clipped sample shows in the four frames that hold it.
  // Plain loops over plain arrays: the compiler vectorises them without changing a result.
  int32_t overload = 0;
  for (uint32_t j = 0; j < kBlockLength; ++j) {
    const int32_t s = AnalysisWindow[j];
    overload |=
        (s > static_cast<int32_t>(kOverloadLevel)) | (s < -static_cast<int32_t>(kOverloadLevel));
    FftData[j] = static_cast<float>(s) * HannWindow[j];
  }
  ForwardFftElements(FftData, kBlockLength, kFirstBin - 1, kLastBin - 1);

  for (int32_t k = kFirstBin; k <= kLastBin; ++k) {
    const float re = FftData[2 * (k - 1)];
    const float im = FftData[2 * (k - 1) + 1];
    Magnitudes[k] = std::sqrt(re * re + im * im);
  }
  const int row = waterfall.Height() - 1;
  constexpr int kColumns = kLastBin - kFirstBin + 1;
  if (row >= 0 && waterfall.Width() >= kColumns) {
    uint32_t* pixels = waterfall.MutableRow(row);
    for (int32_t k = kFirstBin; k <= kLastBin; ++k) {
      const int32_t level = ClampLevel(static_cast<int32_t>(Magnitudes[k] * WaterfallGain));
      pixels[k - kFirstBin] = GreyPalette[255 - level];
    }
  } else {
    for (int32_t k = kFirstBin; k <= kLastBin; ++k) {
      const int32_t level = ClampLevel(static_cast<int32_t>(Magnitudes[k] * WaterfallGain));
      waterfall.SetPixel(k - kFirstBin, row, GreyPalette[255 - level]);
    }
  }
  waterfall.SetPixel(kSpaceMarkerBin - kFirstBin, row, kRed);
  waterfall.SetPixel(kMarkMarkerBin - kFirstBin, row, kRed);
  waterfall.SetPixel(SpaceBand.First - kFirstBin, row, kCyan);
  waterfall.SetPixel(SpaceBand.Last - kFirstBin, row, kCyan);
  waterfall.SetPixel(MarkBand.First - kFirstBin, row, kCyan);
  waterfall.SetPixel(MarkBand.Last - kFirstBin, row, kCyan);
  if (overload) {
    for (int x = 0; x < waterfall.Width(); ++x) waterfall.SetPixel(x, row, kRed);
  }

  PaintHellFrame(view);
}

void AnalyseBlock(const int16_t* block, const ReceiveView& view) {
  AnalyseFrame(block, view);
  AnalyseFrame(block + kBlockLength / 2, view);
}

bool WaterfallGainFor(int position, float& gain) {
  // The step from 2 to 3 is tenfold on purpose: 3 is the usable default for weak scatter.
  static constexpr float kGains[] = {0.5f, 1.0f, 10.0f, 20.0f, 40.0f};
  if (position < 1 || position > 5) return false;
  gain = kGains[position - 1];
  return true;
}
