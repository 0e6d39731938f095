// SPDX-License-Identifier: GPL-3.0-or-later
// The carrier canceller alone: a steady carrier is found and taken out deeply, a keyed tone (Hell's
// own space tone, Morse) is left alone.
#include "core/deep/carriers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/channel.h"

namespace {

struct Case {
  const char* name;
  double carrierHz;     // a steady carrier there, amplitude 1000 (0: none)
  bool hell, morse;     // and a Hell message or Morse at 1000 Hz...
  double keyed;         // ...of this amplitude
  size_t carriersLeft;  // carriers it must have found at the end
  const char* why;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class Canceller : public ::testing::TestWithParam<Case> {};

TEST_P(Canceller, TakesOutOnlySteadyCarriers) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.why);
  SCOPED_TRACE("seed 91");
  std::mt19937_64 random(91);
  std::normal_distribution<double> noise(0.0, 100.0);
  std::vector<int16_t> keyed;
  if (c.hell) keyed = EncodeText("CQ CQ DE Q1ABC Q1ABC PSE K");
  if (c.morse) keyed = MorseAudio("DE Q1XYZ Q1XYZ DE Q1XYZ Q1XYZ", 1000.0f);
  const size_t n = 120 * 8000;
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(noise(random));
    if (c.carrierHz > 0)
      x[i] +=
          static_cast<float>(1000 * std::cos(2 * std::numbers::pi * c.carrierHz * i / 8000 + 0.3));
    if (i < keyed.size()) x[i] += static_cast<float>(keyed[i] * c.keyed / 32000.0);
  }
  deep::CarrierCanceller canceller;
  for (size_t at = 0; at < n; at += 128) canceller.Process(&x[at], static_cast<int64_t>(at));
  ASSERT_EQ(canceller.Carriers().size(), c.carriersLeft);
  if (c.carrierHz > 0 && !c.hell && !c.morse) {
    EXPECT_NEAR(canceller.Carriers()[0].hz, c.carrierHz, 0.002);
    // What is left of it over the last minute: the tone's power within a pixel's width, against
    // its own 1000^2 / 2, must be 30 dB down or more (at the noise, 100^2 over 4000 Hz, here).
    std::complex<double> sum = 0;
    for (size_t i = n - 60 * 8000; i < n; ++i)
      sum += double(x[i]) * std::polar(1.0, -2 * std::numbers::pi * c.carrierHz * i / 8000);
    const double left = 2 * std::norm(sum) / std::pow(60.0 * 8000, 2);
    EXPECT_LT(left, 1e-3 * 1000 * 1000 / 2);
  }
}

// clang-format off
const Case kCases[] = {
  {"OnTheMark", 1000.0, false, false, 0, 1, "a carrier on the mark, alone"},
  {"BesideTheSpace", 523.37, false, false, 0, 1, "one 23 Hz from the space, between bins"},
  {"Hell", 0, true, false, 1000, 0, "Hell's tones are keyed: their lines swing, none is taken"},
  {"Morse", 0, false, true, 1000, 0, "Morse on the mark is keyed too"},
  {"CarrierBesideHell", 1003.0, true, false, 100, 1,
   "a carrier 3 Hz from Hell's mark and 20 dB over it is still found"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Canceller, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A carrier that comes on in the middle of listening (a few dB over the noise, on the space tone,
// as a neighbour's tuning-up does) must be gone from the next searches on, not come back a little
// down between them: leftovers of it draw the reader's characters.
TEST(CancellerCameOn, IsTakenOutDeeplyBetweenSearches) {
  for (uint64_t seed : {3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, 100.0);
    // 6 dB under the noise in 2500 Hz (100^2 over 4000 Hz): amplitude 56.
    const double hz = 500.2, amplitude = 56, on = 30;
    const size_t n = 72 * 8000;
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
      x[i] = static_cast<float>(noise(random));
      if (i >= on * 8000)
        x[i] += static_cast<float>(amplitude * std::cos(2 * std::numbers::pi * hz * i / 8000));
    }
    deep::CarrierCanceller canceller;
    for (size_t at = 0; at < n; at += 128) canceller.Process(&x[at], static_cast<int64_t>(at));
    // Every two seconds from 6 s after it came on: what is left within half a hertz of it must be
    // 20 dB under it (the noise there is 31 dB under).
    for (double from = on + 6; from + 2 <= n / 8000.0; from += 2) {
      std::complex<double> sum = 0;
      for (size_t i = static_cast<size_t>(from * 8000); i < (from + 2) * 8000; ++i)
        sum += double(x[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * i / 8000);
      const double left = 2 * std::norm(sum) / std::pow(2.0 * 8000, 2);
      EXPECT_LT(left, 0.01 * amplitude * amplitude / 2) << "from " << from << " s";
    }
  }
}

}  // namespace
