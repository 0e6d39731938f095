// SPDX-License-Identifier: GPL-3.0-or-later
// The logbook rides on the window: the reception hands it the lines read, Timer4 tells it of
// transmissions, the Log QSO dialog asks it to keep a contact.
#include "ui/logbook.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/state.h"
#include "platform/dialogs.h"
#include "station/device_settings.h"
#include "ui/form1.h"
#include "ui/reception.h"

namespace {
std::unique_ptr<Logbook> Current;
std::function<std::optional<double>()> DialFrequency;

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}
}  // namespace

Logbook::Logbook(TForm1& form) : form_(form) {
  if (WindowReception* r = CurrentReception()) r->Session().AddSink(&contacts_);
}

Logbook::~Logbook() {
  if (WindowReception* r = CurrentReception()) r->Session().RemoveSink(&contacts_);
}

UtcTime Logbook::Now() const {
  // The reception's clock, which stamps the lines heard.
  if (WindowReception* r = CurrentReception()) return r->Session().Now();
  return std::chrono::system_clock::now();
}

void Logbook::Tick() {
  if (Transmitting.load(std::memory_order_acquire) && form_.Memo6) {
    contacts_.Transmitting(form_.Memo6->Text(), Now());
  }
  FollowSettings(CurrentDeviceSettings().log);
  if (sender_) sender_->Tick(std::chrono::steady_clock::now());
}

QsoRecord Logbook::Filled() const {
  QsoRecord q;
  q.call = Upper(Trimmed(form_.Memo6 ? form_.Memo6->Text() : ""));
  const ContactTimes::Span span = contacts_.Times(q.call, Now());
  q.start = span.start;
  q.end = span.end;
  if (DialFrequency) {
    q.frequencyHz = DialFrequency();
  } else if (const WindowReception* reception = CurrentReception()) {
    q.frequencyHz = reception->RadioNow();
  }
  q.rstSent = q.rstRcvd = "599";
  q.ownCall = Trimmed(std::string(Callsign, strnlen(Callsign, sizeof Callsign)));
  q.ownLocator = CurrentDeviceSettings().log.locator;
  return q;
}

std::string Logbook::FileOf(const LogChoice& choice) {
  const std::string file = Trimmed(choice.file);
  if (file.empty()) return DefaultAdifPath();
  const char* home = std::getenv("HOME");
  if (file.rfind("~/", 0) == 0 && home && home[0]) return home + file.substr(1);
  return file;
}

std::string Logbook::Log(const QsoRecord& qso, const LogChoice& choice) {
  AdifLog log(FileOf(choice));
  std::string error;
  if (!log.Append(qso, error)) {
    ShowMessageBox(kQuintoraTitle, error, MessageIcon::Warning);
    return error;
  }
  // Kept for the next contact and the next run; a settings file that cannot be written costs
  // only that.
  RememberLogChoice(choice);
  contacts_.Logged(qso.call);
  FollowSettings(choice);
  if (sender_) sender_->Logged(qso);
  return "";
}

void Logbook::FollowSettings(const LogChoice& choice) {
  if (!choice.udp) {
    sender_.reset();
    return;
  }
  if (sender_ && sender_->Address() == choice.udpAddress) return;
  // Not modal: it may come from a timer while the operator works.
  sender_ = std::make_unique<WsjtxLogSender>([](const std::string& message) {
    ShowMessageBox(kQuintoraTitle, message, MessageIcon::Warning, false);
  });
  sender_->Open(choice.udpAddress, std::chrono::steady_clock::now());
}

void AttachLogbook(TForm1& form) {
  Current = std::make_unique<Logbook>(form);
}

void DetachLogbook(TForm1& form) {
  if (Current && &Current->Form() == &form) Current.reset();
}

Logbook* CurrentLogbook() {
  return Current.get();
}

void UseLogFrequency(std::function<std::optional<double>()> dial) {
  DialFrequency = std::move(dial);
}
