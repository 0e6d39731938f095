// SPDX-License-Identifier: GPL-3.0-or-later
// Stacking: the repeat period of a repeated message is found and its copies' sum read, four
// copies reading at 4 dB less SNR what one copy reads and found at -30 dB as when told; a message
// that does not repeat, noise and carriers are not stacked.
#include "core/deep/stacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "tests/deep/receive_support.h"

namespace {

const std::string kBeacon = "CQ DE Q1ABC Q1ABC K";  // 19 characters, 82 columns

// The best match of a stacked read against any rotation of the repeated message.
double RotatedAccuracy(const std::string& message, const std::string& read) {
  const std::string cycle = message + " ";
  double best = 0;
  for (size_t r = 0; r < cycle.size(); ++r) {
    std::string rotated = cycle.substr(r) + cycle.substr(0, r);
    const size_t a = rotated.find_first_not_of(' '), b = rotated.find_last_not_of(' ');
    best = std::max(best, CharacterAccuracy(rotated.substr(a, b - a + 1), read));
  }
  return best;
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" _"), b = s.find_last_not_of(" _");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string Repeated(const std::string& message, int copies) {
  std::string text = message;
  for (int i = 1; i < copies; ++i) text += " " + message;
  return text;
}

TEST(Stacker, FindsThePeriodOfACleanRepeat) {
  ChannelConfig c;
  c.snrDb = -10;
  c.seed = 61;
  const Reception r = SendAndReceive(Repeated(kBeacon, 3), c);
  const deep::StackResult auto3 = deep::StackRepeats(r.pixels);
  ASSERT_TRUE(auto3.found);
  EXPECT_EQ(auto3.period, 83 * 6) << "82 columns and the space between copies";
  EXPECT_EQ(auto3.copies, 3);
  EXPECT_EQ(Trimmed(deep::Text(auto3.chars, 0.4)), kBeacon);
  // Told the number of copies, the same.
  const deep::StackResult told = deep::StackRepeats(r.pixels, 3);
  EXPECT_EQ(told.period, auto3.period);
}

TEST(Stacker, AMessageThatDoesNotRepeatIsNotStacked) {
  // Both hold words repeated inside them ("THE", the call thrice), which correlate at their
  // distance, but the message as a whole does not repeat.
  for (const char* text : {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890",
                           "CQ CQ CQ DE Q1ABC Q1ABC Q1ABC PSE K"}) {
    ChannelConfig c;
    c.snrDb = -12;
    c.seed = 62;
    const Reception r = SendAndReceive(text, c);
    const deep::StackResult s = deep::StackRepeats(r.pixels);
    EXPECT_FALSE(s.found) << text << ": period " << s.period << " strength " << s.strength;
  }
}

TEST(Stacker, FourCopiesReadAtFourDbLess) {
  // One copy at -23 dB and four copies stacked at -27 dB, over the same seeds: the stack must
  // read at least as much, less a margin of two characters in nineteen for the few seeds. The
  // model of the mode gives about 3.5 dB for four copies in white noise, so 4 dB is near the
  // limit and the margin is needed; a stack that lost alignment would read far less.
  double single = 0, stacked = 0;
  const std::vector<uint64_t> seeds = {71, 72, 73};
  for (uint64_t seed : seeds) {
    ChannelConfig c;
    c.offsetHz = -9;
    c.clockPpm = 150;
    c.seed = seed;
    c.snrDb = -23;
    SCOPED_TRACE(Channel(c).Describe());
    const Reception one = SendAndReceive(kBeacon, c);
    single += CharacterAccuracy(kBeacon, one.text);
    c.snrDb = -27;
    const Reception four = SendAndReceive(Repeated(kBeacon, 4), c);
    const deep::StackResult s = deep::StackRepeats(four.pixels, 4);
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.copies, 4);
    const std::string read = Trimmed(deep::Text(s.chars, 0.4));
    SCOPED_TRACE("one copy: " + one.text + "  stacked: " + read);
    stacked += RotatedAccuracy(kBeacon, read);
  }
  single /= seeds.size();
  stacked /= seeds.size();
  EXPECT_GE(stacked, single - 2.0 / kBeacon.size())
      << "single " << single << " stacked " << stacked;
}

TEST(Stacker, SlotsAMinuteApartAreEachReadAndStacked) {
  // A beacon's slots: each copy its own transmission after a silence, starting at a pixel and
  // column phase of its own (the slots fall on whole seconds, not whole pixels). Each copy reads
  // alone, and the two stack although the stretch ends with the second copy, well short of two
  // periods. The rows: where the second copy falls after the first, within a pixel.
  const std::string message = "Q1ABC";  // 45 s, then 15 s of silence
  for (double slip : {0.0, 0.1, 0.128, 0.2}) {
    SCOPED_TRACE("slip " + std::to_string(slip));
    const std::vector<int16_t> copy = EncodeText(message);
    std::vector<int16_t> audio(static_cast<size_t>(10 * 8000), 0);
    audio.insert(audio.end(), copy.begin(), copy.end());
    audio.resize(static_cast<size_t>((10 + 60 + slip) * 8000), 0);
    audio.insert(audio.end(), copy.begin(), copy.end());
    audio.resize(audio.size() + 20 * 8000, 0);
    ChannelConfig c;
    c.snrDb = -12;
    c.seed = 81;
    const Reception r = Receive(Channel(c).Apply(audio));
    EXPECT_EQ(r.text, message + "|" + message);
    const deep::StackResult s = deep::StackRepeats(r.pixels, 2);
    ASSERT_TRUE(s.found);
    EXPECT_NEAR(s.period * 0.256, 60 + slip, 0.5);
    EXPECT_EQ(Trimmed(deep::Text(s.chars, 0.4)), message);
  }
}

TEST(Stacker, FindsFourCopiesAtMinus30DbAsWhenTold) {
  // Where four copies told read about half the message (a quarter shown above the display
  // threshold), the period found by itself is the one told and reads the same.
  for (uint64_t seed : {1001, 1002}) {
    ChannelConfig c;
    c.snrDb = -30;
    c.seed = seed;
    SCOPED_TRACE(Channel(c).Describe());
    const Reception r = SendAndReceive(Repeated(kMessage, 4), c);
    const deep::StackResult told = deep::StackRepeats(r.pixels, 4);
    const deep::StackResult found = deep::StackRepeats(r.pixels);
    ASSERT_TRUE(told.found);
    ASSERT_TRUE(found.found) << "strength " << found.strength;
    EXPECT_EQ(found.period, told.period);
    EXPECT_EQ(deep::Text(found.chars, 0.6), deep::Text(told.chars, 0.6));
    // The best guesses: about half (0.48 and 0.5 with these seeds).
    EXPECT_GE(RotatedAccuracy(kMessage, Trimmed(deep::Text(found.chars, 0.0))), 0.4)
        << deep::Text(found.chars, 0.0);
  }
}

TEST(Stacker, NoiseAndCarriersAreNotStacked) {
  // Ten minutes of noise alone, and with a steady carrier 3 Hz off the mark tone (6 and -10 dB
  // against the noise in 2500 Hz, on for the middle six minutes): nothing repeats. The strengths
  // are printed: the carrier at -10 dB reaches 7.6 at some lag, and only the copies' agreement
  // turns it down.
  for (double carrierDb : {-200.0, 6.0, -10.0}) {
    std::vector<float> audio(600 * 8000);
    std::mt19937_64 random(91);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    const double amplitude =
        1000.0 * std::sqrt(2.0 * std::pow(10.0, carrierDb / 10.0) * 2500 / 4000);
    for (size_t i = 0; i < audio.size(); ++i) {
      audio[i] = noise(random);
      if (i >= 120 * 8000 && i < 480 * 8000)
        audio[i] +=
            static_cast<float>(amplitude * std::sin(2 * 3.14159265358979 * 1003.0 * i / 8000));
    }
    for (float& v : audio) v /= 32768.0f;
    const Reception r = Receive(audio);
    const deep::StackResult s = deep::StackRepeats(r.pixels);
    const auto present = std::count_if(r.pixels.begin(), r.pixels.end(),
                                       [](const deep::StackPixel& p) { return p.present; });
    std::printf("carrier %.0f dB: %ld of %zu pixels present, strength %.1f\n", carrierDb,
                static_cast<long>(present), r.pixels.size(), s.strength);
    EXPECT_FALSE(s.found) << "carrier " << carrierDb << " dB: period " << s.period << " strength "
                          << s.strength;
  }
}

TEST(Stacker, RandomRatiosNeverStandOut) {
  // Every pixel present and pure chance: no lag's strength reaches what a found period needs, over
  // a range of lengths (longer stretches try more lags).
  for (int minutes : {5, 20, 60}) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      std::mt19937 random(seed);
      std::normal_distribution<float> llr(0.0f, 1.5f);
      std::vector<deep::StackPixel> pixels;
      for (int i = 0; i < minutes * 60 * 4; ++i) pixels.push_back({i, llr(random), true});
      const deep::StackResult s = deep::StackRepeats(pixels);
      EXPECT_FALSE(s.found) << minutes << " min, seed " << seed << ": period " << s.period;
      const std::vector<double> scores = deep::RepeatScores(pixels, 60, minutes * 60 * 2);
      EXPECT_LT(*std::max_element(scores.begin(), scores.end()), 5.0)
          << minutes << " min, seed " << seed;
    }
  }
}

TEST(Stacker, RepeatScoresPeakAtThePeriod) {
  // Synthetic ratios: a random pattern of 60 pixels repeated five times.
  std::vector<deep::StackPixel> pixels;
  uint32_t state = 1;
  std::vector<float> pattern(60);
  for (float& v : pattern) {
    state = state * 1664525u + 1013904223u;
    v = (state >> 31) ? 2.0f : -2.0f;
  }
  for (int i = 0; i < 300; ++i) pixels.push_back({i, pattern[i % 60], true});
  const std::vector<double> scores = deep::RepeatScores(pixels, 30, 100);
  const size_t best = std::max_element(scores.begin(), scores.end()) - scores.begin();
  EXPECT_EQ(best + 30, 60u);
}

}  // namespace
