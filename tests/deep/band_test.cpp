// SPDX-License-Identifier: GPL-3.0-or-later
// The deep receiver on a real band through the test channel: carriers near the tones, impulse
// noise, a second transmission after the first, Morse identifications, a weak call after a strong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "core/deep/receiver.h"
#include "tests/deep/receive_support.h"

namespace {

// Sanitizer builds run the same rows on less audio: minutes of noise take them too long.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Rows whose goal is not reached yet carry today's figure (today >= 0): they must not fall below
// it, and say how far the goal is. Rows with today < 0 must reach the goal.
void ExpectShare(double got, double goal, double today, const std::string& read) {
  if (today < 0) {
    EXPECT_GE(got, goal);
    return;
  }
  EXPECT_GE(got, today) << "fell below today's figure";
  if (got < goal)
    std::printf("  goal %.2f not reached yet: %.2f, read %s\n", goal, got, read.c_str());
}

// Characters other than spaces in every line: on a band without Hell, all of them are false.
size_t Printed(const Reception& r) {
  size_t n = 0;
  for (const deep::TextLine& l : r.lines)
    n += l.text.size() - std::count(l.text.begin(), l.text.end(), ' ');
  return n;
}

// --- A steady tone or impulse noise over a message ------------------------------------------

struct Interference {
  const char* name;
  double snrDb;
  std::vector<ChannelCarrier> carriers;
  double clicksPerSecond;
  uint64_t seed;
  double least;  // share of the message each seed must read
  double today;  // what it reads while the goal is not reached; < 0 once it is
  const char* why;
};

void PrintTo(const Interference& row, std::ostream* out) {
  *out << row.name;
}

class ThroughInterference : public ::testing::TestWithParam<Interference> {};

TEST_P(ThroughInterference, ReadsTheMessage) {
  const Interference& row = GetParam();
  SCOPED_TRACE(row.why);
  ChannelConfig c;
  c.snrDb = row.snrDb;
  c.offsetHz = 0;
  c.carriers = row.carriers;
  c.clicksPerSecond = row.clicksPerSecond;
  c.seed = row.seed;
  SCOPED_TRACE(Channel(c).Describe());
  const Reception r = SendAndReceive(kMessage, c);
  SCOPED_TRACE("read: " + r.text);
  ExpectShare(CharacterAccuracy(kMessage, r.text), row.least, row.today, r.text);
}

// clang-format off
const Interference kInterference[] = {
  // name, SNR dB, carriers {Hz, dB over the signal}, clicks/s, seed, least, today, why
  {"CarrierOnMark", -15, {{1000, 6}}, 0, 2001, 0.95, -1,
   "a carrier on the mark 6 dB over a -15 dB signal: notched, the signal reads as without it"},
  {"CarrierBelowMark", -18, {{997, 20}}, 0, 2002, 0.8, -1,
   "a +20 dB carrier 3 Hz below the mark of a -18 dB signal: the notch takes a little of the mark"},
  {"CarrierAboveMark", -18, {{1003, 20}}, 0, 2003, 0.8, -1,
   "the same 3 Hz above"},
  {"CarrierNearMark", -15, {{1008, 20}}, 0, 2004, 0.95, -1,
   "+20 dB 8 Hz from the mark: well outside a pixel's 4 Hz, nothing of the mark is lost"},
  {"CarrierOnSpace", -18, {{502, 20}}, 0, 2005, 0.8, -1,
   "the space tone has its carriers too"},
  {"Clicks", -20, {}, 5, 2006, 0.85, -1,
   "2 ms clicks 30 dB over the noise, 5 a second: blanked, about 1 % of the samples go"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, ThroughInterference, ::testing::ValuesIn(kInterference),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Two transmissions one after the other ----------------------------------------------------

struct Pair {
  const char* name;
  std::string first, second;
  double firstSnrDb;
  double secondDb;    // the second's power over the first's
  double gapSeconds;  // silence between them
  double secondHz;    // the second's tuning against the first's
  uint64_t seed;
  double least;  // share of both, read in order, that must be right
  double today;  // what it reads while the goal is not reached; < 0 once it is
  const char* why;
};

void PrintTo(const Pair& row, std::ostream* out) {
  *out << row.name;
}

// Lines joined by spaces, runs of spaces as one: how far apart two transmissions were printed
// is the line assembler's business, not the reading's.
std::string Words(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const char c = ch == '|' ? ' ' : ch;
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class TwoTransmissions : public ::testing::TestWithParam<Pair> {};

TEST_P(TwoTransmissions, EachReadsAsAlone) {
  const Pair& row = GetParam();
  SCOPED_TRACE(row.why);
  ChannelConfig c;
  c.snrDb = row.firstSnrDb;
  c.seed = row.seed;
  c.leadSeconds = 30;
  const std::vector<int16_t> first = EncodeText(row.first);
  ChannelPart second;
  second.audio = EncodeText(row.second);
  second.atSeconds = c.leadSeconds + first.size() / 8000.0 + row.gapSeconds;
  second.levelDb = row.secondDb;
  second.offsetHz = row.secondHz;
  c.parts.push_back(second);
  c.tailSeconds = 30 + second.audio.size() / 8000.0 + row.gapSeconds;
  SCOPED_TRACE(Channel(c).Describe());
  const Reception r = Receive(Channel(c).Transmit(first));
  SCOPED_TRACE("read: " + r.text);
  ExpectShare(CharacterAccuracy(row.first + " " + row.second, Words(r.text)), row.least, row.today,
              r.text);
}

// clang-format off
const Pair kPairs[] = {
  // name, first, second, first SNR, second's dB, gap s, second's tuning Hz, seed, least, today,
  // why
  {"StrongThenWeak", "CQ DE Q1ABC Q1ABC K", "Q1ABC DE Q2XYZ Q2XYZ K", -5, -15, 20, 17, 3001, 0.9, -1,
   "a -20 dB call 20 s after a -5 dB one: the level, noise and tones found again, read as alone"},
  {"NextAfterOneSecond", "UR RST 559 559", "TNX QSO 73", -15, 0, 1, 0, 3002, 1.0, -1,
   "another transmission a second later must not change the last characters of the first"},
  {"NextAfterThreeSeconds", "UR RST 559 559", "TNX QSO 73", -15, 0, 3, 0, 3005, 1.0, -1,
   "three seconds: the other station answering at once"},
  {"NextAfterFiveSeconds", "UR RST 559 559", "TNX QSO 73", -15, 0, 5, 0, 3003, 1.0, -1,
   "five seconds: the 9's last column, a bar of black before silence, is no Morse; one space "
   "between the two, not a doubtful character for the pause"},
  {"NextAfterTenSeconds", "UR RST 559 559", "TNX QSO 73", -15, 0, 10, 0, 3006, 1.0, -1,
   "ten seconds"},
  {"NextAfterElevenSecondsWeaker", "UR RST 559 559", "TNX QSO 73", -18, 0, 11, 0, 3016, 1.0, -1,
   "under twelve seconds the columns of the second were framed at the first's phase until "
   "enough of it came in: its first word was lost"},
  {"NextAfterTwentySeconds", "UR RST 559 559", "TNX QSO 73", -15, 0, 20, 0, 3004, 1.0, -1,
   "twenty seconds, the line gap: two lines, each whole"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, TwoTransmissions, ::testing::ValuesIn(kPairs),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Morse identifications ------------------------------------------------------------------

struct Identification {
  const char* name;
  double snrDb;
  uint64_t seed;
  bool readsWhole;  // the text reads whole at this SNR; below, only the Morse is judged
  const char* why;
};

void PrintTo(const Identification& row, std::ostream* out) {
  *out << row.name;
}

class OwnIdentification : public ::testing::TestWithParam<Identification> {};

TEST_P(OwnIdentification, TextReadWholeMorseNotReadAsHell) {
  // Our transmissions end with "DE call" in Morse on the mark tone, straight after the text.
  const Identification& row = GetParam();
  SCOPED_TRACE(row.why);
  ChannelConfig c;
  c.snrDb = row.snrDb;
  c.seed = row.seed;
  std::vector<int16_t> audio = EncodeText(kMessage);
  const std::vector<int16_t> id = MorseId("Q1ABC");
  audio.insert(audio.end(), id.begin(), id.end());
  SCOPED_TRACE(Channel(c).Describe());
  const Reception r = SendAndReceive(audio, c);
  SCOPED_TRACE("read: " + r.text);
  if (row.readsWhole) {
    EXPECT_EQ(r.text, kMessage);
  } else {
    // Characters of the text may be misread or doubtful; the Morse after it adds none.
    EXPECT_EQ(r.lines.size(), 1u);
    EXPECT_LE(r.text.size(), kMessage.size());
  }
}

// clang-format off
const Identification kIdentifications[] = {
  {"Clean", 200, 4001, true, "nothing in the way: the text exactly, the Morse apart"},
  {"Weak", -15, 4002, true, "-15 dB reads perfectly alone; the last K before the Morse as well"},
  {"Weaker", -18, 4003, true, "-18 dB still reads whole alone on this seed"},
  {"Weakest", -21, 4004, true, "-21 dB, the Morse as weak: still whole"},
  {"UnderReading", -23, 4005, false, "-23 dB: the text no longer reads whole, the Morse adds nothing"},
  {"FarUnder", -25, 4007, false, "-25 dB: half the text read, the Morse adds nothing"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, OwnIdentification, ::testing::ValuesIn(kIdentifications),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A band without Hell ----------------------------------------------------------------------

TEST(Band, NoiseAlonePrintsNothing) {
  // Twenty minutes of noise: now and then noise passes for the tones for a moment; a moment is
  // no transmission, and nothing of it may be printed.
  ChannelConfig c;
  c.snrDb = 0;
  c.seed = 7;
  c.leadSeconds = kSanitized ? 300 : 1200;
  SCOPED_TRACE(Channel(c).Describe());
  const Reception r = Receive(Channel(c).Transmit({}));
  EXPECT_EQ(Printed(r), 0u) << r.text;
}

TEST(Band, CarriersClicksAndMorsePrintNothing) {
  // Noise with carriers on the mark (one 16 dB under the noise, one over it), bursts of clicks
  // and Morse identifications on and beside the mark: no Hell, so no character may be printed.
  // Goal: at most one false character an hour; here an hour in three stretches of their own.
  // They printed 27 (88 where our identification met a carrier on the mark, letters from what
  // was left of a carrier that came on, or of a strong one beside a weak tone alone on the mark).
  const double minutes = kSanitized ? 5 : 20;
  size_t printed = 0;
  std::string read;
  for (uint64_t seed : {5001u, 5002u, 5003u}) {
    if (kSanitized && seed != 5001u) break;
    ChannelConfig c;
    c.snrDb = 0;  // the noise of a 0 dB signal: levels below are over that signal, under the noise
    c.seed = seed;
    c.leadSeconds = minutes * 60;
    c.carriers = {{1000.0, -16, 0, 300},
                  {1000.4, 3, 330, 600},
                  {500.2, -6, 630, 900},
                  {1001.0, 10, 930, 1200}};
    c.clicksPerSecond = 0.5;
    for (double at = 60; at < minutes * 60; at += 150) {
      ChannelPart id;
      id.audio = MorseAudio("DE Q1XYZ Q1XYZ", at < 600 ? 1000.0f : 1012.0f);
      id.atSeconds = at;
      id.levelDb = at < 300 ? -10 : 6;
      c.parts.push_back(id);
    }
    SCOPED_TRACE(Channel(c).Describe());
    const Reception r = Receive(Channel(c).Transmit({}));
    for (const deep::TextLine& l : r.lines)
      read += "'" + l.text + "' at " + std::to_string(l.start) + " s (seed " +
              std::to_string(seed) + ") ";
    printed += Printed(r);
  }
  EXPECT_LE(printed, 1u) << read;
}

// --- Another station's Morse on the space tone ------------------------------------------------

struct ForeignMorse {
  const char* name;
  double levelDb;  // over the noise in 2500 Hz
  double hz;
  uint64_t seed;
  int today;  // characters printed while the goal (none) is not reached; < 0 once it is
  const char* why;
};

void PrintTo(const ForeignMorse& row, std::ostream* out) {
  *out << row.name;
}

class MorseOnTheSpaceTone : public ::testing::TestWithParam<ForeignMorse> {};

TEST_P(MorseOnTheSpaceTone, PrintsNothing) {
  // Morse keyed on the tone taken for the space leaves pixels with neither tone between its
  // elements, which Hell never sends: nothing of it is Hell.
  const ForeignMorse& row = GetParam();
  SCOPED_TRACE(row.why);
  ChannelConfig c;
  c.snrDb = 0;  // the noise of a 0 dB signal: the parts' levels are over it
  c.seed = row.seed;
  c.leadSeconds = 120;
  ChannelPart id;
  id.audio = MorseAudio("DE Q1XYZ Q1XYZ", static_cast<float>(row.hz));
  id.atSeconds = 30;
  id.levelDb = row.levelDb;
  c.parts.push_back(id);
  SCOPED_TRACE(Channel(c).Describe());
  const Reception r = Receive(Channel(c).Transmit({}));
  if (row.today < 0) {
    EXPECT_EQ(Printed(r), 0u) << r.text;
  } else {
    EXPECT_LE(Printed(r), static_cast<size_t>(row.today)) << "more than today: " << r.text;
    if (Printed(r) > 0) std::printf("  goal (nothing) not reached yet: %s\n", r.text.c_str());
  }
}

// clang-format off
const ForeignMorse kForeignMorse[] = {
  // name, dB over the noise, Hz, seed, today, why
  {"Strong", 6, 500, 6001, -1, "+6 dB: the gaps between elements are pixels with neither tone; "
   "they were read as a comma at 0.96"},
  {"Moderate", -5, 500, 6002, 1, "-5 dB: most of its pixels hold part of an element, and a "
   "stretch with two clear gaps in it is rare"},
  {"Weak", -15, 500, 6003, 1, "-15 dB: a gap is no emptier than a weak Hell signal's white pixel "
   "now and then, so it is not told as Morse"},
  {"Beside", 6, 503, 6004, -1, "+6 dB 3 Hz above the space tone"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, MorseOnTheSpaceTone, ::testing::ValuesIn(kForeignMorse),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
