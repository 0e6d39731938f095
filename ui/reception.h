// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's reception: Timer1's blocks also go to the deep receiver, and both receivers'
// output to the Reception window's history and to the archive the machine settings ask for.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/machine_settings.h"
#include "receiver/receive_tap.h"
#include "station/reception/archive.h"
#include "station/reception/dial_watch.h"
#include "station/reception/expect_watch.h"
#include "station/reception/history.h"
#include "station/reception/reception.h"
#include "station/reception/spots.h"

class TForm1;
class ReceptionWindow;

class WindowReception : public ReceiveTap {
 public:
  WindowReception(TForm1& form, UtcClock clock);
  ~WindowReception() override;
  WindowReception(const WindowReception&) = delete;
  WindowReception& operator=(const WindowReception&) = delete;

  void BlockAnalysed(const int16_t* samples, uint32_t count) override;
  void LineCompleted(const PixelSurface& line) override;
  // The window closes: the deep receiver decides what it holds, the archive closes its files.
  void Finish();

  ReceptionSession& Session() { return session_; }
  const ReceptionHistory& History() const { return history_; }
  const Archive& ArchiveInUse() const { return archive_; }
  TForm1& Form() { return form_; }
  // The archive as the machine settings have it now.
  static ArchiveOptions ArchiveFromSettings();

  // The dial now and at a time heard, as the machine settings have it read or set.
  Dial DialNow() const { return dials_.Now(); }
  Dial DialAt(UtcTime t) const { return dials_.At(t); }
  // The radio frequency of the tones heard now; none while the dial is unknown.
  std::optional<double> RadioNow() const;
  // Spots sent since the window opened; -1 while spots are off.
  int SpotsSent() const;
  // Why spots asked for cannot be sent ("" when they go, or are off).
  const std::string& SpotsTrouble() const { return spotsTrouble_; }

  // What the receiver is doing, for the indicator: receiving, no audio (capture closed or
  // silent for seconds), or transmitting (with the time-out's time left when the indicator saw
  // the transmission begin). StateText is the indicator's look, twice a second.
  enum class State { Receiving, NoAudio, Transmitting };
  State StateNow() const;
  std::string StateText();

  // Expected messages (the Expecting field): searched for from now on; each hit becomes a line
  // of ExpectLines and of received.log, marked [expect], never part of the text read.
  void SetExpected(const std::vector<std::string>& texts);
  const std::vector<std::string>& Expected() const { return expect_.Texts(); }
  const std::vector<std::string>& ExpectLines() const { return expectLines_; }

  // The Reception window, made on first use.
  ReceptionWindow& Window();
  bool HasWindow() const { return window_ != nullptr; }

 private:
  TForm1& form_;
  ReceptionSession session_;
  ReceptionHistory history_;
  Archive archive_;
  std::unique_ptr<ReceptionWindow> window_;
  ExpectWatch expect_;
  std::vector<std::string> expectLines_;
  // The dial and spots follow the settings, made anew when they change.
  void FollowRecordSettings();
  void Expected(const deep::ExpectHit& hit, UtcTime start);
  MachineSettings recordSettings_;
  bool recordSettingsSet_ = false;
  std::unique_ptr<DialWatch> dial_;
  DialHistory dials_;
  std::unique_ptr<SpotSink> spots_;
  int spotsBefore_ = 0;  // sent by the sinks replaced
  std::string spotsTrouble_;
  bool finished_ = false;
  State lastState_ = State::NoAudio;  // as the indicator last looked, and when
  UtcTime lastLook_{};
  UtcTime transmitSince_ = UtcTime::min();  // min: the transmission's start is not known
};

// Made with the main window (its constructor), gone with it; the reception of the window there
// is, nullptr without one.
void AttachReception(TForm1& form);
void DetachReception(TForm1& form);
WindowReception* CurrentReception();
// Opens (or raises) the Reception window: the Reception menu item.
void OpenReceptionWindow();
// The clock the next reception is stamped by; tests put theirs here before the window is made
// (empty: the system clock).
void UseReceptionClock(UtcClock clock);
