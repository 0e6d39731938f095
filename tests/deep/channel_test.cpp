// SPDX-License-Identifier: GPL-3.0-or-later
// The test channel itself: the noise is at the SNR asked for in 2500 Hz, the offset and the clock
// move the tones where they should, the fading has unit mean power and the asked Doppler spread,
// and the two ways through it agree.
#include "tests/support/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

// Power of x at hz over [from, to), as the mean square of a tone that size.
double TonePower(const std::vector<float>& x, size_t from, size_t to, double hz) {
  std::complex<double> sum = 0;
  for (size_t i = from; i < to; ++i)
    sum += double(x[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * i / 8000);
  return 2.0 * std::norm(sum) / (double(to - from) * (to - from));
}

TEST(Channel, NoiseIsAtTheSnrAskedFor) {
  ChannelConfig c;
  c.snrDb = -20;
  c.seed = 4;
  c.leadSeconds = 60;
  const std::vector<float> noise = Channel(c).Transmit({});
  double sum = 0;
  for (float v : noise) sum += double(v) * v;
  // Signal power of the encoder's tones is 32000^2 / 2; at -20 dB the noise in 2500 Hz is 100
  // times that, and the whole band's 4000/2500 times more. 480000 samples: within 1 %.
  const double expected = 32000.0 * 32000.0 / 2 * 100 * 4000 / 2500;
  EXPECT_NEAR(sum / noise.size() / expected, 1.0, 0.01);
  EXPECT_NE(Channel(c).Describe().find("seed 4"), std::string::npos);
}

TEST(Channel, OffsetAndClockMoveTheTones) {
  ChannelConfig c;
  c.offsetHz = 21;
  c.clockPpm = 500;
  const std::vector<int16_t> sent = EncodeText("EEEEEEEEEE");  // long runs of both tones
  const std::vector<float> direct = Channel(c).Transmit(sent);
  // The clock runs fast: the same blocks take fewer of our samples.
  EXPECT_NEAR(double(direct.size()), sent.size() / 1.0005, 2.0);
  // E's second column is five mark pixels: 1.28 s of 1000.5 + 21 Hz from block 8 on.
  const size_t from = static_cast<size_t>((2 + 7) * 2048 / 1.0005), to = from + 3 * 2048;
  EXPECT_GT(TonePower(direct, from, to, 1021.5), 0.9 * 32000.0 * 32000.0 / 2);
  EXPECT_LT(TonePower(direct, from, to, 1000.0), 0.01 * 32000.0 * 32000.0 / 2);
  // The general path (resampling and the analytic signal) gives the same audio.
  const std::vector<float> general = Channel(c).Apply(sent);
  ASSERT_NEAR(double(general.size()), double(direct.size()), 4.0);
  double error = 0, power = 0;
  for (size_t i = 4096; i + 4096 < std::min(general.size(), direct.size()); ++i) {
    error += (general[i] - direct[i]) * double(general[i] - direct[i]);
    power += double(direct[i]) * direct[i];
  }
  // Cubic interpolation of a 1 kHz tone at 8 kHz and the keying edges: within -25 dB.
  EXPECT_LT(error / power, 3e-3);
}

TEST(Channel, FadingHasUnitPowerAndItsSpread) {
  ChannelConfig c;
  c.dopplerHz = 0.5;
  c.seed = 8;
  std::vector<int16_t> steady;
  const std::vector<int16_t> space = EncodeText(" ");  // two silent blocks, six space blocks
  for (int b = 0; b < 200; ++b) steady.insert(steady.end(), space.begin() + 4096, space.end());
  const std::vector<float> faded = Channel(c).Transmit(steady);
  // Power per pixel, then its mean (1 for Rayleigh of unit power) and correlation at 0.256 s:
  // exp(-4 pi^2 (0.25)^2 0.256^2) = 0.85 for a Gaussian spectrum of 2-sigma width 0.5 Hz.
  std::vector<double> p;
  for (size_t at = 0; at + 2048 <= faded.size(); at += 2048)
    p.push_back(TonePower(faded, at, at + 2048, 500.0));
  double mean = 0;
  for (double v : p) mean += v;
  mean /= p.size();
  EXPECT_NEAR(mean / (32000.0 * 32000.0 / 2), 1.0, 0.35) << "five minutes hold ~150 fades";
  double c0 = 0, c4 = 0;
  for (size_t i = 0; i + 4 < p.size(); ++i) {
    c0 += (p[i] - mean) * (p[i] - mean);
    c4 += (p[i] - mean) * (p[i + 4] - mean);
  }
  // At 4 pixels (1.02 s) the expected correlation is exp(-4 pi^2 0.0625 1.05) = 0.075.
  EXPECT_LT(c4 / c0, 0.3);
  EXPECT_GT(c0 / p.size() / (mean * mean), 0.6) << "Rayleigh power varies as much as its mean";
}

TEST(Channel, AccuracyCountsEditsAndUnderscores) {
  EXPECT_EQ(CharacterAccuracy("ABC", "ABC"), 1.0);
  EXPECT_NEAR(CharacterAccuracy("ABCD", "A_CD"), 0.75, 1e-12);
  EXPECT_NEAR(CharacterAccuracy("ABCD", "ABD"), 0.75, 1e-12);
  EXPECT_NEAR(CharacterAccuracy("ABCD", "XABCD"), 0.75, 1e-12);
  EXPECT_EQ(CharacterAccuracy("AB", "XYZWV"), 0.0);
}

TEST(Channel, EncodeTextIsWhatTheEncoderSends) {
  const std::vector<int16_t> a = EncodeText("e");
  ASSERT_EQ(a.size(), (2 + 30) * 2048u);  // two silent blocks, E in 5 columns of 6 pixels
  for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(a[i], 0);
  EXPECT_EQ(ToPcm16(std::vector<float>(10, 0.0f)), std::vector<int16_t>(10, 0));
}

}  // namespace
