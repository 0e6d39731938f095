// SPDX-License-Identifier: GPL-3.0-or-later
// Spots: which read calls are confirmed enough to report, how often a call is reported, and the
// datagrams as a collector reads them, also through a UDP socket on 127.0.0.1.
#include "station/reception/spots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/posix/udp_sender.h"
#include "tests/support/udp_collector.h"

namespace {

using namespace std::chrono_literals;

const UtcTime kT0 = UtcTime(std::chrono::seconds(1797501600));  // 2026-12-17 10:00:00 UTC

TEST(Spots, CallShapes) {
  struct Case {
    const char* word;
    bool call;
  } cases[] = {
      {"Q1ABC", true},   {"G4ABC", true},   {"9A1AA", true}, {"VK2XYZ", true},
      {"DL1AB/P", true}, {"2E0ABC", true},  {"DE", false},   {"CQ", false},
      {"599", false},    {"ABC", false},    {"1ABC", false}, {"Q1ABCDE", false},
      {"G4AB1", false},  {"G4ABC/", false}, {"", false},     {"g4abc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CallShaped(c.word), c.call) << c.word;
  EXPECT_TRUE(TestCall("Q1ABC"));
  EXPECT_FALSE(TestCall("G4ABC"));
}

// Text read at one confidence, except the characters marked below it by '~' before them.
std::vector<StampedChar> Read(const std::string& text, UtcTime start) {
  std::vector<StampedChar> out;
  double t = 0;
  bool doubtful = false;
  for (char c : text) {
    if (c == '~') {
      doubtful = true;
      continue;
    }
    StampedChar s;
    s.c.c = c;
    s.c.confidence = doubtful ? 0.6f : 0.99f;
    s.utc = start + std::chrono::milliseconds(static_cast<int64_t>(t * 1000));
    out.push_back(s);
    doubtful = false;
    t += 7.7;  // a character's time on the air
  }
  return out;
}

TEST(Spots, OnlyCallsReadInAConfirmingPatternAreFound) {
  struct Case {
    const char* text;
    const char* found;  // the calls found, in order, joined by blanks
  } cases[] = {
      {"CQ CQ DE Q9XYZ Q9XYZ K ", "Q9XYZ Q9XYZ"},  // "CQ ... DE CALL", then "DE CALL CALL"
      {"Q1ABC DE Q9XYZ K ", "Q9XYZ"},              // the sender, not the station called
      {"DE Q9XYZ K ", ""},                         // once, without a CQ or a second reading
      {"Q9XYZ Q9XYZ ", "Q9XYZ"},                   // the same call twice
      {"CQ DE Q9X~YZ Q9XYZ K ", ""},               // a doubtful reading confirms nothing
      {"~CQ DE Q9XYZ K ", ""},                     // nor a doubtful CQ
      {"CQ DE 599 599 ", ""},                      // not shaped like a call
      {"DE Q9XYZ Q9XYY ", ""},                     // two readings that differ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SpotFinder finder;
    std::vector<HeardCall> heard;
    for (const StampedChar& s : Read(c.text, kT0)) finder.Push(s, -18, heard);
    finder.Flush(heard);
    std::string found;
    for (const HeardCall& h : heard) found += (found.empty() ? "" : " ") + h.call;
    EXPECT_EQ(found, c.found);
    for (const HeardCall& h : heard) EXPECT_EQ(h.snrDb, -18);
  }
  // Twice, but more than ten minutes apart: not confirmed.
  SpotFinder finder;
  std::vector<HeardCall> heard;
  for (const StampedChar& s : Read("Q9XYZ ", kT0)) finder.Push(s, -18, heard);
  for (const StampedChar& s : Read("Q9XYZ ", kT0 + 11min)) finder.Push(s, -18, heard);
  EXPECT_TRUE(heard.empty());
  // The time heard is the call's first character.
  SpotFinder again;
  for (const StampedChar& s : Read("DE Q9XYZ Q9XYZ ", kT0)) again.Push(s, -18, heard);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].heard, kT0 + std::chrono::milliseconds(9 * 7700));
}

TEST(Spots, ACallIsReportedAtMostEveryFiveMinutesAndHourlyWhenUnchanged) {
  SpotReport report({"Q1ABC", "JO22", "Quintor 2.0.0"}, 1234);
  const Spot s{"Q9XYZ", 10138700 + 1000, -20, kT0};
  EXPECT_TRUE(report.Add(s, kT0));
  EXPECT_FALSE(report.Add(s, kT0 + 4min)) << "again within five minutes";
  EXPECT_FALSE(report.Add(s, kT0 + 30min)) << "unchanged within the hour";
  Spot louder = s;
  louder.snrDb = -10;
  EXPECT_TRUE(report.Add(louder, kT0 + 6min)) << "changed, after five minutes";
  EXPECT_TRUE(report.Add(louder, kT0 + 67min)) << "unchanged, after an hour";
  EXPECT_TRUE(report.Add({"G4ABC", 10138700, -20, kT0}, kT0 + 1s)) << "another call";
}

TEST(Spots, DatagramsAsACollectorReadsThem) {
  SpotReport report({"Q1ABC", "JO22AB", "Quintor 2.0.0"}, 0xCAFE);
  SpotCollector collector;
  // Batched: nothing goes until the oldest spot is two minutes old.
  ASSERT_TRUE(report.Add({"Q9XYZ", 10139700, -21, kT0}, kT0));
  EXPECT_TRUE(report.Take(kT0 + 1min).empty());
  ASSERT_TRUE(report.Add({"G4ABC", 10139650, 3, kT0 + 30s}, kT0 + 30s));
  std::vector<uint8_t> d = report.Take(kT0 + 2min);
  ASSERT_FALSE(d.empty());
  DecodedSpots r = collector.Read(d);
  ASSERT_TRUE(r.valid) << r.error;
  EXPECT_EQ(d.size() % 4, 0u);
  EXPECT_EQ(r.exportTime, 1797501600u + 120);
  EXPECT_EQ(r.domain, 0xCAFEu);
  EXPECT_EQ(r.sequence, 0u);
  EXPECT_TRUE(r.templates);
  EXPECT_EQ(r.receiver.call, "Q1ABC");
  EXPECT_EQ(r.receiver.locator, "JO22AB");
  EXPECT_EQ(r.receiver.software, "Quintor 2.0.0");
  ASSERT_EQ(r.senders.size(), 2u);
  EXPECT_EQ(r.senders[0].call, "Q9XYZ");
  EXPECT_EQ(r.senders[0].frequency, 10139700u);
  EXPECT_EQ(r.senders[0].snr, -21);
  EXPECT_EQ(r.senders[0].mode, "HELL");
  EXPECT_EQ(r.senders[0].source, 1);
  EXPECT_EQ(r.senders[0].flowStart, 1797501600u);
  EXPECT_EQ(r.senders[1].call, "G4ABC");
  EXPECT_EQ(r.senders[1].snr, 3);

  // Templates in the first three datagrams, then not until an hour has passed; the sequence
  // counts the data records sent before.
  std::vector<bool> templates;
  uint32_t sequence = r.sequence;
  for (int i = 0; i < 4; ++i) {
    const UtcTime at = kT0 + 10min + i * 6min;
    ASSERT_TRUE(report.Add({"Q9XYZ", 10139700, -15 + 6 * i, at}, at));
    d = report.Take(at, true);
    r = collector.Read(d);
    ASSERT_TRUE(r.valid) << r.error;
    EXPECT_GT(r.sequence, sequence);
    sequence = r.sequence;
    templates.push_back(r.templates);
  }
  EXPECT_EQ(templates, (std::vector<bool>{true, true, false, false}));
  const UtcTime later = kT0 + 2h;
  ASSERT_TRUE(report.Add({"Q9XYZ", 10139700, 20, later}, later));
  EXPECT_TRUE(collector.Read(report.Take(later, true)).templates);

  // A collector that never saw the templates cannot read the later datagrams.
  SpotCollector fresh;
  ASSERT_TRUE(report.Add({"G4ABC", 10139700, -9, later + 10min}, later + 10min));
  const DecodedSpots blind = fresh.Read(report.Take(later + 10min, true));
  EXPECT_FALSE(blind.valid);
}

TEST(Spots, ADatagramReachesACollectorOnTheLoopback) {
  LoopbackCollector listener;
  ASSERT_TRUE(listener.Ready());
  UdpSender sender;
  EXPECT_NE(sender.Open("127.0.0.1"), "");
  EXPECT_NE(sender.Open("127.0.0.1:99999"), "");
  ASSERT_EQ(sender.Open(listener.Address()), "");
  SpotReport report({"Q1ABC", "JO22", "Quintor 2.0.0"}, 7);
  report.Add({"Q9XYZ", 10139700, -21, kT0}, kT0);
  const std::vector<uint8_t> d = report.Take(kT0, true);
  ASSERT_EQ(sender.Send(d), "");
  const std::vector<uint8_t> got = listener.Receive(5);
  ASSERT_EQ(got, d);
  SpotCollector collector;
  const DecodedSpots r = collector.Read(got);
  ASSERT_TRUE(r.valid) << r.error;
  ASSERT_EQ(r.senders.size(), 1u);
  EXPECT_EQ(r.senders[0].call, "Q9XYZ");
}

}  // namespace
