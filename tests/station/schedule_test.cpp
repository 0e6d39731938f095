// SPDX-License-Identifier: GPL-3.0-or-later
// Scheduled transmissions on a test clock: slot times, missed slots, clock steps, the operator's
// Tx ON, Tx OFF and typing, slots refused for their length, and the time-out inside a slot.
#include "station/reception/schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cwid.h"
#include "core/encoder.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Kind = ScheduleEvent::Kind;

constexpr int64_t kDay = 1797465600;  // 2026-12-17T00:00:00Z

UtcTime At(int hours, int minutes, int seconds, int day = 0) {
  return UtcFromSeconds(kDay + day * 86400 + hours * 3600 + minutes * 60 + seconds);
}

// The UTC clock and the time since boot, moved together (time passing, a suspend) or apart (the
// UTC clock set).
struct TestClocks {
  UtcTime utc;
  nanoseconds elapsed{3600s};
  nanoseconds slotStarted{0};  // the transmitter's own count
  ScheduleClocks Clocks() {
    return {[this] { return utc; }, [this] { return elapsed; }};
  }
  void Pass(nanoseconds d) {
    utc += std::chrono::duration_cast<UtcTime::duration>(d);
    elapsed += d;
  }
  void Set(nanoseconds by) { utc += std::chrono::duration_cast<UtcTime::duration>(by); }
};

struct Logged {
  UtcTime at;
  ScheduleEvent e;
};

ScheduleSettings Beacon(int period, int offset, const std::string& text = "Q1ABC BEACON") {
  ScheduleSettings s;
  s.text = text;
  s.periodMinutes = period;
  s.offsetSeconds = offset;
  s.call = "Q1ABC";
  return s;
}

Schedule MakeOrFail(const ScheduleSettings& s, TestClocks& c) {
  std::string refusal;
  std::optional<Schedule> made = Schedule::Make(s, c.Clocks(), refusal);
  if (!made) throw std::runtime_error("refused: " + refusal);
  return std::move(*made);
}

// Ticks every `step` for `d`; the transmitter says the slot is sent once its air time has gone
// by since it started (unless `sends` is false), by the time since boot, as the sound card's
// clock would.
std::vector<Logged> RunFor(Schedule& s, TestClocks& c, nanoseconds d, bool sends = true,
                           nanoseconds step = 100ms) {
  std::vector<Logged> log;
  for (nanoseconds t{0}; t < d; t += step) {
    c.Pass(step);
    for (const ScheduleEvent& e : s.Tick()) {
      log.push_back({c.utc, e});
      if (e.kind == Kind::SlotStart) c.slotStarted = c.elapsed;
    }
    if (sends && s.CurrentState() == Schedule::State::Sending &&
        c.elapsed - c.slotStarted >= s.AirTime()) {
      s.SlotSent();
    }
  }
  return log;
}

std::vector<Logged> OfKind(const std::vector<Logged>& log, Kind kind) {
  std::vector<Logged> out;
  for (const Logged& l : log) {
    if (l.e.kind == kind) out.push_back(l);
  }
  return out;
}

std::vector<std::string> Starts(const std::vector<Logged>& log) {
  std::vector<std::string> out;
  for (const Logged& l : OfKind(log, Kind::SlotStart)) out.push_back(UtcStamp(l.e.slot.start));
  return out;
}

// Every slot started no earlier than its time and at most the tolerance after it.
void ExpectOnTime(const std::vector<Logged>& log) {
  for (const Logged& l : OfKind(log, Kind::SlotStart)) {
    EXPECT_GE(l.at, l.e.slot.start) << UtcStamp(l.e.slot.start);
    EXPECT_LE(l.at - l.e.slot.start, kSlotStartTolerance) << UtcStamp(l.e.slot.start);
    EXPECT_LE(l.e.by, kSlotStartTolerance);
  }
}

struct SlotCase {
  const char* name;
  int period, offset;
  SkedCycle cycle;
  std::optional<UtcHours> hours;
  UtcTime from;
  std::vector<std::string> starts;
};

TEST(ScheduleSlots, TimesForPeriodsOffsetsCyclesAndHours) {
  const SlotCase cases[] = {
      {"every 10 min at 02:30",
       10,
       150,
       SkedCycle::Every,
       {},
       At(10, 0, 0),
       {"2026-12-17T10:02:30Z", "2026-12-17T10:12:30Z", "2026-12-17T10:22:30Z"}},
      {"a slot at 00:00 UTC",
       10,
       0,
       SkedCycle::Every,
       {},
       At(23, 45, 1),
       {"2026-12-17T23:50:00Z", "2026-12-18T00:00:00Z", "2026-12-18T00:10:00Z"}},
      {"exactly at a slot's time",
       5,
       0,
       SkedCycle::Every,
       {},
       At(10, 5, 0),
       {"2026-12-17T10:05:00Z", "2026-12-17T10:10:00Z"}},
      {"first of each 10 min",
       5,
       30,
       SkedCycle::First,
       {},
       At(10, 1, 0),
       {"2026-12-17T10:10:30Z", "2026-12-17T10:20:30Z", "2026-12-17T10:30:30Z"}},
      {"second of each 10 min",
       5,
       30,
       SkedCycle::Second,
       {},
       At(10, 1, 0),
       {"2026-12-17T10:05:30Z", "2026-12-17T10:15:30Z", "2026-12-17T10:25:30Z"}},
      {"second of each hour, over midnight",
       30,
       0,
       SkedCycle::Second,
       {},
       At(23, 0, 0),
       {"2026-12-17T23:30:00Z", "2026-12-18T00:30:00Z"}},
      {"once a day",
       1440,
       0,
       SkedCycle::Every,
       {},
       At(0, 0, 1),
       {"2026-12-18T00:00:00Z", "2026-12-19T00:00:00Z"}},
      {"once a day at 06:15",
       1440,
       6 * 3600 + 15 * 60,
       SkedCycle::Every,
       {},
       At(7, 0, 0),
       {"2026-12-18T06:15:00Z"}},
      // Counted from 1970, so a period that does not divide the day goes on over midnight.
      {"every 7 min",
       7,
       0,
       SkedCycle::Every,
       {},
       At(10, 0, 0),
       {"2026-12-17T10:02:00Z", "2026-12-17T10:09:00Z", "2026-12-17T10:16:00Z"}},
      {"hours 22-02 over midnight",
       60,
       1800,
       SkedCycle::Every,
       UtcHours{22, 2},
       At(20, 0, 0),
       {"2026-12-17T22:30:00Z", "2026-12-17T23:30:00Z", "2026-12-18T00:30:00Z",
        "2026-12-18T01:30:00Z", "2026-12-18T22:30:00Z"}},
      {"hours 06-24",
       360,
       0,
       SkedCycle::Every,
       UtcHours{6, 24},
       At(19, 0, 0),
       {"2026-12-18T06:00:00Z", "2026-12-18T12:00:00Z", "2026-12-18T18:00:00Z",
        "2026-12-19T06:00:00Z"}},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleSettings s = Beacon(c.period, c.offset, "E");
    s.cycle = c.cycle;
    s.hours = c.hours;
    TestClocks clocks{c.from};
    Schedule schedule = MakeOrFail(s, clocks);
    std::vector<std::string> got;
    for (const Slot& slot : schedule.Upcoming(c.from, static_cast<int>(c.starts.size()))) {
      got.push_back(UtcStamp(slot.start));
      EXPECT_EQ(slot.end - slot.start, schedule.AirTime());
    }
    EXPECT_EQ(got, c.starts);
    EXPECT_EQ(UtcStamp(schedule.CurrentSlot()->start), c.starts[0]);
  }
}

TEST(ScheduleSlots, AirTimeIsSilenceIdentificationCopiesAndGaps) {
  ScheduleSettings s = Beacon(10, 0, "CQ DE Q1ABC");
  s.id = CwIdPlace::None;
  EXPECT_EQ(SlotBlocks(s), 2 + HellTextBlocks("CQ DE Q1ABC"));
  s.repeats = 3;
  s.gapBlocks = 8;
  EXPECT_EQ(SlotBlocks(s), 2 + 3 * HellTextBlocks("CQ DE Q1ABC") + 2 * 8);
  s.id = CwIdPlace::End;
  EXPECT_EQ(SlotBlocks(s), 2 + 3 * HellTextBlocks("CQ DE Q1ABC") + 2 * 8 + CwIdBlocks("Q1ABC"));
  s.id = CwIdPlace::StartAndEnd;
  EXPECT_EQ(SlotBlocks(s), 2 + 3 * HellTextBlocks("CQ DE Q1ABC") + 2 * 8 + 2 * CwIdBlocks("Q1ABC"));
  EXPECT_EQ(SlotAirTime(s), milliseconds(SlotBlocks(s) * 256));
}

// A slot across midnight ends on the next day, and the next slot is the next day's first.
TEST(ScheduleRun, SlotAcrossMidnight) {
  ScheduleSettings s = Beacon(30, 25 * 60 + 30, std::string(40, 'E'));  // 00:55:30 every 30 min
  s.offsetSeconds = 25 * 60 + 30;
  TestClocks c{At(23, 50, 0)};
  Schedule schedule = MakeOrFail(s, c);
  ASSERT_GT(schedule.AirTime(), 5min);  // from 23:55:30 past 00:00
  const std::vector<Logged> log = RunFor(schedule, c, 40min);
  EXPECT_EQ(Starts(log),
            (std::vector<std::string>{"2026-12-17T23:55:30Z", "2026-12-18T00:25:30Z"}));
  const std::vector<Logged> ends = OfKind(log, Kind::SlotEnd);
  ASSERT_GE(ends.size(), 1u);
  EXPECT_EQ(ends[0].e.end, ScheduleEvent::End::Sent);
  EXPECT_EQ(UtcDate(ends[0].at), "2026-12-18");
  EXPECT_TRUE(OfKind(log, Kind::Missed).empty());
  ExpectOnTime(log);
}

TEST(ScheduleRun, SlotsStartOnTimeAndTheCountEndsIt) {
  ScheduleSettings s = Beacon(2, 30);
  s.slotCount = 3;
  TestClocks c{At(10, 0, 10)};
  Schedule schedule = MakeOrFail(s, c);
  EXPECT_EQ(schedule.Upcoming(c.utc, 10).size(), 3u);
  const std::vector<Logged> log = RunFor(schedule, c, 10min, true, 70ms);
  EXPECT_EQ(Starts(log), (std::vector<std::string>{"2026-12-17T10:00:30Z", "2026-12-17T10:02:30Z",
                                                   "2026-12-17T10:04:30Z"}));
  ExpectOnTime(log);
  ASSERT_EQ(OfKind(log, Kind::Finished).size(), 1u);
  EXPECT_EQ(OfKind(log, Kind::Finished)[0].e.number, 3);
  EXPECT_EQ(schedule.CurrentState(), Schedule::State::Finished);
  EXPECT_TRUE(schedule.Upcoming(c.utc, 10).empty());
  // Numbered from 1, each end after its start.
  const std::vector<Logged> ends = OfKind(log, Kind::SlotEnd);
  ASSERT_EQ(ends.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ends[i].e.number, i + 1);
}

// The machine held up (suspended, or the loop stalled): the slots whose time went by are said
// once and skipped, never sent late; a tick a little late still starts its slot.
TEST(ScheduleRun, MissedSlotsAreSkippedNeverSentLate) {
  struct Case {
    const char* name;
    nanoseconds away;  // from 10:00:59.900, every clock moving on
    int missed;
    const char* nextStart;
  } cases[] = {
      {"a tick 0.4 s late starts the slot", 500ms, 0, "2026-12-17T10:01:00Z"},
      {"a tick 0.6 s late misses it", 700ms, 1, "2026-12-17T10:02:00Z"},
      {"suspended for three slots", 3min + 300ms, 3, "2026-12-17T10:04:00Z"},
      {"suspended for a day", 24h, 1440, "2026-12-18T10:01:00Z"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestClocks c{At(10, 0, 59) + 900ms};
    Schedule schedule = MakeOrFail(Beacon(1, 0, "E"), c);
    c.Pass(k.away);
    std::vector<Logged> log;
    for (const ScheduleEvent& e : schedule.Tick()) log.push_back({c.utc, e});
    for (const Logged& l : RunFor(schedule, c, 2min)) log.push_back(l);
    EXPECT_TRUE(OfKind(log, Kind::ClockStep).empty());
    const std::vector<Logged> missed = OfKind(log, Kind::Missed);
    if (k.missed == 0) {
      EXPECT_TRUE(missed.empty());
    } else {
      ASSERT_EQ(missed.size(), 1u);
      EXPECT_EQ(missed[0].e.number, k.missed);
      EXPECT_EQ(missed[0].e.miss, ScheduleEvent::Miss::Late);
      EXPECT_EQ(UtcStamp(missed[0].e.slot.start), "2026-12-17T10:01:00Z");
    }
    const std::vector<std::string> starts = Starts(log);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts[0], k.nextStart);
    ExpectOnTime(log);
  }
}

// The UTC clock set forward or back: said once; forward past a slot skips it, back over a sent
// slot never sends it again; the slot under way keeps its length by the time since boot.
TEST(ScheduleRun, ClockStepsForwardAndBack) {
  struct Case {
    const char* name;
    UtcTime stepAt;
    nanoseconds by;
    int missed;
    std::vector<std::string> starts;  // in the first 25 minutes from 10:00
  } cases[] = {
      {"forward, between slots",
       At(10, 3, 0),
       90s,
       0,
       {"2026-12-17T10:00:30Z", "2026-12-17T10:10:30Z", "2026-12-17T10:20:30Z"}},
      {"forward over a slot",
       At(10, 8, 0),
       5min,
       1,
       {"2026-12-17T10:00:30Z", "2026-12-17T10:20:30Z"}},
      {"back, after a slot was sent",
       At(10, 12, 0),
       -4min,
       0,
       {"2026-12-17T10:00:30Z", "2026-12-17T10:10:30Z", "2026-12-17T10:20:30Z"}},
      {"back over two slots sent",
       At(10, 12, 0),
       -20min,
       0,
       {"2026-12-17T10:00:30Z", "2026-12-17T10:10:30Z", "2026-12-17T10:20:30Z"}},
      {"back during a slot",
       At(10, 11, 0),
       -3min,
       0,
       {"2026-12-17T10:00:30Z", "2026-12-17T10:10:30Z", "2026-12-17T10:20:30Z"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestClocks c{At(10, 0, 0)};
    Schedule schedule = MakeOrFail(Beacon(10, 30, std::string(30, 'E')), c);
    std::vector<Logged> log = RunFor(schedule, c, k.stepAt - c.utc);
    c.Set(k.by);
    // Until the clock shows 10:25 again.
    for (const Logged& l : RunFor(schedule, c, At(10, 25, 0) - c.utc)) log.push_back(l);
    const std::vector<Logged> steps = OfKind(log, Kind::ClockStep);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].e.by, std::chrono::duration_cast<milliseconds>(k.by));
    std::vector<std::string> starts = Starts(log);
    EXPECT_EQ(starts, k.starts);
    EXPECT_EQ(OfKind(log, Kind::Missed).size(), k.missed ? 1u : 0u);
    ExpectOnTime(log);
    // Every slot sent in full.
    for (const Logged& l : OfKind(log, Kind::SlotEnd)) {
      EXPECT_EQ(l.e.end, ScheduleEvent::End::Sent) << UtcStamp(l.e.slot.start);
    }
    EXPECT_EQ(OfKind(log, Kind::SlotEnd).size(), k.starts.size());
  }
}

TEST(ScheduleRun, ClockStepIsSaidInWords) {
  ScheduleEvent e;
  e.kind = Kind::ClockStep;
  e.by = 42s;
  EXPECT_EQ(ScheduleEventText(e), "the UTC clock stepped forward by 42.0 s; slots follow it");
  e.by = -3723s;
  EXPECT_EQ(ScheduleEventText(e), "the UTC clock stepped back by 1:02:03; no slot is sent twice");
}

// The operator's word goes first: Tx OFF ends the slot under way and the next comes as planned;
// Tx ON or typing between slots pauses until resumed; no slot starts while the operator sends.
TEST(ScheduleRun, OperatorTxOffDuringASlotEndsIt) {
  TestClocks c{At(10, 0, 10)};
  Schedule schedule = MakeOrFail(Beacon(5, 0, std::string(20, 'E')), c);
  std::vector<Logged> log = RunFor(schedule, c, 5min + 20s);
  ASSERT_EQ(schedule.CurrentState(), Schedule::State::Sending);
  schedule.OperatorTxOff();
  for (const Logged& l : RunFor(schedule, c, 8min)) log.push_back(l);
  const std::vector<Logged> ends = OfKind(log, Kind::SlotEnd);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].e.end, ScheduleEvent::End::Operator);
  EXPECT_EQ(ends[0].e.number, 1);
  EXPECT_LT(ends[0].at, ends[0].e.slot.end);
  EXPECT_EQ(ends[1].e.end, ScheduleEvent::End::Sent);
  EXPECT_EQ(Starts(log),
            (std::vector<std::string>{"2026-12-17T10:05:00Z", "2026-12-17T10:10:00Z"}));
  EXPECT_EQ(schedule.CurrentState(), Schedule::State::Waiting);
}

TEST(ScheduleRun, OperatorBetweenSlotsPausesUntilResumed) {
  struct Case {
    const char* name;
    bool txOn;  // else typing
    ScheduleEvent::Pause why;
  } cases[] = {
      {"Tx ON", true, ScheduleEvent::Pause::OperatorTxOn},
      {"typing", false, ScheduleEvent::Pause::OperatorTyped},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestClocks c{At(10, 0, 10)};
    Schedule schedule = MakeOrFail(Beacon(1, 0, "E"), c);
    k.txOn ? schedule.OperatorTxOn() : schedule.OperatorTyped();
    std::vector<Logged> log = RunFor(schedule, c, 3min);
    EXPECT_EQ(schedule.CurrentState(), Schedule::State::Paused);
    ASSERT_EQ(OfKind(log, Kind::Paused).size(), 1u);
    EXPECT_EQ(OfKind(log, Kind::Paused)[0].e.pause, k.why);
    EXPECT_TRUE(Starts(log).empty());
    EXPECT_TRUE(OfKind(log, Kind::Missed).empty());  // not owed: the operator chose
    if (k.txOn) schedule.OperatorTxOff();
    schedule.Resume();
    log = RunFor(schedule, c, 1min);
    ASSERT_EQ(OfKind(log, Kind::Resumed).size(), 1u);
    EXPECT_EQ(UtcStamp(OfKind(log, Kind::Resumed)[0].e.slot.start), "2026-12-17T10:04:00Z");
    EXPECT_EQ(Starts(log), std::vector<std::string>{"2026-12-17T10:04:00Z"});
    ExpectOnTime(log);
  }
}

TEST(ScheduleRun, NoSlotStartsWhileTheOperatorTransmits) {
  TestClocks c{At(10, 0, 10)};
  Schedule schedule = MakeOrFail(Beacon(1, 0, "E"), c);
  schedule.OperatorTxOn();
  schedule.Resume();  // resumed while still transmitting
  std::vector<Logged> log = RunFor(schedule, c, 2min);
  EXPECT_TRUE(Starts(log).empty());
  const std::vector<Logged> missed = OfKind(log, Kind::Missed);
  ASSERT_EQ(missed.size(), 2u);
  EXPECT_EQ(missed[0].e.miss, ScheduleEvent::Miss::OperatorTransmitting);
  EXPECT_EQ(missed[0].e.number, 1);
  EXPECT_LE(missed[0].at - missed[0].e.slot.start, 100ms);  // said when it falls due
  schedule.OperatorTxOff();
  log = RunFor(schedule, c, 1min);
  EXPECT_EQ(Starts(log), std::vector<std::string>{"2026-12-17T10:03:00Z"});
}

// The transmit time-out ends a slot that runs longer; a slot never runs into the next period.
TEST(ScheduleRun, TimeOutAndPeriodEndASlot) {
  struct Case {
    const char* name;
    int timeout;
    bool sends;
    ScheduleEvent::End end;
    nanoseconds after;  // from the slot's start
  } cases[] = {
      {"time-out shorter than the slot", 1, true, ScheduleEvent::End::TimedOut, 1min},
      {"time-out longer than the slot", 9, true, ScheduleEvent::End::Sent, 0s},
      {"transmitter never says it is done", 0, false, ScheduleEvent::End::PeriodOver, 10min},
      {"time-out first", 3, false, ScheduleEvent::End::TimedOut, 3min},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScheduleSettings s = Beacon(10, 0, std::string(65, 'E'));  // 8:27
    s.timeoutMinutes = k.timeout;
    TestClocks c{At(10, 0, 10)};
    Schedule schedule = MakeOrFail(s, c);
    ASSERT_GT(schedule.AirTime(), 2min);
    const std::vector<Logged> log = RunFor(schedule, c, 20min, k.sends);
    const std::vector<Logged> ends = OfKind(log, Kind::SlotEnd);
    ASSERT_GE(ends.size(), 1u);
    EXPECT_EQ(ends[0].e.end, k.end);
    const nanoseconds after = k.after == 0s ? schedule.AirTime() : k.after;
    EXPECT_GE(ends[0].at - ends[0].e.slot.start, after);
    EXPECT_LE(ends[0].at - ends[0].e.slot.start, after + 200ms);
    // The next slot comes all the same.
    EXPECT_EQ(Starts(log)[1], "2026-12-17T10:20:00Z");
  }
}

// The slot's length is kept by the time since boot: the UTC clock set back in a slot neither
// stretches it past the time-out nor sends it again.
TEST(ScheduleRun, TimeOutHoldsWhenTheClockIsSetBackInASlot) {
  ScheduleSettings s = Beacon(10, 0, std::string(65, 'E'));
  s.timeoutMinutes = 1;
  TestClocks c{At(10, 9, 50)};
  Schedule schedule = MakeOrFail(s, c);
  std::vector<Logged> log = RunFor(schedule, c, 40s);  // 30 s into the slot of 10:10
  ASSERT_EQ(schedule.CurrentState(), Schedule::State::Sending);
  c.Set(-5min);
  for (const Logged& l : RunFor(schedule, c, 10min)) log.push_back(l);
  const std::vector<Logged> ends = OfKind(log, Kind::SlotEnd);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].e.end, ScheduleEvent::End::TimedOut);
  EXPECT_EQ(UtcStamp(ends[0].at), "2026-12-17T10:06:00Z");  // a minute on the air
  EXPECT_EQ(Starts(log), std::vector<std::string>{"2026-12-17T10:10:00Z"});
  EXPECT_EQ(OfKind(log, Kind::ClockStep).size(), 1u);
}

TEST(ScheduleMake, RefusalsSayWhy) {
  auto with = [](auto change) {
    ScheduleSettings s = Beacon(10, 0);
    change(s);
    return ScheduleRefusal(s);
  };
  struct Case {
    const char* name;
    std::string refusal;
    const char* says;
  } cases[] = {
      {"period 0", with([](ScheduleSettings& s) { s.periodMinutes = 0; }),
       "the period must be 1 to 1440 minutes, not 0"},
      {"period 1441", with([](ScheduleSettings& s) { s.periodMinutes = 1441; }),
       "the period must be 1 to 1440 minutes"},
      {"start past the period", with([](ScheduleSettings& s) { s.offsetSeconds = 600; }),
       "the start must fall within the period, 00:00 to 09:59"},
      {"no copies", with([](ScheduleSettings& s) { s.repeats = 0; }), "copies in a slot"},
      {"no call", with([](ScheduleSettings& s) { s.call = " "; }),
       "the identification needs a call sign"},
      {"nothing to send", with([](ScheduleSettings& s) { s.text = "\n"; }),
       "the text has nothing to send"},
      {"empty hours", with([](ScheduleSettings& s) {
         s.hours = UtcHours{5, 5};
       }),
       "UTC hours"},
      {"no slot in the hours", with([](ScheduleSettings& s) {
         s.periodMinutes = 1440;
         s.hours = UtcHours{6, 18};
       }),
       "no slot starts between 06:00 and 18:00 UTC"},
      {"too long for the period", with([](ScheduleSettings& s) {
         s.periodMinutes = 1;
         s.text = std::string(60, 'E');
       }),
       "the slot takes 7:49 on the air (the text and the identification), the period is 1 min"},
      {"copies too long for the period", with([](ScheduleSettings& s) {
         s.periodMinutes = 2;
         s.repeats = 4;
         s.id = CwIdPlace::None;
       }),
       "the slot takes 6:16 on the air (4 copies), the period is 2 min"},
  };
  for (const Case& k : cases) {
    EXPECT_NE(k.refusal.find(k.says), std::string::npos) << k.name << ": " << k.refusal;
  }
  // Midnight is hour 0 and hour 24: 00-24 is the whole day, 22-00 the last two hours.
  EXPECT_EQ(with([](ScheduleSettings& s) { s.hours = UtcHours{0, 24}; }), "");
  EXPECT_EQ(with([](ScheduleSettings& s) { s.hours = UtcHours{22, 0}; }), "");
  // And Make says the same.
  ScheduleSettings s = Beacon(1, 0, std::string(60, 'E'));
  TestClocks c{At(10, 0, 0)};
  std::string refusal;
  EXPECT_FALSE(Schedule::Make(s, c.Clocks(), refusal));
  EXPECT_EQ(refusal, ScheduleRefusal(s));
}

// The limit is the period itself: a slot that just fits is made, one block more is refused.
TEST(ScheduleMake, ASlotFillingItsPeriodFits) {
  ScheduleSettings s = Beacon(1, 0, "");
  s.id = CwIdPlace::None;
  // 60 s is 234.375 blocks: 2 silent blocks, an E of 30 and 33 blanks of 6 make 230.
  s.text = "E" + std::string(33, ' ');
  EXPECT_EQ(SlotBlocks(s), 230u);
  EXPECT_EQ(ScheduleRefusal(s), "");
  s.text += ' ';
  EXPECT_EQ(SlotBlocks(s), 236u);
  EXPECT_NE(ScheduleRefusal(s), "");
}

}  // namespace
