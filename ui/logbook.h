// SPDX-License-Identifier: GPL-3.0-or-later
// The window's log of contacts: when a contact began and ended as the window saw it, the ADIF file
// each one is added to, and the log program told of it the way WSJT-X tells one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/machine_settings.h"
#include "station/contact_times.h"
#include "station/qso_log.h"
#include "station/wsjtx_udp.h"

class TForm1;

class Logbook {
 public:
  explicit Logbook(TForm1& form);
  ~Logbook();
  Logbook(const Logbook&) = delete;
  Logbook& operator=(const Logbook&) = delete;

  // Timer4's: a transmission under way counts for the call in Other Station; the log program's
  // heartbeat follows the settings.
  void Tick();
  // What the Log QSO dialog starts from: Other Station's call, the contact's times, the dial,
  // our call and locator, 599 both ways.
  QsoRecord Filled() const;
  // Adds the contact to the file and, when asked, sends it to the log program. "" when it is in
  // the file; else why not, said in a box too.
  std::string Log(const QsoRecord& qso, const LogChoice& choice);

  ContactTimes& Contacts() { return contacts_; }
  TForm1& Form() { return form_; }
  // The file the choice names: its own, with ~/ for the home folder, or the default.
  static std::string FileOf(const LogChoice& choice);

 private:
  UtcTime Now() const;
  void FollowSettings(const LogChoice& choice);

  TForm1& form_;
  ContactTimes contacts_;
  std::unique_ptr<WsjtxLogSender> sender_;
};

// Made with the main window (after its reception), gone with it; nullptr without one.
void AttachLogbook(TForm1& form);
void DetachLogbook(TForm1& form);
Logbook* CurrentLogbook();
// Where the dialog's frequency comes from; empty: the reception's (the dial plus the tones heard,
// unknown without a dial), for the operator to fill in when none.
void UseLogFrequency(std::function<std::optional<double>()> dial);
