// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's reception rides on Timer1: a block is analysed for the window's lines first,
// then handed here; a message about the archive waits until the analysis step has ended.
#include "ui/reception.h"

#include <QTimer>
#include <chrono>
#include <cstdio>

#include "core/state.h"
#include "platform/dialogs.h"
#include "receiver/capture.h"
#include "station/device_settings.h"
#include "station/switching.h"
#include "ui/form1.h"
#include "ui/reception_window.h"

namespace {
std::unique_ptr<WindowReception> Current;
UtcClock NextClock;
constexpr auto kSilentAfter = std::chrono::seconds(3);  // no block this long: no audio
constexpr auto kLookGap = std::chrono::seconds(2);      // the indicator looks twice a second

void ReportLater(const std::string& message) {
  QTimer::singleShot(
      0, [message] { ShowMessageBox(kQuintoraTitle, message, MessageIcon::Warning, false); });
}
}  // namespace

WindowReception::WindowReception(TForm1& form, UtcClock clock)
    : form_(form), session_(std::move(clock)), archive_(ArchiveOptions{}, ReportLater) {
  session_.AddSink(&history_);
  session_.AddSink(&archive_);
}

WindowReception::~WindowReception() {
  Finish();
  window_.reset();
}

ArchiveOptions WindowReception::ArchiveFromSettings() {
  const ArchiveChoice& choice = CurrentDeviceSettings().archive;
  ArchiveOptions o;
  if (choice.enabled) o.folder = choice.folder.empty() ? DefaultArchiveFolder() : choice.folder;
  o.audio = choice.audio;
  return o;
}

void WindowReception::BlockAnalysed(const int16_t* samples, uint32_t count) {
  if (finished_) return;
  // The settings may have changed since the last block (a new folder, audio on).
  archive_.SetOptions(ArchiveFromSettings());
  session_.Block(samples, count);
  if (window_) window_->HistoryChanged();
}

void WindowReception::LineCompleted(const PixelSurface& line) {
  if (!finished_) session_.ClassicLineDone(line);
}

void WindowReception::Finish() {
  if (finished_) return;
  finished_ = true;
  const bool painted = ColumnX > 0 || ColumnRow != 12;
  session_.Finish(painted && form_.Image3 ? &form_.Image3->Canvas() : nullptr);
}

WindowReception::State WindowReception::StateNow() const {
  if (Transmitting.load(std::memory_order_acquire)) return State::Transmitting;
  if (!InputBlock || session_.Blocks() == 0 ||
      session_.Now() - session_.LastBlockAt() > kSilentAfter)
    return State::NoAudio;
  return State::Receiving;
}

std::string WindowReception::StateText() {
  const State state = StateNow();
  const UtcTime now = session_.Now();
  // A transmission's start is known when the indicator was looking just before it began.
  if (state == State::Transmitting && lastState_ != State::Transmitting) {
    transmitSince_ = now - lastLook_ < kLookGap ? now : UtcTime::min();
  }
  lastState_ = state;
  lastLook_ = now;
  if (state != State::Transmitting) return state == State::Receiving ? "Receiving" : "No audio";
  const int minutes = TransmitTimeout();
  if (minutes <= 0 || transmitSince_ == UtcTime::min()) return "Transmitting";
  const auto left = std::chrono::minutes(minutes) - (now - transmitSince_);
  const long seconds =
      std::max<long>(0, std::chrono::duration_cast<std::chrono::seconds>(left).count());
  char text[64];
  std::snprintf(text, sizeof text, "Transmitting, %ld:%02ld to the time-out", seconds / 60,
                seconds % 60);
  return text;
}

ReceptionWindow& WindowReception::Window() {
  if (!window_) window_ = std::make_unique<ReceptionWindow>(*this);
  return *window_;
}

void AttachReception(TForm1& form) {
  Current = std::make_unique<WindowReception>(form, NextClock);
  SetReceiveTap(Current.get());
  // The window program is never destroyed at its end: its close finishes the reception.
  auto previous = std::move(form.OnClose);
  form.OnClose = [previous = std::move(previous)] {
    if (previous) previous();
    if (Current) {
      Current->Finish();
      if (Current->HasWindow()) Current->Window().close();
    }
  };
}

void DetachReception(TForm1& form) {
  if (!Current || &Current->Form() != &form) return;
  if (CurrentReceiveTap() == Current.get()) SetReceiveTap(nullptr);
  Current.reset();
}

WindowReception* CurrentReception() {
  return Current.get();
}

void OpenReceptionWindow() {
  if (!Current) return;
  ReceptionWindow& w = Current->Window();
  w.show();
  w.raise();
  w.activateWindow();
}

void UseReceptionClock(UtcClock clock) {
  NextClock = std::move(clock);
}
