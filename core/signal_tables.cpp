// SPDX-License-Identifier: GPL-3.0-or-later
// Set-up of the signal tables and of the receiver's geometry, shared by the window's startup, the
// offline commands, the tests and the benchmarks.
#include "core/signal_tables.h"

#include <algorithm>
#include <cmath>

#include "core/analysis.h"
#include "core/cwid.h"
#include "core/display.h"
#include "core/encoder.h"
#include "core/state.h"

void BuildAnalysisTables() {
  for (uint32_t i = 0; i < 256; ++i) GreyPalette[i] = i * 0x010101u;
  for (uint32_t j = 0; j < kBlockLength; ++j) {
    // j + 1 and 6.2831852 (not 2*pi) make the window the receiver's magnitudes are scaled for.
    double v = (1.0 - std::cos((j + 1) * 6.2831852 / kBlockLength)) * 0.5 * (1.0 / 32768.0);
    HannWindow[j] = static_cast<float>(v);
  }
}

void BuildSignalTables() {
  PhaseStep = kPhaseStep;
  BuildToneTables();
  BuildEdgeRamp();
  BuildAnalysisTables();
}

void ResetReceiver(const PixelSurface& waterfall, const PixelSurface& current,
                   const PixelSurface& previous, bool clearHistory) {
  BuildAnalysisTables();
  ScrollSourceRect = {0, 1, waterfall.Width(), waterfall.Height()};
  ScrollDestRect = {0, 0, waterfall.Width(), waterfall.Height() - 1};
  LineSourceRect = {0, 0, current.Width(), current.Height()};
  LineDestRect = {0, 0, previous.Width(), previous.Height()};
  if (clearHistory) {
    ColumnRow = kFramesPerColumn;
    ColumnX = 0;
    std::fill(std::begin(AnalysisWindow), std::end(AnalysisWindow), int16_t{0});
  }
}
