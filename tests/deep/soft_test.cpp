// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel likelihood ratio: ln I0 against its series, and the ratio's behaviour at the limits
// that matter (no signal, a clear pixel, symmetry).
#include "core/deep/soft.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double SeriesLogI0(double x) {
  double term = 1, sum = 1;
  for (int k = 1; k < 400; ++k) {
    term *= (x * x / 4.0) / (double(k) * k);
    sum += term;
  }
  return std::log(sum);
}

TEST(LogI0, MatchesTheSeries) {
  for (double x : {0.0, 0.1, 1.0, 3.7, 3.8, 10.0, 30.0}) {
    // The polynomial fits are good to about 2e-7 relative in I0.
    EXPECT_NEAR(deep::LogI0(x), SeriesLogI0(x), 1e-6) << x;
  }
  EXPECT_NEAR(deep::LogI0(1e4), 1e4 - 0.5 * std::log(2 * M_PI * 1e4), 1e-4);
}

TEST(PixelLlr, WeighsTheTwoTones) {
  EXPECT_EQ(deep::PixelLlr(3.0, 1.0, 0.0), 0.0f) << "no signal level, no information";
  EXPECT_EQ(deep::PixelLlr(2.0, 2.0, 5.0), 0.0f) << "equal energies, no preference";
  EXPECT_GT(deep::PixelLlr(5.0, 1.0, 2.0), 0.0f);
  EXPECT_FLOAT_EQ(deep::PixelLlr(5.0, 1.0, 2.0), -deep::PixelLlr(1.0, 5.0, 2.0));
  // Weak signals: ln I0(2 sqrt(r e)) ~ r e, so the ratio tends to r (em - es).
  EXPECT_NEAR(deep::PixelLlr(1.5, 0.5, 0.01), 0.01, 2e-4);
}

}  // namespace
