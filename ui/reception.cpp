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
#include "station/rig_keying.h"
#include "station/station_file.h"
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
    : form_(form),
      session_(std::move(clock)),
      archive_(ArchiveOptions{}, ReportLater),
      expect_({}, [this](const deep::ExpectHit& hit, UtcTime start) { Expected(hit, start); }) {
  session_.AddSink(&history_);
  // Before the archive: a hit decided at the end is logged before it closes.
  session_.AddSink(&expect_);
  session_.AddSink(&archive_);
}

void WindowReception::SetExpected(const std::vector<std::string>& texts) {
  expect_.SetTexts(texts);
}

void WindowReception::Expected(const deep::ExpectHit& hit, UtcTime start) {
  if (!hit.standsOut) return;
  deep::Readouts heard;
  heard.markOffsetHz = heard.spaceOffsetHz = hit.offsetHz;
  const std::string frequency = RecordFrequency(dials_.At(start), heard);
  const std::string line = ExpectWatch::Words(hit, start);
  archive_.Log(start, "[expect] " + line, frequency);
  expectLines_.push_back(line);
  if (window_) window_->ExpectChanged();
}

WindowReception::~WindowReception() {
  Finish();
  window_.reset();
  if (spots_) session_.RemoveSink(spots_.get());
}

void WindowReception::FollowRecordSettings() {
  const MachineSettings& now = CurrentDeviceSettings();
  const bool dialChanged =
      !recordSettingsSet_ || now.dial != recordSettings_.dial || now.ptt != recordSettings_.ptt ||
      now.rigModel != recordSettings_.rigModel || now.rigPort != recordSettings_.rigPort ||
      now.rigSpeed != recordSettings_.rigSpeed;
  const bool spotsChanged = !recordSettingsSet_ || now.spots != recordSettings_.spots ||
                            now.log.locator != recordSettings_.log.locator;
  // Asked every block: the settings are copied only when they changed.
  if (!dialChanged && !spotsChanged) return;
  recordSettings_ = now;
  recordSettingsSet_ = true;
  if (dialChanged) {
    DialSettings d;
    d.fromRig = now.dial.fromRig;
    d.rigModel = now.rigModel;
    d.rigPort = now.rigPort;
    d.rigSpeed = now.rigSpeed;
    d.manualHz = static_cast<double>(now.dial.manualHz);
    d.lsb = now.dial.lsb;
    dial_.reset();
    // The rig that keys is asked for its dial too, rather than opened twice.
    AsyncRig* keying = now.ptt == PttMethod::Hamlib ? &RigLink() : nullptr;
    dial_ = std::make_unique<DialWatch>(d, keying);
    dial_->Start();
  }
  if (spotsChanged) {
    if (spots_) {
      spotsBefore_ += spots_->SpotsSent();
      session_.RemoveSink(spots_.get());
      spots_.reset();
    }
    spotsTrouble_.clear();
    if (now.spots.enabled) {
      SpotSink::Options o;
      o.collector = now.spots.collector;
      o.receiver.call = std::string(Callsign, strnlen(Callsign, kCallsignSize));
      o.receiver.locator = now.log.locator;
      o.receiver.software = "Quintor 2";
      o.dial = [this](UtcTime heard) { return dials_.At(heard); };
      o.readouts = [this] { return session_.Readouts(); };
      if (!LocatorShaped(o.receiver.locator)) {
        spotsTrouble_ = "spots need this station's locator (Devices)";
      } else if (!CallShaped(o.receiver.call)) {
        spotsTrouble_ = "spots need this station's call (Set Up)";
      } else {
        const auto domain =
            static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        spots_ = std::make_unique<SpotSink>(o, domain, ReportLater);
        if (std::string why = spots_->Open(); !why.empty()) {
          spotsTrouble_ = "spots: " + why;
          spots_.reset();
        } else {
          session_.AddSink(spots_.get());
        }
      }
    }
  }
}

std::optional<double> WindowReception::RadioNow() const {
  return RadioHz(dials_.Now(), ToneCentreHz(session_.Readouts()));
}

int WindowReception::SpotsSent() const {
  if (!recordSettings_.spots.enabled) return -1;
  return spotsBefore_ + (spots_ ? spots_->SpotsSent() : 0);
}

ArchiveOptions WindowReception::ArchiveFromSettings() {
  const ArchiveChoice& choice = CurrentDeviceSettings().archive;
  ArchiveOptions o;
  if (choice.enabled) o.folder = choice.folder.empty() ? DefaultArchiveFolder() : choice.folder;
  o.audio = choice.audio;
  o.limitBytes = static_cast<uint64_t>(choice.limitMb) * 1000 * 1000;
  return o;
}

void WindowReception::BlockAnalysed(const int16_t* samples, uint32_t count) {
  if (finished_) return;
  // The settings may have changed since the last block (a new folder, audio on).
  archive_.SetOptions(ArchiveFromSettings());
  FollowRecordSettings();
  dial_->Poll();  // a lost rig shows as "frequency unknown" in the readouts, without a box
  const Dial dial = dial_->Current();
  dials_.Set(dial, session_.Now());
  archive_.SetDial(dial, session_.Now());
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
  if (state != State::Transmitting) {
    std::string text = state == State::Receiving ? "Receiving" : "No audio";
    if (!spotsTrouble_.empty()) {
      text += "; " + spotsTrouble_;
    } else if (const int spots = SpotsSent(); spots >= 0) {
      text += "; " + std::to_string(spots) + (spots == 1 ? " spot" : " spots") + " sent";
    }
    return text;
  }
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
