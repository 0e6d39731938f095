// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's reception: Timer1's blocks also go to the deep receiver, and both receivers'
// output to the Reception window's history and to the archive the machine settings ask for.
#pragma once

#include <memory>
#include <string>

#include "receiver/receive_tap.h"
#include "station/reception/archive.h"
#include "station/reception/history.h"
#include "station/reception/reception.h"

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

  // What the receiver is doing, for the indicator: receiving, no audio (capture closed or
  // silent for seconds), or transmitting (with the time-out's time left when the indicator saw
  // the transmission begin). StateText is the indicator's look, twice a second.
  enum class State { Receiving, NoAudio, Transmitting };
  State StateNow() const;
  std::string StateText();

  // The Reception window, made on first use.
  ReceptionWindow& Window();
  bool HasWindow() const { return window_ != nullptr; }

 private:
  TForm1& form_;
  ReceptionSession session_;
  ReceptionHistory history_;
  Archive archive_;
  std::unique_ptr<ReceptionWindow> window_;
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
