// SPDX-License-Identifier: GPL-3.0-or-later
// Morse identification: lengths, gaps, the element waveform and the buffer limits.
#include "core/cwid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/state.h"

namespace {

void Build(const char* call) {
  std::memset(Callsign, 0, sizeof Callsign);
  std::memcpy(Callsign, call, std::min(std::strlen(call), sizeof Callsign - 1));
  BuildEdgeRamp();
  BuildCwId(1000.0f);
}

// Index one past the last non-zero sample.
uint32_t RenderedEnd() {
  uint32_t end = 0;
  for (uint32_t i = 0; i < kCwIdCapacity; ++i) {
    if (CwIdSamples[i] != 0) end = i + 1;
  }
  return end;
}

TEST(EdgeRamp, RaisedCosineRise) {
  BuildEdgeRamp();
  EXPECT_NEAR(EdgeRamp[0], 0.000987f, 1e-6);
  EXPECT_NEAR(EdgeRamp[24], 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(EdgeRamp[49], 1.0f);
  EXPECT_NEAR(EdgeRamp[50], 0.999013f, 1e-6);
}

struct LengthCase {
  const char* call;
  uint32_t samples;  // identification length, trailing gaps included
  uint32_t blocks;
  uint32_t silentTail;  // zero samples after the last non-zero one
};

class CwIdLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(CwIdLength, SamplesAndBlockCount) {
  const LengthCase& c = GetParam();
  Build(c.call);
  uint32_t total = 0;
  for (char ch : CwIdText(Callsign)) total += CwIdCharacterSamples(ch);
  EXPECT_EQ(total, c.samples);
  EXPECT_EQ(CwIdBlockCount, c.blocks);
  // Playback sends blocks 0 to CwIdBlockCount; the count without rendering says the same.
  EXPECT_EQ(CwIdBlocks(c.call), c.blocks + 1);
  // Every character ends in 2136 zeros, and an element's own last sample falls on phase zero.
  EXPECT_EQ(RenderedEnd() + c.silentTail, c.samples);
  for (uint32_t i = c.samples; i < kCwIdCapacity; ++i) ASSERT_EQ(CwIdSamples[i], 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Calls, CwIdLength,
                         ::testing::Values(LengthCase{"Q1ABC", 51824, 26, 2137},
                                           LengthCase{"", 11752, 6, 2137 + 3200},
                                           LengthCase{"000000000", 122272, 60, 2137}));

TEST(CwId, CharacterDurations) {
  const std::pair<char, uint32_t> cases[] = {{'E', 2672}, {'T', 3736},  {'A', 4808},
                                             {'D', 5880}, {'0', 12280}, {',', 12288},
                                             {' ', 3200}, {'a', 0},     {'[', 0}};
  for (auto [c, n] : cases) EXPECT_EQ(CwIdCharacterSamples(c), n) << c;
}

TEST(CwId, FirstDahStartsAtZeroAndGapsAreSilent) {
  Build("Q1ABC");
  // "D" = dah dit dit: 1600 tone, 536 gap, 536 tone, 536 gap, 536 tone, 536 + 1600 gap.
  auto silent = [](uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) {
      if (CwIdSamples[i] != 0) return false;
    }
    return true;
  };
  EXPECT_NE(CwIdSamples[1], 0);
  EXPECT_TRUE(silent(1600, 2136));
  EXPECT_NE(CwIdSamples[2136 + 100], 0);
  EXPECT_TRUE(silent(2672, 3208));
  EXPECT_TRUE(silent(3744, 5880));  // last element's gap and the character gap
  // Between "DE" and the call sign: 2136 + 3200 silent samples.
  EXPECT_TRUE(silent(5880 + 2672 - 2136, 5880 + 2672 + 3200));
}

TEST(CwId, ElementWaveformAndEdges) {
  Build("Q1ABC");
  // Inside the first dah, at 1000 Hz the phase moves pi/4 per sample, starting one sample in.
  const int expected[] = {21213, 30000, 21213, 0, -21213, -30000, -21213, 0};
  for (int j = 100; j < 116; ++j) {
    EXPECT_NEAR(CwIdSamples[j - 1], expected[(j - 1) % 8], 3) << "sample " << j;
  }
  int peak = 0;
  for (uint32_t i = 0; i < kCwIdCapacity; ++i) peak = std::max(peak, std::abs(CwIdSamples[i]));
  EXPECT_EQ(peak, 30000);
  // Both edges are shaped: the first and last samples of an element stay within 1% of the peak
  // (a dah at 0..1599, the first dit at 2136..2671).
  for (int i : {0, 1, 2, 1597, 1598, 1599, 2136, 2137, 2669, 2670, 2671}) {
    EXPECT_LT(std::abs(CwIdSamples[i]), 300) << "sample " << i;
  }
  EXPECT_GT(std::abs(CwIdSamples[1598 - 60]), 20000);  // and full level between the edges
}

TEST(CwId, TextIsCutAndCleaned) {
  EXPECT_EQ(CwIdText("q1abc"), "DE Q1ABC");
  EXPECT_EQ(CwIdText("Q1#ABC"), "DE Q1ABC");
  EXPECT_EQ(CwIdText("ABCDEFGHIJKLMN"), "DE ABCDEFGHIJKL");  // 15 characters in all
  EXPECT_EQ(CwIdText("0000000000"), "DE 000000000");         // ten zeros would not fit the buffer
}

// Calls that would overflow a naive renderer: the sanitizer build catches any write past the end.
TEST(CwId, OversizedCallsStayInsideTheBuffer) {
  Build("00000000000000");  // 14 zeros, the longest call sign the settings hold
  EXPECT_LE((CwIdBlockCount + 1) * kBlockLength, kCwIdCapacity);
  for (char fill : {'0', ',', 'a', '#'}) {
    std::string longCall(200, fill);
    BuildEdgeRamp();
    BuildCwId(1000.0f, longCall.c_str());
    // Playback reads blocks 0..CwIdBlockCount: all of them must lie inside the buffer.
    EXPECT_LE((CwIdBlockCount + 1) * kBlockLength, kCwIdCapacity) << fill;
    EXPECT_LE(CwIdText(longCall.c_str()).size(), kCwIdMaxText);
  }
}

}  // namespace
