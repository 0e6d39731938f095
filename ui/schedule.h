// SPDX-License-Identifier: GPL-3.0-or-later
// Scheduled sending in the window: a Schedule stepped by its own timer puts each slot's text into
// the transmit buffer and presses Tx ON and Tx OFF as the operator would; the operator wins.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/machine_settings.h"
#include "platform/toolkit.h"
#include "station/reception/schedule.h"
#include "station/slot_progress.h"
#include "station/status_line.h"

class TForm1;

// The schedule the choice asks for, with the macros and call sign as they are now; refusal says
// why there is none (the Schedule's own words, or a missing call or text).
std::optional<ScheduleSettings> ScheduleSettingsFrom(const ScheduleChoice& choice,
                                                     std::string& refusal);

class ScheduledSending {
 public:
  ScheduledSending(TForm1& form, ScheduleClocks clocks);
  ~ScheduledSending();
  ScheduledSending(const ScheduledSending&) = delete;
  ScheduledSending& operator=(const ScheduledSending&) = delete;

  // A new schedule from now in place of any under way; "" or the reason it cannot be.
  std::string Start(const ScheduleChoice& choice);
  // Ends the schedule; a slot under way is switched to receive at once.
  void Stop();
  // The timer's work (every kTickMs): the schedule's events, and the end of a slot once its text
  // and identification are out.
  void Tick();

  // Button1's click, before it switches: the operator's Tx ON or Tx OFF, unless it is ours.
  void TxButtonPressed();
  // The operator typed or pasted into the transmit buffer.
  void OperatorTyped();

  bool Active() const;  // a schedule that is not finished
  const Schedule* Current() const { return schedule_ ? &*schedule_ : nullptr; }
  // For the status line between slots; none without an active schedule.
  std::optional<ScheduleStatus> Status() const;
  // The schedule's last event in words ("" before any).
  const std::string& LastEventText() const { return lastEvent_; }

  static constexpr int kTickMs = 200;  // well inside the half second a slot may start late

 private:
  void BeginSlot();
  void PressTx();
  void FollowSlot();

  TForm1& form_;
  ScheduleClocks clocks_;
  std::optional<Schedule> schedule_;
  std::unique_ptr<TTimer> timer_;
  bool pressing_ = false;  // our own press of Button1 is under way
  bool ours_ = false;      // the transmission on now is a slot's
  SlotProgress progress_;
  std::string lastEvent_;
};

// Made with the main window, gone with it; nullptr without one.
void AttachScheduledSending(TForm1& form);
void DetachScheduledSending();
ScheduledSending* CurrentScheduledSending();
// The clocks the next window's schedules run by; tests put theirs here before the window is made
// (empty functions: the system's).
void UseScheduleClocks(ScheduleClocks clocks);
