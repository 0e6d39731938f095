// SPDX-License-Identifier: GPL-3.0-or-later
// How soon live text shows: a message through the test channel into a live receiver, and for
// each character sent, how long after its end it first showed, provisional or final.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/deep/constants.h"
#include "tests/deep/receive_support.h"

namespace {

constexpr double kRate = 8000;
constexpr size_t kBlock = 2048;
constexpr int kProvisionalBlocks = 16;  // a provisional reading every 4.1 s of input, as live

struct Shown {
  char c;
  double time;   // the character's start in the input, s
  double shown;  // input time when it was shown, s
};

struct LiveRun {
  std::vector<deep::ReadChar> final;        // as the live receiver decided them, in order
  std::vector<Shown> seen;                  // every character shown, provisional or final
  std::vector<double> finalAt;              // input time each final character was decided, s
  std::vector<deep::ReadChar> provisional;  // every provisional character with signal
  size_t provisionalPasses = 0;
};

// Audio through a live receiver block by block, a provisional reading every kProvisionalBlocks
// when `provisional`; everything the receiver showed, and when.
LiveRun RunLive(const std::vector<float>& audio, bool provisional) {
  deep::Receiver receiver(deep::ReceiverConfig::Live());
  LiveRun run;
  size_t blocks = 0;
  auto take = [&](double now) {
    for (const deep::ReadChar& c : receiver.TakeChars()) {
      run.final.push_back(c);
      run.finalAt.push_back(now);
      run.seen.push_back({c.c, c.time, now});
    }
  };
  for (size_t at = 0; at < audio.size(); at += kBlock) {
    const size_t n = std::min(kBlock, audio.size() - at);
    receiver.Push(audio.data() + at, n);
    const double now = static_cast<double>(at + n) / kRate;
    take(now);
    if (provisional && ++blocks % kProvisionalBlocks == 0) {
      ++run.provisionalPasses;
      for (const deep::ReadChar& c : receiver.Provisional()) {
        if (!c.present) continue;
        run.seen.push_back({c.c, c.time, now});
        run.provisional.push_back(c);
      }
    }
  }
  receiver.Finish();
  take(static_cast<double>(audio.size()) / kRate);
  return run;
}

// Start and end of each character of `text` in the channel's output, s.
std::vector<std::pair<double, double>> CharacterTimes(const std::string& text, double lead) {
  std::vector<std::pair<double, double>> times;
  double start = lead + EncodeText("").size() / kRate;
  for (size_t i = 1; i <= text.size(); ++i) {
    const double end = lead + EncodeText(text.substr(0, i)).size() / kRate;
    times.push_back({start, end});
    start = end;
  }
  return times;
}

struct Row {
  const char* name;
  double snrDb, offsetHz, clockPpm;
  std::vector<uint64_t> seeds;
  int leastRead;         // letters and digits (of 20) the final reading gets right
  double latestSeconds;  // every character read right shows within this of its end
  double agreement;      // least share of sure provisional characters the final reading keeps
  const char* why;
};

class Latency : public ::testing::TestWithParam<Row> {};

TEST_P(Latency, EachCharacterShowsSoonAfterItsEnd) {
  const Row& row = GetParam();
  SCOPED_TRACE(row.why);
  for (uint64_t seed : row.seeds) {
    ChannelConfig c;
    c.snrDb = row.snrDb;
    c.offsetHz = row.offsetHz;
    c.clockPpm = row.clockPpm;
    c.leadSeconds = 30;
    c.tailSeconds = 150;  // the final reading needs its look-ahead
    c.seed = seed;
    SCOPED_TRACE(Channel(c).Describe());
    const std::vector<float> audio = Channel(c).Transmit(EncodeText(kMessage));
    const LiveRun with = RunLive(audio, true);
    const LiveRun without = RunLive(audio, false);

    // The final reading is today's, character for character.
    ASSERT_EQ(with.final.size(), without.final.size());
    for (size_t i = 0; i < with.final.size(); ++i) {
      EXPECT_EQ(with.final[i].c, without.final[i].c) << i;
      EXPECT_EQ(with.final[i].confidence, without.final[i].confidence) << i;
    }

    // Each letter and digit sent is found at its place (within two pixels) among the
    // characters shown; the first time it was, less its end, is its latency.
    const auto times = CharacterTimes(kMessage, c.leadSeconds);
    constexpr double kSlack = 2 * deep::kPixelSeconds;
    double worst = 0, worstFinal = 0, sum = 0, sumFinal = 0;
    int counted = 0;
    std::string late;
    for (size_t i = 0; i < kMessage.size(); ++i) {
      if (kMessage[i] == ' ') continue;
      const auto [start, end] = times[i];
      auto here = [&](char ch, double t) {
        return ch == kMessage[i] && t > start - kSlack && t < start + kSlack;
      };
      double finalShown = -1;
      for (size_t k = 0; k < with.final.size(); ++k) {
        if (here(with.final[k].c, with.final[k].time)) finalShown = with.finalAt[k];
      }
      if (finalShown < 0) continue;  // read wrong in the end: no latency to speak of
      double first = finalShown;
      for (const Shown& s : with.seen) {
        if (here(s.c, s.time)) first = std::min(first, s.shown);
      }
      worst = std::max(worst, first - end);
      worstFinal = std::max(worstFinal, finalShown - end);
      sum += first - end;
      sumFinal += finalShown - end;
      ++counted;
      if (first - end > row.latestSeconds) {
        char note[64];
        std::snprintf(note, sizeof note, " %c@%.0fs:+%.1fs", kMessage[i], end, first - end);
        late += note;
      }
    }
    // How often a provisional character shown with confidence is the one finally read there:
    // the grey text is a fair guess, not noise.
    int sure = 0, agreed = 0;
    for (const deep::ReadChar& p : with.provisional) {
      if (p.c == ' ' || p.confidence < 0.4) continue;
      ++sure;
      for (const deep::ReadChar& f : with.final) {
        if (f.c == p.c && std::abs(f.time - p.time) < kSlack) {
          ++agreed;
          break;
        }
      }
    }
    const double agreement = sure > 0 ? static_cast<double>(agreed) / sure : 0;
    std::printf(
        "%s seed %llu: %d characters read, shown after %.1f s (worst %.1f s), final "
        "after %.1f s (worst %.1f s), %zu provisional passes, %.3f of the sure "
        "provisional characters final\n",
        row.name, static_cast<unsigned long long>(seed), counted, sum / counted, worst,
        sumFinal / counted, worstFinal, with.provisionalPasses, agreement);
    EXPECT_GE(agreement, row.agreement);
    EXPECT_GE(counted, row.leastRead) << "characters read right in the end";
    EXPECT_LE(worst, row.latestSeconds) << "late:" << late;
  }
}

TEST(Latency, NoiseAloneShowsNothingProvisional) {
  // Two minutes of noise: no provisional character with signal, as no final one.
  ChannelConfig c;
  c.snrDb = -20;
  c.leadSeconds = 120;
  c.seed = 2401;
  SCOPED_TRACE(Channel(c).Describe());
  const LiveRun run = RunLive(Channel(c).Transmit(EncodeText("")), true);
  EXPECT_TRUE(run.provisional.empty()) << run.provisional.size() << " shown";
}

// clang-format off
const Row kRows[] = {
  // name, SNR dB, offset Hz, clock ppm, seeds, least read, latest s, agreement, why
  {"Strong", -10, 7, 80, {2101, 2102}, 18, 30, 0.85,
   "a strong signal: the tones and clock are known at once, each character shows seconds on"},
  {"Weak", -20, -13, -120, {2201, 2202}, 18, 30, 0.85,
   "-20 dB, 6 dB above where half is read: the provisional reading is mostly right already"},
  {"Weaker", -24, 9, 60, {2301, 2302}, 12, 30, 0.8,
   "-24 dB, 2 dB above where half is read: fewer characters, those read right still show early"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Receiver, Latency, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
