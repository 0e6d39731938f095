// SPDX-License-Identifier: GPL-3.0-or-later
// The deep receiver end to end through the test channel: how much of a message it reads in noise,
// offset, clock error and fading, that noise alone prints nothing, and that its readouts and its
// output do not depend on how the samples arrive.
#include "core/deep/receiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/deep/receive_support.h"

namespace {

struct Row {
  const char* name;
  double snrDb, offsetHz, clockPpm, dopplerHz;
  double driftHzPerMinute;
  std::vector<uint64_t> seeds;
  double least;  // share of characters each seed must read right
  const char* why;
};

class Reading : public ::testing::TestWithParam<Row> {};

TEST_P(Reading, ReadsEnoughOfTheMessage) {
  const Row& row = GetParam();
  SCOPED_TRACE(row.why);
  for (uint64_t seed : row.seeds) {
    ChannelConfig c;
    c.snrDb = row.snrDb;
    c.offsetHz = row.offsetHz;
    c.clockPpm = row.clockPpm;
    c.dopplerHz = row.dopplerHz;
    c.driftHzPerMinute = row.driftHzPerMinute;
    c.seed = seed;
    SCOPED_TRACE(Channel(c).Describe());
    const Reception r = SendAndReceive(kMessage, c);
    SCOPED_TRACE("read: " + r.text);
    EXPECT_GE(CharacterAccuracy(kMessage, r.text), row.least);
  }
}

// Thresholds sit below what the receiver measured on these seeds (deep_sweep over more seeds
// gives the averages quoted), so they catch a real loss without failing on one unlucky character.
// clang-format off
const Row kRows[] = {
  // name, SNR dB, offset Hz, clock ppm, Doppler Hz, drift Hz/min, seeds, least share, why
  {"Clean", 200, 0, 0, 0, 0, {1}, 1.0,
   "a clean signal is read completely"},
  {"OffsetAndClock", 200, 47, -280, 0, 0, {1}, 1.0,
   "tones 47 Hz off and a clock 280 ppm slow are found and followed without noise"},
  {"Awgn20", -20, 15, 100, 0, 0, {1001, 1002, 1003}, 0.9,
   "-20 dB with a 15 Hz offset and 100 ppm: 6 dB above where half is read, so nearly all"},
  {"Awgn24", -24, -12, -150, 0, 0, {1101, 1102}, 0.7,
   "-24 dB reads about 87 % on average; below 70 % would mean a dB or more lost"},
  {"Fading10", -10, 5, 50, 0.3, 0, {1201, 1202}, 0.8,
   "0.3 Hz Rayleigh fading at -10 dB: only characters in the deepest fades may go"},
  {"Fading18", -18, -8, 0, 0.3, 0, {1301, 1302}, 0.6,
   "0.3 Hz fading at -18 dB reads about 90 %; a fade can take whole characters"},
  {"FastFading", -14, 0, 0, 1.0, 0, {1401}, 0.7,
   "1 Hz fading changes within a character; the per-pixel level still follows it"},
  {"Drift", -20, -10, 60, 0, 2.0, {1501}, 0.85,
   "tones drifting 2 Hz a minute (7 Hz over the message), as a cold transmitter does"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, Reading, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Receiver, NoiseAlonePrintsNothing) {
  // Five minutes of noise, twice: the tones are never found, so no line may appear.
  for (uint64_t seed : {11, 12}) {
    ChannelConfig c;
    c.snrDb = 0;  // the noise level of a 0 dB signal, with no signal sent
    c.seed = seed;
    c.leadSeconds = 300;
    SCOPED_TRACE(Channel(c).Describe());
    const Reception r = Receive(Channel(c).Transmit({}));
    EXPECT_EQ(r.text, "");
    EXPECT_FALSE(r.readouts.present);
  }
}

TEST(Receiver, ReadoutsFollowTheChannel) {
  ChannelConfig c;
  c.snrDb = -15;
  c.offsetHz = 23;
  c.clockPpm = 150;
  c.seed = 21;
  SCOPED_TRACE(Channel(c).Describe());
  const Reception r = SendAndReceive(kMessage, c);
  // The tone search interpolates 1.95 Hz bins of a long average: a few tenths of a hertz.
  EXPECT_NEAR(r.readouts.markOffsetHz, 23 + 1000 * 150e-6, 0.3);
  EXPECT_NEAR(r.readouts.spaceOffsetHz, 23 + 500 * 150e-6, 0.3);
  // Signal energy over the noise floor averaged over hundreds of pixels: within 1 dB.
  EXPECT_NEAR(r.readouts.snrDb, -15, 1.0);
  // Three and a half minutes at -15 dB fix the clock to some tens of ppm; the receiver's own
  // error estimate must cover the truth.
  EXPECT_NEAR(r.readouts.clockPpm, 150, std::max(60.0, 3 * r.readouts.clockDeviationPpm));
  EXPECT_LT(r.readouts.fadingDepth, 0.25) << "a steady signal reads as steady";
  EXPECT_EQ(r.readouts.fadingHz, 0.0);
}

TEST(Receiver, ReadoutsSeeFading) {
  ChannelConfig c;
  c.snrDb = -8;
  c.dopplerHz = 0.5;
  c.seed = 31;
  SCOPED_TRACE(Channel(c).Describe());
  const Reception r = SendAndReceive(kMessage + " " + kMessage, c);
  // Rayleigh fading: the power's variance equals its mean squared; the Doppler spread is
  // estimated from how fast the power decorrelates, within a factor of two in seven minutes.
  EXPECT_GT(r.readouts.fadingDepth, 0.5);
  EXPECT_GT(r.readouts.fadingHz, 0.25);
  EXPECT_LT(r.readouts.fadingHz, 1.0);
  EXPECT_NEAR(r.readouts.snrDb, -8, 1.5);
}

TEST(Receiver, PiecesOfAnySizeGiveTheSameResult) {
  ChannelConfig c;
  c.snrDb = -22;
  c.offsetHz = 7;
  c.seed = 41;
  c.leadSeconds = 20;
  const std::vector<float> audio = Channel(c).Transmit(EncodeText("TEST DE Q1ABC"));
  const Reception whole = Receive(audio, deep::ReceiverConfig::File(), audio.size());
  const Reception small = Receive(audio, deep::ReceiverConfig::File(), 1);
  const Reception odd = Receive(audio, deep::ReceiverConfig::File(), 3001);
  EXPECT_EQ(small.text, whole.text);
  EXPECT_EQ(odd.text, whole.text);
  ASSERT_EQ(odd.pixels.size(), whole.pixels.size());
  for (size_t i = 0; i < whole.pixels.size(); ++i)
    ASSERT_EQ(odd.pixels[i].llr, whole.pixels[i].llr) << i;
}

TEST(Receiver, ACleanRecordingReadsWholeFromItsFirstPixel) {
  // Straight from a sound card: digital silence, then two copies a minute apart, each starting
  // anywhere within a block. Without noise the tones' own splatter was all the noise regions
  // held: a copy's start once made a one-block estimate 59 Hz off that the mixer kept, and the
  // tones' different splatter made whole columns read as no signal; the first character went.
  const std::vector<int16_t> sent = EncodeText("TEST");
  for (size_t shift : {0u, 700u, 1333u, 1900u}) {
    SCOPED_TRACE("the copies " + std::to_string(shift) + " samples into a block");
    std::vector<float> audio(8 * 8000 + shift, 0.0f);
    for (int copy = 0; copy < 2; ++copy) {
      audio.resize(8 * 8000 + shift + copy * 60 * 8000, 0.0f);
      for (int16_t v : sent) audio.push_back(v * 0.5f / 32768.0f);
    }
    audio.resize(audio.size() + 10 * 8000, 0.0f);
    const Reception r = Receive(audio);
    EXPECT_EQ(r.text, "TEST|TEST");
    const deep::StackResult s = deep::StackRepeats(r.pixels, 2);
    std::string stacked = deep::Text(s.chars, 0.6);
    while (!stacked.empty() && (stacked.back() == ' ' || stacked.back() == '_')) stacked.pop_back();
    EXPECT_EQ(stacked, "TEST");
  }
}

TEST(Receiver, LiveSettingsReadAsTheSignalGoes) {
  // Live use decides pixels 20 s after their samples: the text must come out while the input
  // still runs, and read nearly as well at -20 dB.
  ChannelConfig c;
  c.snrDb = -20;
  c.offsetHz = -11;
  c.clockPpm = 120;
  c.seed = 51;
  c.leadSeconds = 30;
  SCOPED_TRACE(Channel(c).Describe());
  const std::vector<float> audio = Channel(c).Transmit(EncodeText(kMessage));
  deep::Receiver receiver(deep::ReceiverConfig::Live());
  std::string text;
  size_t charsBeforeEnd = 0;
  for (size_t at = 0; at < audio.size(); at += 2048) {
    receiver.Push(audio.data() + at, std::min<size_t>(2048, audio.size() - at));
    charsBeforeEnd += receiver.TakeChars().size();
  }
  receiver.Finish();
  for (const deep::TextLine& line : receiver.TakeLines()) text += line.text;
  EXPECT_GE(charsBeforeEnd, 10u) << "characters arrive before the input ends";
  EXPECT_GE(CharacterAccuracy(kMessage, text), 0.85) << text;
}

TEST(Receiver, ColumnsStayStraightForTwentyMinutes) {
  // A clock 300 ppm slow stretches 20 minutes by 1.4 pixels: without the fitted clock the
  // columns would slip and the text break up. The whole stretch must read as sent.
  std::string text;
  while (text.size() < 160) text += "CQ CQ DE Q1ABC Q1ABC PSE K ";
  text.pop_back();
  ChannelConfig c;
  c.snrDb = -16;
  c.offsetHz = 31;
  c.clockPpm = -300;
  c.seed = 61;
  SCOPED_TRACE(Channel(c).Describe());
  const Reception r = SendAndReceive(text, c);
  std::string joined;
  for (const deep::TextLine& line : r.lines) joined += (joined.empty() ? "" : " ") + line.text;
  EXPECT_GE(CharacterAccuracy(text, joined), 0.97) << joined;
  EXPECT_EQ(r.lines.size(), 3u) << "wrapped at 72 characters, no break in the middle";
  EXPECT_NEAR(r.readouts.clockPpm, -300, 30);
}

}  // namespace
