// SPDX-License-Identifier: GPL-3.0-or-later
// The noise blanker alone: noise and steady or starting signals pass untouched, clicks go with a
// little margin.
#include "core/deep/blanker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace {

struct Case {
  const char* name;
  double toneFrom;  // a 1000 Hz tone of amplitude 30 noise deviations from this second on
  double clicks;    // 2 ms bursts 30 dB over the noise per second
  double leastShare, mostShare;  // of the samples blanked
  const char* why;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class Blanker : public ::testing::TestWithParam<Case> {};

TEST_P(Blanker, BlanksOnlyImpulses) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.why);
  constexpr uint64_t kSeed = 77;
  SCOPED_TRACE("seed 77");
  std::mt19937_64 random(kSeed);
  std::normal_distribution<double> noise(0.0, 1.0), burst(0.0, std::sqrt(1000.0));
  std::exponential_distribution<double> gap(c.clicks > 0 ? c.clicks : 1.0);
  const size_t n = 60 * 8000;
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = i / 8000.0;
    x[i] = static_cast<float>(
        noise(random) + (t >= c.toneFrom ? 30 * std::sin(2 * std::numbers::pi * 1000 * t) : 0));
  }
  for (double t = gap(random); c.clicks > 0 && t * 8000 + 16 < n; t += gap(random)) {
    for (size_t i = 0; i < 16; ++i) x[static_cast<size_t>(t * 8000) + i] += burst(random);
  }
  deep::ImpulseBlanker blanker;
  for (size_t at = 0; at < n; at += 128) blanker.Process(&x[at]);
  const double share = double(blanker.Blanked()) / n;
  EXPECT_GE(share, c.leastShare);
  EXPECT_LE(share, c.mostShare);
}

// clang-format off
const Case kCases[] = {
  {"Noise", 1e9, 0, 0, 1e-4, "Gaussian noise passes 5 deviations once in 2 million samples"},
  {"ToneStarting", 20, 0, 0, 1e-3,
   "a tone 30 dB over the noise starting: nearly every sample of its first slots is over the "
   "limit, which is a level change, not a click"},
  {"Clicks", 1e9, 5, 0.025, 0.035,
   "5 clicks a second of 16 samples plus a 32-sample margin: about 3 % of the samples"},
  {"ClicksOverTone", 0, 5, 0, 0.005,
   "under a tone as strong as the clicks they hardly stand out: the tone is left alone"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Blanker, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
