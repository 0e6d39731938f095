// SPDX-License-Identifier: GPL-3.0-or-later
// Scheduled transmissions (skeds and beacons): when each slot starts and ends on the UTC clock,
// and a step that says when to start, end or skip a slot, with the operator's word over it all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "station/reception/utc_clock.h"

// Time since boot, counting a suspend: what slots and time-outs are measured by, so a step of
// the UTC clock shows as the two clocks disagreeing.
using ElapsedClock = std::function<std::chrono::nanoseconds()>;
ElapsedClock BootElapsedClock();  // CLOCK_BOOTTIME

struct ScheduleClocks {
  UtcClock utc;          // when slots fall
  ElapsedClock elapsed;  // how long things last
};
ScheduleClocks SystemScheduleClocks();

// Which slots of the period are ours: every one, or in a sked of two stations the first or the
// second half of each cycle of two periods.
enum class SkedCycle { Every, First, Second };
// Where the Morse identification goes in each slot.
enum class CwIdPlace { None, End, StartAndEnd };

// UTC hours in which slots start: from from:00 up to to:00; from > to runs over midnight.
struct UtcHours {
  int from = 0;  // 0..23
  int to = 24;   // 0..24, not from itself (0 and 24 are both midnight: 00-24 is all day)
};

struct ScheduleSettings {
  std::string text;               // as the transmit buffer takes it (capitals)
  int periodMinutes = 10;         // 1..1440
  int offsetSeconds = 0;          // the start within the period (MM:SS), 0..period - 1 s
  std::optional<UtcHours> hours;  // none: all day
  int slotCount = 0;              // slots to send, 0: until stopped; skipped ones do not count
  int repeats = 1;                // copies of the text in each slot, 1..kMaxRepeats
  uint32_t gapBlocks = 0;         // idle blocks between copies; 0: back to back
  CwIdPlace id = CwIdPlace::End;
  std::string call;  // whose identification (needed unless id is None)
  SkedCycle cycle = SkedCycle::Every;
  int timeoutMinutes = 0;  // the transmit time-out (Devices) for each slot; 0: none
};

inline constexpr int kMaxPeriodMinutes = 24 * 60;
inline constexpr int kMaxRepeats = 1000;  // as many copies as `read --stack` takes
// A slot starts at most this late; later, it is skipped (a far end counting on the minute would
// otherwise read half a slot).
inline constexpr std::chrono::milliseconds kSlotStartTolerance{500};
// The two clocks disagreeing by this much between two steps is a step of the UTC clock; less is
// the jitter of reading them one after the other, or a slew.
inline constexpr std::chrono::milliseconds kClockStepNotice{1000};

// What a slot sends: the copies of the text parted by one space, whose blocks are the gap
// (CopyGapBlocks) the settings count between copies.
std::string SlotText(const ScheduleSettings& settings);
uint32_t CopyGapBlocks();

// Blocks of 0.256 s a slot takes on the air: the two silent blocks that open every Tx ON, the
// identification where it goes, the copies and the gaps between them.
uint64_t SlotBlocks(const ScheduleSettings& settings);
std::chrono::milliseconds SlotAirTime(const ScheduleSettings& settings);
// Why these settings cannot be a schedule ("" when they can): a value out of range, no call for
// the identification, a window with no slot in it, or a slot longer than its period ("the slot
// takes 12:03 on the air (3 copies and the identification), the period is 10 min").
std::string ScheduleRefusal(const ScheduleSettings& settings);
// "12:03", with hours in front from an hour on ("1:02:03"); seconds rounded up.
std::string AirTimeText(std::chrono::milliseconds time);

struct Slot {
  int64_t index = 0;       // counted in cycles from 1970-01-01T00:00:00Z: no two slots share one
  UtcTime start{}, end{};  // end: start plus the air time
};

struct ScheduleEvent {
  enum class Kind {
    SlotStart,  // key up and send now
    SlotEnd,    // the slot is over (why: end)
    Missed,     // slots went by unsent (why: miss), never sent late
    ClockStep,  // the UTC clock stepped (by), said once for each step
    Paused,     // (why: pause)
    Resumed,
    Finished,  // the slots are all sent, or the schedule was stopped
  };
  enum class End { Sent, Operator, TimedOut, PeriodOver, Stopped };
  enum class Miss { Late, OperatorTransmitting };
  enum class Pause { Asked, OperatorTxOn, OperatorTyped };

  Kind kind = Kind::SlotStart;
  Slot slot{};     // SlotStart, SlotEnd: that slot; Missed: the first missed; Resumed: the next
  int number = 0;  // SlotStart, SlotEnd: 1 for the first slot sent; Missed: how many went by
  End end = End::Sent;
  Miss miss = Miss::Late;
  Pause pause = Pause::Asked;
  // ClockStep: how far, forward positive; SlotStart: how late it starts (0..tolerance).
  std::chrono::milliseconds by{0};
};
// The words for the operator, the status line and the log ("slot 3 (10:12:30Z) missed: ...").
std::string ScheduleEventText(const ScheduleEvent& event);

// A schedule under way. Tick() is called often (every 100 ms or so; a slot starts at the first
// Tick at or after its time, within kSlotStartTolerance); everything else the caller says as it
// happens. Events queued by the calls come out of the next Tick, in order.
class Schedule {
 public:
  enum class State { Waiting, Sending, Paused, Finished };

  // A schedule from now, or nothing with the reason in refusal (ScheduleRefusal's words).
  static std::optional<Schedule> Make(const ScheduleSettings& settings, ScheduleClocks clocks,
                                      std::string& refusal);

  std::vector<ScheduleEvent> Tick();

  // The transmitter has sent the whole slot (its buffer and identification are out).
  void SlotSent();
  // The operator pressed Tx ON outside a slot: pauses until Resume(); no slot starts while the
  // operator transmits.
  void OperatorTxOn();
  // The operator's Tx OFF: ends the slot under way (the schedule goes on with the next), or
  // ends the operator's own transmission.
  void OperatorTxOff();
  // The operator typed into the transmit buffer: outside a slot, pauses until Resume().
  void OperatorTyped();
  // Pause by request; a slot under way ends.
  void Pause();
  // Goes on with the first slot from now (slots passed while paused are not owed).
  void Resume();
  // The end: a slot under way ends, no slot follows.
  void Stop();

  State CurrentState() const { return state_; }
  const ScheduleSettings& Settings() const { return settings_; }
  std::chrono::milliseconds AirTime() const { return airTime_; }
  // The slot under way (Sending) or waited for (Waiting); none when paused or finished.
  std::optional<Slot> CurrentSlot() const;
  int SlotsStarted() const { return started_; }
  // The first slot starting at or after t in the window, whatever the count.
  Slot SlotFrom(UtcTime t) const;
  // Up to n slots from t on, as many as the count still allows.
  std::vector<Slot> Upcoming(UtcTime t, int n) const;

 private:
  Schedule(const ScheduleSettings& settings, ScheduleClocks clocks);
  Slot SlotAt(int64_t index) const;
  bool InWindow(int64_t index) const;
  int64_t NextInWindow(int64_t index) const;  // the first index >= index in the window
  int64_t FirstIndexFrom(UtcTime t) const;    // the first index starting at or after t
  void EndSlot(ScheduleEvent::End why);
  void Emit(ScheduleEvent e) { events_.push_back(e); }
  void NoticeClockStep(UtcTime utc, std::chrono::nanoseconds elapsed);
  void CatchUp(UtcTime utc);

  ScheduleSettings settings_;
  ScheduleClocks clocks_;
  std::chrono::milliseconds airTime_{0};
  int64_t cycleSeconds_ = 0, phaseSeconds_ = 0;
  State state_ = State::Waiting;
  int64_t next_ = 0;  // Waiting: the slot waited for; Sending: the one under way
  std::chrono::nanoseconds slotStartedAt_{0};  // by the elapsed clock
  int started_ = 0;
  bool operatorTransmitting_ = false;
  bool haveLast_ = false;
  UtcTime lastUtc_{};
  std::chrono::nanoseconds lastElapsed_{0};
  std::vector<ScheduleEvent> events_;
};
