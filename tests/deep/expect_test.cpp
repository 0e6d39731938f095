// SPDX-License-Identifier: GPL-3.0-or-later
// Confirmation of an expected message through the test channel: what is confirmed, what is only
// present with a character contradicted, and what noise and other signals never confirm.
#include "core/deep/expect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/channel.h"

namespace {

const std::string kSked = "Q1ABC DE Q9XYZ RST 559 BK";  // 25 characters, 3.4 minutes
const std::string kShort = "Q1ABC DE Q9XYZ";            // 14 characters, 2 minutes
constexpr double kLead = 20;                            // seconds of noise before the message

struct Case {
  const char* name;
  std::string sent;      // what goes on the air ("" for noise alone)
  std::string expected;  // what the search is told to expect
  double snrDb;
  double dopplerHz;
  double offsetHz;
  double clockPpm;
  int copies;
  double carrierDb;  // a steady carrier on the mark tone's hypothesis, dB over the noise; 0 none
  bool confirmed;    // the hit wanted
  bool present;
  int contradictedAt;  // 1-based character wanted as contradicted, 0 none
  const char* reason;  // why the row's SNR and outcome are what they are
};

std::vector<float> Air(const Case& c, uint64_t seed, double leadSeconds = kLead,
                       double tailSeconds = 10) {
  std::vector<int16_t> audio;
  if (!c.sent.empty()) {
    const std::vector<int16_t> one = EncodeText(c.sent);
    const std::vector<int16_t> gap(2048 * 40, 0);
    for (int k = 0; k < c.copies; ++k) {
      audio.insert(audio.end(), one.begin(), one.end());
      audio.insert(audio.end(), gap.begin(), gap.end());
    }
  } else {
    // Noise alone: a silent stretch as long as the short message, at the noise of a -30 dB signal.
    audio.assign(2048 * 500, 0);
    audio[0] = 1;  // the channel scales its noise to the signal's power: a trace of one
  }
  ChannelConfig ch;
  ch.snrDb = c.snrDb;
  ch.dopplerHz = c.dopplerHz;
  ch.offsetHz = c.offsetHz;
  ch.clockPpm = c.clockPpm;
  ch.leadSeconds = leadSeconds;
  ch.tailSeconds = tailSeconds;
  ch.seed = seed;
  // Long inputs (stacked copies of the long message) take the encoder's block path: the other one
  // transforms the whole input at once, up to about 8 minutes.
  std::vector<float> x =
      audio.size() > (1u << 21) ? Channel(ch).Transmit(audio) : Channel(ch).Apply(audio);
  if (c.carrierDb != 0) {
    double noise = 0;
    for (size_t i = 0; i < 8000 * 10; ++i) noise += double(x[i]) * x[i];
    noise = noise / (8000 * 10) * (2500.0 / 4000.0);  // in 2500 Hz
    const double a = std::sqrt(2 * noise * std::pow(10, c.carrierDb / 10));
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] +=
          static_cast<float>(a * std::cos(2 * std::numbers::pi * (1000 + c.offsetHz) * i / 8000));
    }
  }
  return x;
}

class ExpectCases : public ::testing::TestWithParam<Case> {};

TEST_P(ExpectCases, ConfirmsOnlyWhatIsThere) {
  const Case& c = GetParam();
  const uint64_t seed = 11;
  SCOPED_TRACE(std::string(c.name) + ": " + c.reason + " (seed " + std::to_string(seed) + ")");
  const std::vector<float> x = Air(c, seed);
  deep::ExpectConfig config;
  config.copies = c.copies;
  deep::ExpectSearch search({c.expected}, config);
  // Pushed in uneven pieces, as audio comes in.
  for (size_t at = 0; at < x.size(); at += 3001) {
    search.Push(x.data() + at, std::min<size_t>(3001, x.size() - at));
  }
  search.Finish();
  const std::vector<deep::ExpectHit> hits = search.TakeHits();
  const deep::ExpectHit* best = nullptr;
  for (const deep::ExpectHit& h : hits)
    fprintf(stderr, "DBG copies %d z %.2f fpd %.3g start %.2f present %d whole %d\n", h.copies, h.z,
            h.falsePerDay, h.start, h.present, h.whole);
  for (const deep::ExpectHit& h : hits) {
    if (h.copies == c.copies && (!best || h.z > best->z)) best = &h;
  }
  if (!c.present) {
    for (const deep::ExpectHit& h : hits) {
      EXPECT_FALSE(h.confirmed) << "z " << h.z << " at " << h.start << " s";
      EXPECT_FALSE(h.present) << "z " << h.z << " at " << h.start << " s";
    }
    return;
  }
  ASSERT_NE(best, nullptr) << "no hit at all";
  EXPECT_EQ(best->present, c.present) << "z " << best->z << ", " << best->falsePerDay << "/day";
  EXPECT_EQ(best->confirmed, c.confirmed) << "z " << best->z;
  if (c.contradictedAt) {
    ASSERT_FALSE(best->contradicted.empty());
    EXPECT_EQ(best->contradicted.front(), c.contradictedAt);
    EXPECT_EQ(best->readsAs.front(), c.sent[c.contradictedAt - 1]);
  } else {
    EXPECT_TRUE(best->contradicted.empty()) << "first at " << best->contradicted.front();
  }
  // Where and how: the message starts after the lead and the encoder's two silent blocks; the
  // start is found to the quarter pixel (64 ms) and the offset to a fraction of a tone bin. A
  // character of another width shifts what follows it: the hit then lies on the larger part.
  if (c.contradictedAt) return;
  EXPECT_NEAR(best->start, kLead + 0.512, 0.1);
  EXPECT_NEAR(best->offsetHz, c.offsetHz, 1.0);
  if (c.dopplerHz == 0 && c.carrierDb == 0) {
    // From the pixels' energies: about 0.7 dB of deviation at -31 dB, and a little low.
    EXPECT_NEAR(best->snrDb, c.snrDb, c.snrDb < -30 ? 2.5 : 2.0);
  }
}

// Thresholds: 90 % of 25-character messages are confirmed from -31 dB (AWGN and Rayleigh 0.3 Hz)
// up (bench/expect_sweep); the 14-character message needs 2.5 dB more.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExpectCases,
    ::testing::Values(
        Case{"awgn", kSked, kSked, -28.5, 0, 20, 0, 1, 0, true, true, 0,
             "2.5 dB above the 90 % point: z about 20 against 7.5 needed"},
        Case{"awgn_deep", kSked, kSked, -31, 0, -13, 0, 1, 0, true, true, 0,
             "z about 10 with each run of one tone added in amplitude, 7 on pixel energies"},
        Case{"short_awgn", kShort, kShort, -25, 0, -35, 0, 1, 0, true, true, 0,
             "a shorter message needs more SNR: z about 17, offset far out"},
        Case{"rayleigh", kShort, kShort, -23, 0.3, 10, 0, 1, 0, true, true, 0,
             "Rayleigh 0.3 Hz costs about 2 dB; 2 dB of margin on the short message"},
        Case{"clock", kShort, kShort, -25, 0, 5, 500, 1, 0, true, true, 0,
             "+500 ppm is covered by the clock hypotheses"},
        Case{"lower_case", kShort, "q1abc de q9xyz", -25, 0, 0, 0, 1, 0, true, true, 0,
             "the text expected is upper-cased as the transmitter sends it"},
        Case{"changed_call", "Q1ABC DE Q9XYX", kShort, -20, 0, 7, 0, 1, 0, false, true, 14,
             "readable: Z changed to X is contradicted at character 14, never confirmed"},
        Case{"changed_first", "Q2ABC DE Q9XYZ", kShort, -20, 0, -7, 0, 1, 0, false, true, 2,
             "readable: 1 changed to 2 is contradicted at character 2"},
        Case{"other_text", "CQ CQ DE Q7KLM", kShort, -18, 0, 0, 0, 1, 0, false, false, 0,
             "another Hell text, strong: never confirmed"},
        Case{"noise", "", kShort, -30, 0, 0, 0, 1, 0, false, false, 0,
             "noise alone: nothing present"},
        Case{"carrier", "", kShort, -30, 0, 0, 0, 1, 20, false, false, 0,
             "a steady carrier 20 dB up on the mark tone cancels in the template"},
        Case{"stacked", kShort, kShort, -29, 0, 15, 0, 4, 0, true, true, 0,
             "4 copies add 3 dB of z: 1.5 dB above their 90 % point"},
        Case{"stacked_deep", kSked, kSked, -35, 0, 9, 0, 4, 0, true, true, 0,
             "4 copies at their 90 % point: z about 10, each copy's runs added in amplitude"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Another station's text with the expected calls in it, near where reading fails: the template
// fits much of it, and no single character is read surely enough to contradict. It must be seen
// as only part of the message: characters that favour other glyphs, or an end that is likelier
// silent than sent.
TEST(ExpectPartial, TextsSharingTheCallsAreNeverConfirmed) {
  struct Other {
    const char* text;
    const char* shares;
  };
  const Other others[] = {
      {"CQ CQ DE Q9XYZ Q9XYZ PSE K", "'DE Q9XYZ' in place, the rest of it different"},
      {"Q1ABC Q1ABC DE Q9XYZ PSE K", "the first 15 characters, then it ends"},
  };
  int tries = 0, present = 0;
  for (const Other& o : others) {
    for (double snr : {-26.0, -27.0, -28.0}) {
      for (uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(std::string(o.text) + " (" + o.shares + ") at " + std::to_string(snr) +
                     " dB, seed " + std::to_string(seed));
        Case c{"", o.text, kSked, snr, 0, seed % 2 ? 12.0 : -8.0, 0, 1, 0, false, false, 0, ""};
        deep::ExpectSearch search({kSked});
        const std::vector<float> x = Air(c, seed);
        search.Push(x.data(), x.size());
        search.Finish();
        for (const deep::ExpectHit& h : search.TakeHits()) {
          EXPECT_FALSE(h.confirmed) << "z " << h.z << " at " << h.start << " s";
          present += h.present;
        }
        ++tries;
      }
    }
  }
  EXPECT_EQ(present, 0) << "of " << tries;
}

// The same far under the reading limit, four copies stacked: the stacked hit's quarters and ends
// are judged on each copy's runs. Tries where a quarter carried between 1 / 5 and 2 / 7 of the
// whole's z. The hit lies on the second call, 42 s into each copy, and runs on past the text's
// end: 30 s of tail hold the last copy's.
TEST(ExpectPartial, StackedCopiesOfATextSharingTheCallsAreNeverConfirmed) {
  int present = 0;
  for (uint64_t seed : {4, 9, 14}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Case c{"",    "Q1ABC Q1ABC DE Q9XYZ PSE K",
           kSked, -34,
           0,     seed % 2 ? -12.0 : 20.0,
           0,     4,
           0,     false,
           false, 0,
           ""};
    deep::ExpectConfig config;
    config.copies = 4;
    deep::ExpectSearch search({kSked}, config);
    const std::vector<float> x = Air(c, seed, 30, 30);
    search.Push(x.data(), x.size());
    search.Finish();
    for (const deep::ExpectHit& h : search.TakeHits()) {
      EXPECT_FALSE(h.confirmed) << "z " << h.z << " at " << h.start << " s";
      present += h.present;
    }
  }
  EXPECT_EQ(present, 0) << "of 3";
}

TEST(ExpectTemplate, IsTheTransmittersPixels) {
  const deep::ExpectTemplate t = deep::MakeExpectTemplate("  ab 1 ");
  EXPECT_EQ(t.text, "AB 1");
  ASSERT_EQ(t.charStart.size(), 4u);
  EXPECT_EQ(t.charStart[0], 0);
  // Each character is six pixels a column, the spacer first: what the encoder sends.
  int total = 0;
  for (int n : t.charPixels) {
    EXPECT_EQ(n % 6, 0);
    total += n;
  }
  EXPECT_EQ(total, static_cast<int>(t.pixels.size()));
}

TEST(ExpectTail, FallsLikeTheNormalNearTheMiddleAndSlowerFarOut) {
  const deep::ExpectTemplate t = deep::MakeExpectTemplate(kSked);
  // Near the middle the weighted sum of hundreds of pixels is close to normal.
  EXPECT_NEAR(deep::NoiseTail(t, 2.0), 0.5 * std::erfc(2.0 / std::numbers::sqrt2), 0.002);
  // Far out the difference of exponentials gives a heavier tail than the normal's.
  EXPECT_GT(deep::NoiseTail(t, 7.0), 0.5 * std::erfc(7.0 / std::numbers::sqrt2));
  // And the rate used is wider still, as measured on noise.
  EXPECT_GT(deep::NoiseHitTail(t, 7.0), deep::NoiseTail(t, 7.0));
}

}  // namespace
