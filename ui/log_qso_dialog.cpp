// SPDX-License-Identifier: GPL-3.0-or-later
// The Log QSO dialog's controls, read into a QsoRecord and a LogChoice; Log (the default button,
// so Enter) checks them and hands them to the logbook, and stays open with the reason otherwise.
#include "ui/log_qso_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "station/device_settings.h"
#include "ui/form1.h"
#include "ui/logbook.h"

namespace {
// Turns a contact into editable fields and back into a QsoRecord and a LogChoice. OpenLogQsoDialog
// fills the dialog from the current logbook; the Log button runs LogClicked, which takes the
// contact from Record and passes it with Choice to the log_ callback. A refusal from Record or the
// callback is shown in note_ and keeps the dialog open. The text helpers for times and frequencies
// come in pairs, one writing what the other reads back.
std::function<void(LogQsoDialog&)> Driver;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string Trimmed(const QLineEdit* box) {
  return box->text().trimmed().toStdString();
}

// MHz to the hertz, with a point whatever the locale.
std::string MhzText(double hz) {
  // Values that are no frequency give empty text, which the box shows as "unknown".
  if (!std::isfinite(hz) || hz <= 0) return "";
  // Split as integers after rounding: 14070700.4 becomes 14070700, then 14 and 070700, giving
  // "14.070700".
  const long long whole = std::llround(hz);
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%06lld", whole / 1'000'000, whole % 1'000'000);
  return text;
}

// "14.0707", "14,0707 MHz": Hz; none for anything else.
std::optional<double> ParseMhz(std::string text) {
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  // "14,0707 MHz" is by now "14.0707 MHz": the unit is checked and cut, the space dropped, and
  // 14.0707 gives 14070700 Hz. "kHz" has no m, so it stays in the text and fails the full-length
  // check below.
  if (const size_t unit = text.find_first_of("mM"); unit != std::string::npos) {
    const std::string rest = text.substr(unit);
    if (rest != "MHz" && rest != "mhz" && rest != "MHZ") return std::nullopt;
    text = text.substr(0, unit);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  double mhz = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mhz);
  // from_chars also reads "nan" and "inf"; !(mhz > 0) refuses the first and the upper limit the
  // second. A second point, as in "14,070.7", stops the reading early and is refused too.
  if (error != std::errc() || end != text.data() + text.size() || !(mhz > 0) || mhz > 1e7) {
    return std::nullopt;
  }
  return mhz * 1e6;
}

// Lower case is refused, so the caller has to convert first, as Record does.
bool CallText(const std::string& call) {
  if (call.empty()) return false;
  for (const char c : call) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/')) return false;
  }
  return true;
}

bool HostPort(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string port = text.substr(colon + 1);
  // The length and digit checks come before std::stoi, which would throw on text that is no number
  // or is too large.
  return !port.empty() && port.size() <= 5 &&
         port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) >= 1 &&
         std::stoi(port) <= 65535;
}
}  // namespace

std::string DialogUtcText(UtcTime t) {
  // Cut by position from six digits: "061003" becomes "06:10:03".
  const std::string hhmmss = UtcHhmmss(t);
  return UtcDate(t) + " " + hhmmss.substr(0, 2) + ":" + hhmmss.substr(2, 2) + ":" +
         hhmmss.substr(4, 2);
}

std::optional<UtcTime> ParseDialogUtc(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  // %n stores the characters read so far and is not counted in n. "2026-12-17 06:10" gives n = 5
  // and used = 16; with ":03" they are 6 and 19. A trailing ":" leaves used at 16 of 17
  // characters, so the text is refused.
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%n:%2d%n", &year, &month, &day, &hour,
                            &minute, &used, &second, &used);
  if (n < 5 || static_cast<size_t>(used) != text.size()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // date.ok() refuses days such as 30 February. The tests below zero are needed because %2d
  // accepts a minus sign.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 ||
      second < 0) {
    return std::nullopt;
  }
  return std::chrono::sys_days{date} + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

LogQsoDialog::LogQsoDialog(const QsoRecord& q, const LogChoice& choice,
                           std::function<std::string(const QsoRecord&, const LogChoice&)> log,
                           QWidget* parent)
    : QDialog(parent), log_(std::move(log)), filled_(q) {
  setWindowTitle(QStringLiteral("Log QSO"));
  auto* form = new QFormLayout;
  call_ = new QLineEdit(Q(q.call), this);
  form->addRow(QStringLiteral("Call"), call_);
  start_ = new QLineEdit(Q(DialogUtcText(q.start)), this);
  end_ = new QLineEdit(Q(DialogUtcText(q.end)), this);
  form->addRow(QStringLiteral("Start (UTC)"), start_);
  form->addRow(QStringLiteral("End (UTC)"), end_);
  frequency_ = new QLineEdit(Q(q.frequencyHz ? MhzText(*q.frequencyHz) : ""), this);
  frequency_->setPlaceholderText(QStringLiteral("unknown"));
  form->addRow(QStringLiteral("Frequency (MHz)"), frequency_);
  mode_ = new QLabel(Q(q.mode), this);
  form->addRow(QStringLiteral("Mode"), mode_);
  rstSent_ = new QLineEdit(Q(q.rstSent), this);
  rstRcvd_ = new QLineEdit(Q(q.rstRcvd), this);
  auto* reports = new QHBoxLayout;
  reports->addWidget(rstSent_);
  reports->addWidget(new QLabel(QStringLiteral("received"), this));
  reports->addWidget(rstRcvd_);
  form->addRow(QStringLiteral("RST sent"), reports);
  comment_ = new QLineEdit(Q(q.comment), this);
  form->addRow(QStringLiteral("Comment"), comment_);
  locator_ = new QLineEdit(Q(choice.locator), this);
  locator_->setPlaceholderText(QStringLiteral("none"));
  form->addRow(QStringLiteral("My locator"), locator_);
  file_ = new QLineEdit(Q(choice.file), this);
  // The default path is only a placeholder: the box stays empty, and Logbook::FileOf turns an
  // empty name into that path.
  file_->setPlaceholderText(Q(DefaultAdifPath()));
  form->addRow(QStringLiteral("Log file"), file_);
  udp_ = new QCheckBox(QStringLiteral("Tell a log program (WSJT-X UDP) at"), this);
  udp_->setChecked(choice.udp);
  udpAddress_ = new QLineEdit(Q(choice.udpAddress), this);
  udpAddress_->setToolTip(QStringLiteral("host:port the log program listens on, as for WSJT-X"));
  auto* udp = new QHBoxLayout;
  udp->addWidget(udp_);
  udp->addWidget(udpAddress_, 1);
  form->addRow(QString(), udp);

  note_ = new QLabel(this);
  note_->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  logButton_ = buttons->addButton(QStringLiteral("Log"), QDialogButtonBox::AcceptRole);
  // Enter anywhere in the fields logs the contact.
  logButton_->setDefault(true);
  // Connected to LogClicked rather than accept(), so the dialog cannot close before the fields are
  // checked and the contact kept.
  connect(logButton_, &QPushButton::clicked, this, [this] { LogClicked(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addWidget(note_);
  all->addWidget(buttons);
  comment_->setFocus();
}

// Reads the boxes and stops at the first that fails, with the reason in note_.
std::optional<QsoRecord> LogQsoDialog::Record() {
  const auto refuse = [this](const char* why) {
    note_->setText(QString::fromLatin1(why));
    return std::nullopt;
  };
  // Starting from the record given keeps what has no editable box, such as the mode and the own
  // call.
  QsoRecord q = filled_;
  q.call = call_->text().trimmed().toUpper().toStdString();
  if (q.call.empty()) return refuse("The other station's call is missing");
  if (!CallText(q.call)) return refuse("A call is letters, digits and /");
  const std::optional<UtcTime> start = ParseDialogUtc(Trimmed(start_));
  const std::optional<UtcTime> end = ParseDialogUtc(Trimmed(end_));
  if (!start || !end) return refuse("Times are UTC, YYYY-MM-DD HH:MM:SS");
  // Equal times pass.
  if (*end < *start) return refuse("The contact ends before it starts");
  q.start = *start;
  q.end = *end;
  // Dropped first, so an emptied box means unknown rather than the value the dialog was filled
  // with. The locator is cleared below for the same reason.
  q.frequencyHz.reset();
  if (const std::string f = Trimmed(frequency_); !f.empty()) {
    q.frequencyHz = ParseMhz(f);
    if (!q.frequencyHz) return refuse("The frequency is in MHz, such as 14.0707; empty if unknown");
  }
  q.rstSent = Trimmed(rstSent_);
  q.rstRcvd = Trimmed(rstRcvd_);
  q.comment = Trimmed(comment_);
  q.ownLocator.clear();
  if (const std::string l = Trimmed(locator_); !l.empty()) {
    const std::optional<std::string> locator = NormalLocator(l);
    if (!locator) return refuse("My locator is a Maidenhead locator such as JO62qm, or empty");
    q.ownLocator = *locator;
  }
  // The address matters only while the box is ticked; otherwise an unfinished one does not hold up
  // the contact.
  if (udp_->isChecked() && !HostPort(Trimmed(udpAddress_))) {
    return refuse("The log program's address is host:port, such as 127.0.0.1:2237");
  }
  return q;
}

LogChoice LogQsoDialog::Choice() const {
  LogChoice c;
  c.file = Trimmed(file_);
  const std::string l = Trimmed(locator_);
  // Text that is no locator is returned as typed, since Choice has no way to refuse. In
  // LogClicked, Record has already passed it, so there it is normal or empty.
  c.locator = NormalLocator(l).value_or(l);
  c.udp = udp_->isChecked();
  c.udpAddress = Trimmed(udpAddress_);
  // An emptied address falls back to the default in LogChoice.
  if (c.udpAddress.empty()) c.udpAddress = LogChoice().udpAddress;
  return c;
}

void LogQsoDialog::LogClicked() {
  const std::optional<QsoRecord> q = Record();
  if (!q) return;
  // Without a callback the contact counts as accepted.
  const std::string refusal = log_ ? log_(*q, Choice()) : "";
  if (!refusal.empty()) {
    note_->setText(Q(refusal));
    return;
  }
  accept();
}

void OpenLogQsoDialog() {
  Logbook* book = CurrentLogbook();
  if (!book) return;
  // The callback holds the logbook by plain pointer, so the logbook has to stay attached until the
  // dialog is done.
  LogQsoDialog dialog(
      book->Filled(), CurrentDeviceSettings().log,
      [book](const QsoRecord& q, const LogChoice& c) { return book->Log(q, c); },
      Form1 ? Form1->Window() : nullptr);
  if (Driver) {
    Driver(dialog);
  } else {
    dialog.exec();
  }
  // Focus goes to Memo4 whether the contact was logged or cancelled.
  if (Form1) Form1->Memo4->SetFocus();
}

// An empty function brings back the normal dialog.
void SetLogQsoDialogDriver(std::function<void(LogQsoDialog&)> driver) {
  Driver = std::move(driver);
}
