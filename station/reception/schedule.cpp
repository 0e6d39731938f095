// SPDX-License-Identifier: GPL-3.0-or-later
// Slots counted in whole cycles from 1970, so both ends of a sked find the same times from the
// clock alone; the slot pointer only moves forward, so no slot is sent late or twice.
#include "station/reception/schedule.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <utility>

#include "core/cwid.h"
#include "core/encoder.h"
#include "core/state.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr int64_t kDaySeconds = 86400;

// C++ division drops the fraction towards zero, so one is taken off when the division is inexact
// and the signs differ: -7 / 2 gives -3 in C++, here -4. FloorMod and the rounding up in
// FirstIndexFrom rest on this.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// For a positive b the result is 0..b-1 even when a is negative: FloorMod(-72000, 86400) is 14400,
// where % would give -72000. StartsInHours needs that to measure across midnight.
int64_t FloorMod(int64_t a, int64_t b) {
  return a - FloorDiv(a, b) * b;
}

// Two digits is the least, not the most: a larger number is written in full. The buffer has room
// for any int64_t with its sign.
std::string TwoDigits(int64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(v));
  return text;
}

// "42 s" below a minute, else as AirTimeText.
std::string StepText(milliseconds by) {
  // The sign is dropped here because ScheduleEventText says "forward" or "back" itself.
  const int64_t ms = std::abs(by.count());
  if (ms < 60000) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
  }
  return AirTimeText(milliseconds(ms));
}

// Whole blocks of the identification, or 0 when it is not sent.
uint64_t IdBlocks(const ScheduleSettings& s) {
  if (s.id == CwIdPlace::None) return 0;
  const uint64_t one = CwIdBlocks(s.call.c_str());
  return s.id == CwIdPlace::StartAndEnd ? 2 * one : one;
}

// In a sked of two halves our slots come every second period, so a 10 minute period gives a cycle
// of 1200 s, with the period between left to the other station.
int64_t CycleSeconds(const ScheduleSettings& s) {
  const int64_t period = int64_t{s.periodMinutes} * 60;
  return s.cycle == SkedCycle::Every ? period : 2 * period;
}

// Seconds from the start of a cycle to our slot. The second half lies one period later: with a 10
// minute period and an offset of 30 s it is 630, so slots fall at 00:10:30, 00:30:30 and so on.
int64_t PhaseSeconds(const ScheduleSettings& s) {
  return s.offsetSeconds + (s.cycle == SkedCycle::Second ? int64_t{s.periodMinutes} * 60 : 0);
}

// Slots' times of day repeat every this many slots: 86400 / gcd(cycle, 86400), at most 1440
// as a cycle is whole minutes.
int64_t DayPattern(const ScheduleSettings& s) {
  // A 20 minute cycle gives 86400 / 1200 = 72 slots before the times repeat. A 7 minute cycle does
  // not divide the day: the gcd is 60, and it takes 1440 slots.
  return kDaySeconds / std::gcd(CycleSeconds(s), kDaySeconds);
}

// Whether slot `index` starts within the UTC hours (always, without them).
bool StartsInHours(const ScheduleSettings& s, int64_t index) {
  if (!s.hours) return true;
  const int64_t secondOfDay = FloorMod(PhaseSeconds(s) + index * CycleSeconds(s), kDaySeconds);
  const int64_t from = int64_t{s.hours->from} * 3600;
  // Length of the window in seconds, right over midnight too: 22-02 gives 7200 - 79200 = -72000,
  // which wraps to 14400. A slot at 01:00 is then 10800 s after the window's start and inside; one
  // at 02:00 is at 14400 and outside.
  int64_t length = FloorMod(int64_t{s.hours->to} * 3600 - from, kDaySeconds);
  if (length == 0) length = kDaySeconds;  // 00-24
  return FloorMod(secondOfDay - from, kDaySeconds) < length;
}

}  // namespace

ElapsedClock BootElapsedClock() {
  return [] {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
  };
}

ScheduleClocks SystemScheduleClocks() {
  return {SystemUtcClock(), BootElapsedClock()};
}

std::string SlotText(const ScheduleSettings& s) {
  std::string text;
  // The space goes between copies only, with none before the first or after the last. On the air
  // it takes CopyGapBlocks() blocks, the figure gapBlocks must hold for SlotBlocks to agree with
  // this text.
  for (int i = 0; i < s.repeats; ++i) text += (i > 0 ? " " : "") + s.text;
  return text;
}

uint32_t CopyGapBlocks() {
  return static_cast<uint32_t>(HellTextBlocks(" "));
}

uint64_t SlotBlocks(const ScheduleSettings& s) {
  // At least one copy is counted, as copies - 1 below is unsigned and would wrap to a huge number
  // for zero copies.
  const uint64_t copies = static_cast<uint64_t>(std::max(s.repeats, 1));
  // For example, 3 copies of 40 blocks with gaps of 2 and one identification of 30 blocks make 2 +
  // 30 + 120 + 4 = 156 blocks, just under 40 s on the air.
  return 2 + IdBlocks(s) + copies * HellTextBlocks(s.text) + (copies - 1) * s.gapBlocks;
}

std::chrono::milliseconds SlotAirTime(const ScheduleSettings& s) {
  // Multiplied out before the division, so that less than a millisecond is lost in all rather than
  // some on each block.
  return milliseconds(static_cast<int64_t>(SlotBlocks(s)) * kBlockLength * 1000 / kSampleRate);
}

std::string AirTimeText(std::chrono::milliseconds time) {
  // Adding 999 before the division rounds up: 59001 ms becomes 60 s and reads "1:00". A negative
  // time counts as zero.
  const int64_t total = (std::max<int64_t>(time.count(), 0) + 999) / 1000;
  const int64_t h = total / 3600, m = total / 60 % 60, sec = total % 60;
  if (h > 0) return std::to_string(h) + ":" + TwoDigits(m) + ":" + TwoDigits(sec);
  return std::to_string(m) + ":" + TwoDigits(sec);
}

// The first failing check gives the answer, and the order matters: the offset is judged against a
// period already known to be in range, and the air time and the search for a slot in the hours use
// values checked above them. Make relies on an empty result before it builds a schedule.
std::string ScheduleRefusal(const ScheduleSettings& s) {
  if (s.periodMinutes < 1 || s.periodMinutes > kMaxPeriodMinutes) {
    return "the period must be 1 to " + std::to_string(kMaxPeriodMinutes) + " minutes, not " +
           std::to_string(s.periodMinutes);
  }
  const int periodSeconds = s.periodMinutes * 60;
  if (s.offsetSeconds < 0 || s.offsetSeconds >= periodSeconds) {
    return "the start must fall within the period, 00:00 to " + TwoDigits(s.periodMinutes - 1) +
           ":59";
  }
  if (s.repeats < 1 || s.repeats > kMaxRepeats) {
    return "the copies in a slot must be 1 to " + std::to_string(kMaxRepeats) + ", not " +
           std::to_string(s.repeats);
  }
  if (s.slotCount < 0) return "the number of slots cannot be negative";
  if (s.timeoutMinutes < 0) return "the transmit time-out cannot be negative";
  if (s.hours) {
    const UtcHours& h = *s.hours;
    if (h.from < 0 || h.from > 23 || h.to < 0 || h.to > 24 || h.from == h.to) {
      return "the UTC hours must run from an hour 0 to 23 to another 1 to 24, not " +
             TwoDigits(h.from) + "-" + TwoDigits(h.to);
    }
  }
  if (HellTextBlocks(s.text) == 0) return "the text has nothing to send";
  if (s.id != CwIdPlace::None) {
    const std::string id = CwIdText(s.call.c_str());
    // The search starts after the first three characters, so something other than a space must
    // follow them. A shorter text finds nothing and is refused as well.
    if (id.find_first_not_of(' ', 3) == std::string::npos) {
      return "the identification needs a call sign";
    }
  }
  const milliseconds air = SlotAirTime(s);
  // Measured against the period even when the cycle is two periods long, so a slot cannot run into
  // the other station's half. A slot exactly as long as the period is accepted.
  if (air > seconds(periodSeconds)) {
    std::string what = s.repeats == 1 ? "the text" : std::to_string(s.repeats) + " copies";
    if (s.id != CwIdPlace::None) what += " and the identification";
    return "the slot takes " + AirTimeText(air) + " on the air (" + what + "), the period is " +
           std::to_string(s.periodMinutes) + " min";
  }
  if (s.hours) {
    bool any = false;
    // One pattern from index 0 covers every time of day a slot can have. A daily slot at 00:00
    // with the hours 10-12 has a pattern of 1 and is refused. NextInWindow depends on this check
    // to find a slot.
    for (int64_t i = 0; i < DayPattern(s) && !any; ++i) any = StartsInHours(s, i);
    if (!any) {
      return "no slot starts between " + TwoDigits(s.hours->from) + ":00 and " +
             TwoDigits(s.hours->to) + ":00 UTC";
    }
  }
  return "";
}

std::string ScheduleEventText(const ScheduleEvent& e) {
  using Kind = ScheduleEvent::Kind;
  // Only SlotStart and SlotEnd use this prefix; for Missed and Finished the number is a count, not
  // a slot's place in the order.
  const std::string slot = "slot " + std::to_string(e.number) + " (" + UtcStamp(e.slot.start) + ")";
  switch (e.kind) {
    case Kind::SlotStart:
      return slot + ": sending until about " + UtcStamp(e.slot.end);
    case Kind::SlotEnd:
      switch (e.end) {
        case ScheduleEvent::End::Sent:
          return slot + " sent";
        case ScheduleEvent::End::Operator:
          return slot + " ended by the operator";
        case ScheduleEvent::End::TimedOut:
          return slot + " ended by the transmit time-out";
        case ScheduleEvent::End::PeriodOver:
          return slot + " ended: its period is over";
        case ScheduleEvent::End::Stopped:
          return slot + " ended: the schedule was stopped";
      }
      break;
    case Kind::Missed: {
      const std::string what = e.number == 1 ? "the slot of " + UtcStamp(e.slot.start)
                                             : std::to_string(e.number) + " slots from " +
                                                   UtcStamp(e.slot.start) + " on";
      if (e.miss == ScheduleEvent::Miss::OperatorTransmitting) {
        return what + " skipped: the operator was transmitting";
      }
      return what + " missed (the machine was held up or the clock moved): skipped, not sent late";
    }
    case Kind::ClockStep:
      return std::string("the UTC clock stepped ") + (e.by.count() > 0 ? "forward" : "back") +
             " by " + StepText(e.by) +
             (e.by.count() > 0 ? "; slots follow it" : "; no slot is sent twice");
    case Kind::Paused:
      switch (e.pause) {
        case ScheduleEvent::Pause::Asked:
          return "schedule paused";
        case ScheduleEvent::Pause::OperatorTxOn:
          return "schedule paused: the operator pressed Tx ON";
        case ScheduleEvent::Pause::OperatorTyped:
          return "schedule paused: the operator is typing";
      }
      break;
    case Kind::Resumed:
      return "schedule resumed, the next slot at " + UtcStamp(e.slot.start);
    case Kind::Finished:
      return "schedule finished after " + std::to_string(e.number) +
             (e.number == 1 ? " slot" : " slots");
  }
  return "";
}

// Expects settings that ScheduleRefusal has passed, which is why only Make calls it. The air time,
// cycle and phase are worked out once, since the settings stay as they are for the schedule's
// life.
Schedule::Schedule(const ScheduleSettings& settings, ScheduleClocks clocks)
    : settings_(settings),
      clocks_(std::move(clocks)),
      airTime_(SlotAirTime(settings)),
      cycleSeconds_(CycleSeconds(settings)),
      phaseSeconds_(PhaseSeconds(settings)) {}

std::optional<Schedule> Schedule::Make(const ScheduleSettings& settings, ScheduleClocks clocks,
                                       std::string& refusal) {
  refusal = ScheduleRefusal(settings);
  if (!refusal.empty()) return std::nullopt;
  Schedule s(settings, std::move(clocks));
  // These readings give the first Tick something to compare with. The search from now rounds up,
  // so a slot that has already begun is not joined: made at 12:00:00.1 with a 10 minute period,
  // the schedule waits for 12:10.
  s.lastUtc_ = s.clocks_.utc();
  s.lastElapsed_ = s.clocks_.elapsed();
  s.haveLast_ = true;
  s.next_ = s.NextInWindow(s.FirstIndexFrom(s.lastUtc_));
  return s;
}

// The inverse of FirstIndexFrom: with a phase of 630 s and a cycle of 1200 s, index 2 starts at
// 3030 s, 00:50:30 on the first day.
Slot Schedule::SlotAt(int64_t index) const {
  Slot s;
  s.index = index;
  s.start = UtcFromSeconds(phaseSeconds_ + index * cycleSeconds_);
  s.end = s.start + airTime_;
  return s;
}

bool Schedule::InWindow(int64_t index) const {
  return StartsInHours(settings_, index);
}

int64_t Schedule::NextInWindow(int64_t index) const {
  // The window holds one of the slots' times of day (Make checked), so a pattern's length finds
  // it.
  const int64_t pattern = DayPattern(settings_);
  // Bounded by one pattern, after which the times of day would only repeat.
  for (int64_t i = 0; i < pattern; ++i) {
    if (InWindow(index + i)) return index + i;
  }
  return index;
}

int64_t Schedule::FirstIndexFrom(UtcTime t) const {
  const nanoseconds cycle = seconds(cycleSeconds_);
  const nanoseconds since = t.time_since_epoch() - seconds(phaseSeconds_);
  // Negating before and after turns rounding down into rounding up. With a 600 s cycle and no
  // phase, 1201 s gives index 3 (1800 s), while exactly 1200 s gives index 2, so a slot starting
  // at t itself counts.
  return -FloorDiv(-since.count(), cycle.count());  // rounded up
}

std::optional<Slot> Schedule::CurrentSlot() const {
  if (state_ == State::Waiting || state_ == State::Sending) return SlotAt(next_);
  return std::nullopt;
}

Slot Schedule::SlotFrom(UtcTime t) const {
  return SlotAt(NextInWindow(FirstIndexFrom(t)));
}

std::vector<Slot> Schedule::Upcoming(UtcTime t, int n) const {
  std::vector<Slot> slots;
  if (state_ == State::Finished) return slots;
  // started_ includes the slot under way, so what remains is the slots still to begin. When
  // nothing remains the loop below adds none.
  if (settings_.slotCount > 0) n = std::min(n, settings_.slotCount - started_);
  for (int64_t i = NextInWindow(FirstIndexFrom(t)); static_cast<int>(slots.size()) < n;
       i = NextInWindow(i + 1)) {
    slots.push_back(SlotAt(i));
  }
  return slots;
}

void Schedule::NoticeClockStep(UtcTime utc, nanoseconds elapsed) {
  if (haveLast_) {
    // How much further UTC moved than real time did: if UTC gained 3600.1 s while 0.1 s passed,
    // the drift is 3600 s forward. A suspend moves both clocks alike and shows no drift.
    const nanoseconds drift = (utc - lastUtc_) - (elapsed - lastElapsed_);
    if (drift >= kClockStepNotice || -drift >= kClockStepNotice) {
      ScheduleEvent e;
      e.kind = ScheduleEvent::Kind::ClockStep;
      e.by = std::chrono::duration_cast<milliseconds>(drift);
      Emit(e);
    }
  }
  // The readings are replaced on each call, so a step is reported once and a slow slew does not
  // add up to one. CatchUp also takes lastElapsed_ as the start of a slot, so this has to run
  // before it in Tick.
  haveLast_ = true;
  lastUtc_ = utc;
  lastElapsed_ = elapsed;
}

// Called while Sending, when next_ is still the slot under way: the event must be made before
// next_ moves on. Leaves the schedule Waiting, or Finished when stopped or when the count is
// reached, with Finished queued after SlotEnd.
void Schedule::EndSlot(ScheduleEvent::End why) {
  ScheduleEvent e;
  e.kind = ScheduleEvent::Kind::SlotEnd;
  e.slot = SlotAt(next_);
  e.number = started_;
  e.end = why;
  Emit(e);
  next_ = NextInWindow(next_ + 1);
  state_ = State::Waiting;
  if (why == ScheduleEvent::End::Stopped ||
      (settings_.slotCount > 0 && started_ >= settings_.slotCount)) {
    state_ = State::Finished;
    ScheduleEvent f;
    f.kind = ScheduleEvent::Kind::Finished;
    f.number = started_;
    Emit(f);
  }
}

void Schedule::CatchUp(UtcTime utc) {
  const Slot due = SlotAt(next_);
  if (utc < due.start) return;
  // Slots whose time is gone by more than the tolerance (or, while the operator transmits, any
  // whose time has come) are skipped together, and the pointer moves past them for good.
  const int64_t firstKept = operatorTransmitting_ ? FirstIndexFrom(utc + nanoseconds(1))
                                                  : FirstIndexFrom(utc - kSlotStartTolerance);
  if (firstKept > next_) {
    const int64_t after = NextInWindow(firstKept);
    const int64_t pattern = DayPattern(settings_);
    int64_t inWindow = 0;
    // Counts the missed slots without walking them all, however far the clock jumped. With 144
    // slots in a pattern, 12 of them in the hours, a span of 300 gives 2 x 12, and only the
    // remaining 12 are looked at one by one.
    for (int64_t i = 0; i < pattern; ++i) inWindow += InWindow(next_ + i);
    const int64_t span = after - next_;
    int64_t missed = span / pattern * inWindow;
    for (int64_t i = next_ + span / pattern * pattern; i < after; ++i) missed += InWindow(i);
    ScheduleEvent e;
    e.kind = ScheduleEvent::Kind::Missed;
    e.slot = due;
    e.number = static_cast<int>(std::min<int64_t>(missed, INT32_MAX));
    e.miss = operatorTransmitting_ ? ScheduleEvent::Miss::OperatorTransmitting
                                   : ScheduleEvent::Miss::Late;
    Emit(e);
    next_ = after;
  }
  // Looked up again because next_ may have moved, and the new slot can be due already: with a slot
  // each minute and a Tick at 12:01:00.2 after a hold-up, 12:00 is missed and 12:01 starts 0.2 s
  // late.
  const Slot slot = SlotAt(next_);
  if (utc < slot.start || operatorTransmitting_) return;
  ++started_;
  state_ = State::Sending;
  slotStartedAt_ = lastElapsed_;
  ScheduleEvent e;
  e.kind = ScheduleEvent::Kind::SlotStart;
  e.slot = slot;
  e.number = started_;
  e.by = std::chrono::duration_cast<milliseconds>(utc - slot.start);
  Emit(e);
}

// The order counts: a clock step is queued ahead of the missed slots it causes, and a slot that
// has run out is ended before CatchUp, so the next one can start in the same Tick. Events queued
// by other calls since the last Tick come out first.
std::vector<ScheduleEvent> Schedule::Tick() {
  const UtcTime utc = clocks_.utc();
  const nanoseconds elapsed = clocks_.elapsed();
  NoticeClockStep(utc, elapsed);
  if (state_ == State::Sending) {
    // By the elapsed clock: a step of the UTC clock neither cuts a slot short nor stretches it.
    const nanoseconds on = elapsed - slotStartedAt_;
    // Tested before the period, so when both have run out the time-out is the reason given.
    if (settings_.timeoutMinutes > 0 && on >= std::chrono::minutes(settings_.timeoutMinutes)) {
      EndSlot(ScheduleEvent::End::TimedOut);
    } else if (on >= std::chrono::minutes(settings_.periodMinutes)) {
      EndSlot(ScheduleEvent::End::PeriodOver);  // never into the next slot or the other half
    }
  }
  if (state_ == State::Waiting) CatchUp(utc);
  std::vector<ScheduleEvent> out;
  out.swap(events_);
  return out;
}

void Schedule::SlotSent() {
  // A report that comes after the slot was ended some other way is ignored; ending it again would
  // move next_ past a slot not yet sent.
  if (state_ == State::Sending) EndSlot(ScheduleEvent::End::Sent);
}

void Schedule::OperatorTxOn() {
  // Set whatever the state, because Resume() can bring the schedule back to Waiting while the
  // operator still transmits; CatchUp then skips the slots that fall due.
  operatorTransmitting_ = true;
  if (state_ != State::Waiting) return;
  state_ = State::Paused;
  ScheduleEvent e;
  e.kind = ScheduleEvent::Kind::Paused;
  e.pause = ScheduleEvent::Pause::OperatorTxOn;
  Emit(e);
}

void Schedule::OperatorTxOff() {
  if (state_ == State::Sending) {
    EndSlot(ScheduleEvent::End::Operator);
  } else {
    operatorTransmitting_ = false;
  }
}

void Schedule::OperatorTyped() {
  // Typing during a slot leaves it running, and when already paused no second event is queued.
  if (state_ != State::Waiting) return;
  state_ = State::Paused;
  ScheduleEvent e;
  e.kind = ScheduleEvent::Kind::Paused;
  e.pause = ScheduleEvent::Pause::OperatorTyped;
  Emit(e);
}

void Schedule::Pause() {
  // If this was the last slot of the count, EndSlot leaves the schedule Finished and the check
  // below keeps it from turning into Paused.
  if (state_ == State::Sending) EndSlot(ScheduleEvent::End::Operator);
  if (state_ != State::Waiting) return;
  state_ = State::Paused;
  ScheduleEvent e;
  e.kind = ScheduleEvent::Kind::Paused;
  e.pause = ScheduleEvent::Pause::Asked;
  Emit(e);
}

void Schedule::Resume() {
  if (state_ != State::Paused) return;
  state_ = State::Waiting;
  // The larger index wins, so slots passed during the pause are dropped without a Missed event,
  // and a UTC clock set back meanwhile cannot bring back a slot already dealt with.
  next_ = NextInWindow(std::max(next_, FirstIndexFrom(clocks_.utc())));
  ScheduleEvent e;
  e.kind = ScheduleEvent::Kind::Resumed;
  e.slot = SlotAt(next_);
  Emit(e);
}

void Schedule::Stop() {
  if (state_ == State::Finished) return;
  if (state_ == State::Sending) {
    // EndSlot queues Finished itself for this reason, hence the return: going on would announce
    // the end twice.
    EndSlot(ScheduleEvent::End::Stopped);
    return;
  }
  state_ = State::Finished;
  ScheduleEvent f;
  f.kind = ScheduleEvent::Kind::Finished;
  f.number = started_;
  Emit(f);
}
