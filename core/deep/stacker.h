// SPDX-License-Identifier: GPL-3.0-or-later
// Stacking repeats: a beacon or a repeated call sends the same pixels again and again. The
// repeat period shows as a peak in the autocorrelation of the soft pixel stream; the aligned
// copies' likelihood ratios add (they are independent looks at the same pixel), and the sum is
// read like any received text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/deep/constants.h"
#include "core/deep/soft.h"

namespace deep {

// A pixel as the stacker keeps it: 12 bytes, so hours of them cost little.
struct StackPixel {
  int64_t index = 0;  // consecutive pixel number
  float llr = 0;      // ln P(mark)/P(space)
  bool present = false;
};

struct StackResult {
  bool found = false;               // a repeat was found (or given) and stacked
  int period = 0;                   // pixels from one copy to the next
  int copies = 0;                   // copies added, the last possibly partial
  double strength = 0;              // the repeat's correlation over its noise deviation
  double time = 0;                  // seconds, where the first copy starts
  std::vector<SoftColumn> columns;  // the stacked message from its widest white gap
  std::vector<ReadChar> chars;      // read from them
};

// Finds the repeat in the present stretch of pixels (consecutive indices) and reads the stack.
// copies 0: the period is searched from 10 columns up to half the stretch and must stand out;
// copies >= 2: the stretch holds about that many copies and the period is sought near
// stretch / copies. pixelSeconds converts pixel numbers to time (0.256 s).
StackResult StackRepeats(const std::vector<StackPixel>& pixels, int copies = 0,
                         double pixelSeconds = kPixelSeconds);

// The repeat period's strength at every lag from minLag to maxLag pixels (for tests and plots):
// sum z_j z_(j+kL) over k = 1..8 and j, over its noise deviation, z the clipped likelihood ratios
// centred on their row's mean over the 20 columns either side.
std::vector<double> RepeatScores(const std::vector<StackPixel>& pixels, int minLag, int maxLag);

}  // namespace deep
