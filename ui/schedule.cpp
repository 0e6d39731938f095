// SPDX-License-Identifier: GPL-3.0-or-later
// Scheduled sending in the window: each slot goes out through the transmit buffer and Button1's
// own handler, so the status line, Sent Data, PTT and the time-out work as for typed text.
#include "ui/schedule.h"

#include <cstring>

#include "core/state.h"
#include "transmitter/playback.h"
#include "ui/form1.h"

namespace {
ScheduledSending* Running = nullptr;
ScheduleClocks NextClocks;

std::string Capitals(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::optional<ScheduleSettings> ScheduleSettingsFrom(const ScheduleChoice& c,
                                                     std::string& refusal) {
  refusal.clear();
  const std::string call(Callsign, strnlen(Callsign, kCallsignSize));
  if (call.empty() || call == "NOCALL") {
    refusal = "No call sign: run Set Up before a schedule";
    return std::nullopt;
  }
  ScheduleSettings s;
  switch (c.source) {
    case 1:
      s.text = CqMacro;
      break;
    case 2:
      s.text = QrzMacro;
      break;
    case 3: {
      const std::string other = Form1 ? Capitals(Form1->Memo6->Text()) : "";
      if (other.empty()) {
        refusal = "Macro1 needs the other station's call";
        return std::nullopt;
      }
      s.text = " " + other + " DE " + call;
      break;
    }
    default:
      s.text = Capitals(c.text);
  }
  if (s.text.empty()) {
    refusal = "The schedule has no text to send";
    return std::nullopt;
  }
  s.periodMinutes = c.periodMinutes;
  s.offsetSeconds = c.offsetSeconds;
  s.slotCount = c.count;
  s.repeats = c.repeats;
  s.gapBlocks = CopyGapBlocks();
  s.id = c.id == 0 ? CwIdPlace::None : c.id == 2 ? CwIdPlace::StartAndEnd : CwIdPlace::End;
  s.call = call;
  s.cycle = c.cycle == 1 ? SkedCycle::First : c.cycle == 2 ? SkedCycle::Second : SkedCycle::Every;
  if (c.hoursLimited) s.hours = UtcHours{c.hoursFrom, c.hoursTo};
  // The window's own time-out (Devices) watches every transmission, a slot's too.
  s.timeoutMinutes = 0;
  refusal = ScheduleRefusal(s);
  if (!refusal.empty()) return std::nullopt;
  return s;
}

ScheduledSending::ScheduledSending(TForm1& form, ScheduleClocks clocks)
    : form_(form), clocks_(std::move(clocks)) {
  const ScheduleClocks system = SystemScheduleClocks();
  if (!clocks_.utc) clocks_.utc = system.utc;
  if (!clocks_.elapsed) clocks_.elapsed = system.elapsed;
  timer_ = std::make_unique<TTimer>(kTickMs, false);
  timer_->OnTimer = [this] { Tick(); };
}

ScheduledSending::~ScheduledSending() {
  timer_.reset();
}

std::string ScheduledSending::Start(const ScheduleChoice& choice) {
  std::string refusal;
  const std::optional<ScheduleSettings> settings = ScheduleSettingsFrom(choice, refusal);
  if (!settings) return refusal;
  std::optional<Schedule> made = Schedule::Make(*settings, clocks_, refusal);
  if (!made) return refusal;
  if (Active()) Stop();
  schedule_ = std::move(made);
  lastEvent_.clear();
  // The operator on the air already: no slot starts under them.
  if (Transmitting.load()) schedule_->OperatorTxOn();
  timer_->SetEnabled(true);
  form_.UpdateStatusLine();
  return "";
}

void ScheduledSending::Stop() {
  if (!schedule_) return;
  schedule_->Stop();
  Tick();
}

bool ScheduledSending::Active() const {
  return schedule_ && schedule_->CurrentState() != Schedule::State::Finished;
}

std::optional<ScheduleStatus> ScheduledSending::Status() const {
  if (!Active()) return std::nullopt;
  ScheduleStatus status;
  if (schedule_->CurrentState() == Schedule::State::Paused) {
    status.paused = true;
    return status;
  }
  const std::optional<Slot> next = schedule_->CurrentSlot();
  if (!next) return std::nullopt;
  status.nextStart = next->start;
  status.startsIn =
      std::chrono::duration_cast<std::chrono::milliseconds>(next->start - clocks_.utc());
  status.number =
      schedule_->SlotsStarted() + (schedule_->CurrentState() == Schedule::State::Sending ? 0 : 1);
  status.count = schedule_->Settings().slotCount;
  return status;
}

void ScheduledSending::PressTx() {
  pressing_ = true;
  form_.Button1Click();
  pressing_ = false;
}

void ScheduledSending::TxButtonPressed() {
  if (pressing_ || !Active()) return;
  if (Transmitting.load()) {
    // Tx OFF: ends the slot under way, or the operator's own transmission.
    ours_ = false;
    progress_.Cancel();
    schedule_->OperatorTxOff();
  } else {
    schedule_->OperatorTxOn();
  }
}

void ScheduledSending::OperatorTyped() {
  // The slot's own text is put in without keys; a key during a slot only adds to it.
  if (Active() && !ours_) schedule_->OperatorTyped();
}

void ScheduledSending::BeginSlot() {
  const ScheduleSettings& s = schedule_->Settings();
  form_.Memo4->SetText(SlotText(s));
  PressTx();
  if (!Transmitting.load()) {
    // Tx ON did not take (no sound output): the operator has been told; no slot can go.
    lastEvent_ = "Schedule stopped: Tx ON failed";
    form_.Memo4->Clear();
    schedule_->Stop();
    return;
  }
  ours_ = true;
  progress_.Begin(s.id);
}

void ScheduledSending::FollowSlot() {
  if (!ours_) return;
  if (!Transmitting.load()) {
    // Switched to receive without Button1: the time-out or a lost sound stream.
    ours_ = false;
    progress_.Cancel();
    schedule_->OperatorTxOff();
    return;
  }
  if (progress_.Follow(form_.Memo4->GetTextLen() != 0)) {
    ours_ = false;
    PressTx();
    schedule_->SlotSent();
  }
}

void ScheduledSending::Tick() {
  if (!schedule_) return;
  FollowSlot();
  for (const ScheduleEvent& e : schedule_->Tick()) {
    lastEvent_ = ScheduleEventText(e);
    switch (e.kind) {
      case ScheduleEvent::Kind::SlotStart:
        BeginSlot();
        break;
      case ScheduleEvent::Kind::SlotEnd:
        if (ours_ && Transmitting.load()) {
          ours_ = false;
          progress_.Cancel();
          PressTx();
          form_.Memo4->Clear();  // what the slot did not send is not the operator's
        }
        break;
      default:
        break;
    }
  }
  if (!Active()) timer_->SetEnabled(false);
  form_.UpdateStatusLine();
}

void AttachScheduledSending(TForm1& form) {
  delete Running;
  Running = new ScheduledSending(form, NextClocks);
}

void DetachScheduledSending() {
  delete Running;
  Running = nullptr;
}

ScheduledSending* CurrentScheduledSending() {
  return Running;
}

void UseScheduleClocks(ScheduleClocks clocks) {
  NextClocks = std::move(clocks);
}
