// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the tones: offsets anywhere in the searched range are found to a few tenths of a hertz
// from a weak signal, and noise alone (or one carrier) is never taken for them.
#include "core/deep/tone_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "tests/support/channel.h"

namespace {

deep::ToneEstimate Search(const std::vector<float>& audio) {
  deep::ToneSearch search;
  for (size_t at = 0; at + 2048 <= audio.size(); at += 2048) search.AddBlock(&audio[at]);
  return search.Estimate();
}

struct Row {
  double offsetHz, snrDb;
  double tolerance;  // Hz
};

TEST(ToneSearch, FindsTheToneOffset) {
  // Three and a half minutes of a message. At -24 dB the long average's peak stands about ten
  // deviations out, which interpolation turns into a few tenths of a hertz.
  const Row rows[] = {
      {0, -10, 0.15}, {-50, -15, 0.2}, {50, -15, 0.2}, {17.3, -24, 0.4}, {-33.7, -24, 0.4}};
  const std::vector<int16_t> sent = EncodeText("CQ CQ DE Q1ABC Q1ABC PSE K");
  for (const Row& row : rows) {
    ChannelConfig c;
    c.snrDb = row.snrDb;
    c.offsetHz = row.offsetHz;
    c.seed = 7;
    SCOPED_TRACE(Channel(c).Describe());
    const deep::ToneEstimate e = Search(Channel(c).Transmit(sent));
    EXPECT_TRUE(e.present);
    EXPECT_NEAR(e.markHz, 1000 + row.offsetHz, row.tolerance);
    EXPECT_NEAR(e.spaceHz, 500 + row.offsetHz, row.tolerance);
  }
}

TEST(ToneSearch, NoiseAloneIsNotATone) {
  for (uint64_t seed : {1, 2}) {
    ChannelConfig c;
    c.snrDb = 0;
    c.seed = seed;
    c.leadSeconds = 300;  // five minutes: every average has filled
    SCOPED_TRACE(Channel(c).Describe());
    const std::vector<float> noise = Channel(c).Transmit({});
    deep::ToneSearch search;
    for (size_t at = 0; at + 2048 <= noise.size(); at += 2048) {
      search.AddBlock(&noise[at]);
      ASSERT_FALSE(search.Estimate().present) << "block " << at / 2048;
    }
  }
}

TEST(ToneSearch, OneCarrierIsNotTheTwoTones) {
  // A steady carrier near the mark tone, far above the noise, with nothing at the space tone.
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<float> x(2048 * 400);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = noise(random) + 3.0f * std::sin(2.0 * std::numbers::pi * 1012.0 * i / 8000.0);
  }
  EXPECT_FALSE(Search(x).present);
}

TEST(ToneSearch, ACleanRecordingsWhiteLeadIsNeverPairedAtAWrongOffset) {
  // A transmission straight from a sound card: digital silence, then the white lead (the space
  // tone alone, starting inside a block) and the text. In the silence the noise is next to
  // nothing, and the lead's skirt once stood out as a tone: the pair was taken 59 Hz low, and the
  // lead and first character were mixed at it and lost.
  std::vector<float> x(2048 * 64, 0.0f);
  const size_t start = 2048 * 32 + 700;
  for (size_t i = start; i < x.size(); ++i) {
    // 2.8 s of white, then black and white a pixel each.
    const bool mark = i >= start + 22400 && ((i - start - 22400) / 2048) % 2 == 0;
    x[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * (mark ? 1000.0 : 500.0) *
                                             static_cast<double>(i) / 8000.0));
  }
  deep::ToneSearch search;
  bool found = false;
  for (size_t at = 0; at + 2048 <= x.size(); at += 2048) {
    search.AddBlock(&x[at]);
    const deep::ToneEstimate e = search.Estimate();
    if (!e.present) continue;
    found = true;
    ASSERT_NEAR(e.spaceHz, 500.0, 1.0) << "block " << at / 2048;
    ASSERT_NEAR(e.markHz, 1000.0, 1.0) << "block " << at / 2048;
  }
  EXPECT_TRUE(found);
}

TEST(ToneSearch, NoiseFloorPerPixel) {
  // White noise of variance 1: a 2048-sample sum collects 2048 at any frequency.
  std::mt19937 random(9);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<float> x(2048 * 64);
  for (float& v : x) v = noise(random);
  deep::ToneSearch search;
  for (size_t at = 0; at + 2048 <= x.size(); at += 2048) search.AddBlock(&x[at]);
  EXPECT_NEAR(search.MarkNoisePerPixel() / 2048, 1.0, 0.08);
  EXPECT_NEAR(search.SpaceNoisePerPixel() / 2048, 1.0, 0.08);
}

}  // namespace
