// SPDX-License-Identifier: GPL-3.0-or-later
// The headless beacon on the machine's stand-ins and a test clock: slots keyed on their time and
// released once their sound is out, the transmit time-out ending a slot while the schedule goes
// on, and a lost sound stream, a missing output or a stop releasing the transmitter at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "station/beacon.h"
#include "station/switching.h"
#include "tests/support/harness.h"

namespace {

using namespace std::chrono_literals;

// 2026-12-17 10:00:00 UTC.
const UtcTime kStart = UtcTime(std::chrono::seconds(1797501600));

class BeaconSenderTest : public ::testing::Test {
 public:
  BeaconSenderTest() : h(Harness::Window::Later) {
    std::ofstream(h.scratch.Path() / "OSKTTONE.INI") << "Q1ABC COM1";
    out = std::tmpfile();
  }
  ~BeaconSenderTest() override { std::fclose(out); }

  void WriteMachineSettings(const std::string& text) {
    std::filesystem::create_directories(h.scratch.Path() / "config" / "quintor2");
    std::ofstream(h.scratch.Path() / "config" / "quintor2" / "quintor2.conf") << text;
  }

  BeaconSender Make(ScheduleSettings s) {
    return BeaconSender({s, ""}, {[this] { return utc; }, [this] { return elapsed; }}, out, &stop);
  }

  // Runs steps of 10 ms of every clock, the device taking a block every 0.256 s as a sound card
  // does, until the beacon ends or the time is up; what Step ended with, if it did.
  std::optional<std::string> RunFor(BeaconSender& b, std::chrono::milliseconds span) {
    for (auto t = 0ms; t < span; t += 10ms) {
      utc += 10ms;
      elapsed += 10ms;
      h.now += 10ms;
      sinceBlock += 10ms;
      if (sinceBlock >= 256ms && h.output.Pending() > 0 && !stall) {
        sinceBlock = 0ms;
        h.output.CompleteNext();
      }
      if (std::optional<std::string> end = b.Step()) return end;
      keyedAt.push_back({utc, h.lines.Keyed(PttHandle)});
      if (onStep) onStep();
    }
    return std::nullopt;
  }

  std::string Printed() {
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  Harness h;
  std::FILE* out = nullptr;
  volatile std::sig_atomic_t stop = 0;
  UtcTime utc = kStart - 5s;
  std::chrono::nanoseconds elapsed{1h};
  std::chrono::milliseconds sinceBlock{0};
  bool stall = false;
  std::function<void()> onStep;
  std::vector<std::pair<UtcTime, bool>> keyedAt;
};

TEST_F(BeaconSenderTest, SlotsAreKeyedOnTheirTimeAndReleasedOnceTheirSoundIsOut) {
  ScheduleSettings s;
  s.text = "HI";
  s.periodMinutes = 1;
  s.slotCount = 2;
  s.call = "Q1ABC";  // the station file's, given here for the air time below
  BeaconSender b = Make(s);
  ASSERT_EQ(b.Open(), "");
  EXPECT_FALSE(h.lines.Keyed(PttHandle)) << "keyed before any slot";
  const std::optional<std::string> end = RunFor(b, 150s);
  ASSERT_TRUE(end.has_value()) << "still running after two slots";
  EXPECT_EQ(*end, "");
  EXPECT_FALSE(h.lines.Keyed(PttHandle));

  // Keyed from each slot's time (on the first step at or after it) to the end of its sound, and
  // never between: the air time plus the two blocks still in the card and a step of the schedule.
  const auto air = SlotAirTime(s);
  for (const auto& [t, keyed] : keyedAt) {
    bool inside = false;
    for (UtcTime slot : {kStart, kStart + 60s}) {
      inside = inside || (t >= slot && t <= slot + air + 1s);
    }
    if (keyed) {
      EXPECT_TRUE(inside) << "keyed " << (t - kStart).count() / 1e9 << " s from the first slot";
    }
  }
  for (UtcTime slot : {kStart, kStart + 60s}) {
    for (const auto& [t, keyed] : keyedAt) {
      if (t >= slot + 20ms && t <= slot + air - 1s) {
        EXPECT_TRUE(keyed) << "released inside a slot";
      }
    }
  }
  const std::string printed = Printed();
  EXPECT_NE(printed.find("beacon: PTT by COM1"), std::string::npos) << printed;
  EXPECT_NE(printed.find("slot 1 (2026-12-17T10:00:00Z) sent: \"HI\" + DE Q1ABC"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("; next 10:01:00Z"), std::string::npos) << printed;
  EXPECT_NE(printed.find("slot 2 (2026-12-17T10:01:00Z) sent:"), std::string::npos) << printed;
  EXPECT_NE(printed.find("no slot follows"), std::string::npos) << printed;
  // Hell, then the identification, then silence at the end: what Tx ON plays.
  EXPECT_GT(h.output.written.size(), 2 * SlotBlocks(s) - 8);
}

// How a slot under way can end other than by its own end, and what follows.
TEST_F(BeaconSenderTest, ASlotCutShortReleasesPttAtOnce) {
  struct Case {
    const char* name;
    std::function<void(BeaconSenderTest&)> cut;
    bool goesOn;       // the beacon carries on with the next slot
    const char* says;  // in what Step returns or prints
  } cases[] = {
      {"the transmit time-out", [](BeaconSenderTest&) {}, true, "Transmit Time-Out"},
      {"a stop (SIGTERM)", [](BeaconSenderTest& t) { t.stop = 1; }, false, ""},
      {"the stream lost", [](BeaconSenderTest& t) { t.h.output.streamFailure = "server gone"; },
       false, "server gone"},
      {"the stream stalled", [](BeaconSenderTest& t) { t.stall = true; }, false,
       kOutputStoppedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeaconSenderTest& t = *this;
    t.stop = 0;
    t.stall = false;
    t.h.output.streamFailure.clear();
    t.utc = kStart - 5s;
    const bool timeOut = std::string(c.name) == "the transmit time-out";
    WriteMachineSettings(timeOut ? "[transmit]\ntimeout_minutes=1\n" : "");
    ScheduleSettings s;
    s.text = "THE QUICK BROWN FOX";  // 2:40 on the air
    s.periodMinutes = 5;
    BeaconSender b = Make(s);
    ASSERT_EQ(b.Open(), "");
    if (timeOut) {
      ASSERT_EQ(TransmitTimeout(), 1);
    }
    ASSERT_FALSE(RunFor(b, 35s).has_value());
    ASSERT_TRUE(h.lines.Keyed(PttHandle)) << "the slot did not key";
    if (!timeOut) c.cut(t);
    std::optional<std::string> end = RunFor(b, timeOut ? 40s : 3s);
    EXPECT_FALSE(h.lines.Keyed(PttHandle)) << "still keyed";
    if (c.goesOn) {
      EXPECT_FALSE(end.has_value());
      EXPECT_NE(Printed().find(c.says), std::string::npos) << Printed();
    } else {
      ASSERT_TRUE(end.has_value());
      EXPECT_NE(end->find(c.says), std::string::npos) << *end;
      if (*c.says == 0) {
        EXPECT_EQ(*end, "");
      }
    }
  }
}

TEST_F(BeaconSenderTest, WhatCannotKeyOrPlayIsSaidBeforeAnySlot) {
  struct Case {
    const char* name;
    std::function<void(BeaconSenderTest&)> set;
    const char* says;
  } cases[] = {
      {"no output", [](BeaconSenderTest& t) { t.h.output.failOpen = true; },
       "Cannot Open Audio Output Device"},
      {"a port that does not open", [](BeaconSenderTest& t) { t.h.lines.failOpen = true; },
       "Cannot open COM Port"},
      {"no call for the identification",
       [](BeaconSenderTest& t) { std::ofstream(t.h.scratch.Path() / "OSKTTONE.INI") << ""; },
       "the identification needs a call sign"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness::ClearEngine();
    c.set(*this);
    ScheduleSettings s;
    s.text = "HI";
    BeaconSender b = Make(s);
    const std::string why = b.Open();
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_FALSE(h.lines.Keyed(PttHandle));
    h.output.failOpen = false;
    h.lines.failOpen = false;
    std::ofstream(h.scratch.Path() / "OSKTTONE.INI") << "Q1ABC COM1";
  }
}

}  // namespace
