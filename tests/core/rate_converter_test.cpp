// SPDX-License-Identifier: GPL-3.0-or-later
// The converter between a sound card's rate and the engine's 8000 per second: tones keep their
// frequency, a stream fed in pieces comes out whole and unbroken, and a reset starts afresh; a
// recording's floats come out to their last sample when the converter is told the input ended.
#include "core/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/audio_test_tools.h"

namespace {

// Runs the whole input through in pieces of `piece` samples with `room` of output each time.
std::vector<int16_t> ConvertAll(RateConverter& converter, const std::vector<int16_t>& in,
                                size_t piece, size_t room) {
  std::vector<int16_t> out, buffer(room);
  for (size_t at = 0; at < in.size();) {
    const size_t n = std::min(piece, in.size() - at);
    RateConverter::Counts c = converter.Convert(in.data() + at, n, buffer.data(), room);
    EXPECT_TRUE(c.used > 0 || c.made > 0);
    if (c.used == 0 && c.made == 0) break;
    at += c.used;
    out.insert(out.end(), buffer.begin(), buffer.begin() + c.made);
  }
  return out;
}

struct Case {
  double inRate, outRate, hz;
};

class RateConverterTest : public ::testing::TestWithParam<Case> {};

TEST_P(RateConverterTest, ToneKeepsItsFrequencyAndRunsUnbroken) {
  const Case c = GetParam();
  RateConverter converter;
  ASSERT_TRUE(converter.Setup(c.inRate, c.outRate, 4096));
  EXPECT_DOUBLE_EQ(converter.Ratio(), c.outRate / c.inRate);
  const size_t seconds = 2;
  std::vector<int16_t> in = Tone(c.hz, c.inRate, static_cast<size_t>(c.inRate) * seconds);
  // A tenth of a second of silence behind it pushes out what the filter holds back.
  in.resize(in.size() + static_cast<size_t>(c.inRate / 10), 0);
  // Odd pieces and a small output room: the converter must carry its state across calls.
  std::vector<int16_t> out = ConvertAll(converter, in, 1000, 700);
  const double toneEnd = seconds * c.outRate;
  EXPECT_GE(static_cast<double>(out.size()), toneEnd);
  EXPECT_LE(static_cast<double>(out.size()), toneEnd + c.outRate / 10 + 64);
  // Past the filter's start, a clean tone of the same frequency and level.
  const size_t from = static_cast<size_t>(c.outRate / 10), to = static_cast<size_t>(toneEnd) - 64;
  EXPECT_NEAR(FitTone(out, from, to, c.hz, c.outRate).amplitude, 10000.0, 150.0);
  EXPECT_LT(FitTone(out, from, to, c.hz * 1.5, c.outRate).amplitude, 50.0);
  EXPECT_LT(FitTone(out, from, to, c.hz, c.outRate).residual, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, RateConverterTest,
                         ::testing::Values(Case{48000, 8000, 1000}, Case{48000, 8000, 500},
                                           Case{44100, 8000, 1000}, Case{8000, 48000, 1000},
                                           Case{8000, 44100, 500}, Case{96000, 8000, 1000}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const Case& c = info.param;
                           return "From" + std::to_string(static_cast<int>(c.inRate)) + "To" +
                                  std::to_string(static_cast<int>(c.outRate)) + "At" +
                                  std::to_string(static_cast<int>(c.hz)) + "Hz";
                         });

TEST(RateConverterSetup, RefusesWhatItCannotConvert) {
  RateConverter converter;
  std::string reason;
  EXPECT_FALSE(converter.Setup(48000, 0, 4096, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(converter.Active());
  EXPECT_FALSE(converter.Setup(48000, 8000, 0));
  // 1:1000 is beyond libsamplerate's range.
  EXPECT_FALSE(converter.Setup(8000000, 8000, 4096));
  int16_t in[4] = {1, 2, 3, 4}, out[4];
  RateConverter::Counts c = converter.Convert(in, 4, out, 4);
  EXPECT_EQ(c.used, 0u);
  EXPECT_EQ(c.made, 0u);
}

TEST(RateConverterSetup, ResetForgetsWhatTheFilterHeld) {
  RateConverter converter;
  ASSERT_TRUE(converter.Setup(48000, 8000, 4096));
  std::vector<int16_t> loud = Tone(1000, 48000, 48000, 30000);
  ConvertAll(converter, loud, 4096, 1024);
  converter.Reset();
  // After the reset, silence in is silence out from the very first sample.
  std::vector<int16_t> quiet(48000, 0);
  std::vector<int16_t> out = ConvertAll(converter, quiet, 4096, 1024);
  ASSERT_FALSE(out.empty());
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

TEST(RateConverterSetup, LimitsEachCallToItsBuffers) {
  RateConverter converter;
  ASSERT_TRUE(converter.Setup(48000, 8000, 600));
  std::vector<int16_t> in = Tone(1000, 48000, 6000), out(6000);
  RateConverter::Counts c = converter.Convert(in.data(), in.size(), out.data(), out.size());
  EXPECT_LE(c.used, 600u);
  EXPECT_LE(c.made, 600u / 6 + 16);
}

// A recording read to its end: its last samples come out once the converter is told no input
// follows, so the output is as long as the input at the new rate, nothing held back.
TEST(RateConverterFloats, TheLastCallLetsOutWhatTheFilterHeld) {
  RateConverter converter;
  ASSERT_TRUE(converter.Setup(44100, 8000, 4096));
  const std::vector<int16_t> tone = Tone(1000, 44100, 44100);
  std::vector<float> in(tone.size()), buffer(333), out;
  for (size_t i = 0; i < in.size(); ++i) in[i] = tone[i] / 32768.0f;
  for (size_t at = 0;;) {
    const size_t n = std::min<size_t>(5000, in.size() - at);
    const bool last = at + n == in.size();
    RateConverter::Counts c =
        converter.Convert(in.data() + at, n, buffer.data(), buffer.size(), last);
    at += c.used;
    out.insert(out.end(), buffer.begin(), buffer.begin() + c.made);
    if (last && c.used == 0 && c.made == 0) break;
  }
  EXPECT_NEAR(static_cast<double>(out.size()), 8000.0, 2.0);
  std::vector<int16_t> shorts(out.size());
  for (size_t i = 0; i < out.size(); ++i) shorts[i] = static_cast<int16_t>(out[i] * 32768.0f);
  EXPECT_NEAR(FitTone(shorts, 800, 7900, 1000, 8000).amplitude, 10000.0, 150.0);
  EXPECT_LT(FitTone(shorts, 800, 7900, 1000, 8000).residual, 0.01);
}

}  // namespace
