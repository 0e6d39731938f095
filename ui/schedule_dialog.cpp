// SPDX-License-Identifier: GPL-3.0-or-later
// The Schedule dialog's controls, read into a ScheduleChoice; Start checks it through the
// schedule itself and keeps the dialog open with the reason when it does not fit.
#include "ui/schedule_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdio>

#include "station/device_settings.h"
#include "ui/form1.h"
#include "ui/schedule.h"

namespace {
// Turns the remembered schedule choice into controls and back again. OpenScheduleDialog gives the
// dialog callbacks into the current ScheduledSending; Start reads the controls with Choice, checks
// the offset, and hands the choice over. A refusal goes into the note and the dialog stays open,
// while success stores the choice and closes it. While Driver is set, the filled dialog goes to it
// instead of being run.
std::function<void(ScheduleDialog&)> Driver;

// Minutes are not wrapped into hours: 95 seconds gives "01:35" and 5400 gives "90:00".
// OffsetSeconds reads either back to the same number.
QString OffsetText(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return QString::fromLatin1(text);
}

// "MM:SS", or plain seconds; -1 when it is neither.
int OffsetSeconds(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(':'));
  // ok2 starts true because plain seconds have no second part to set it; ok1 starts false, so text
  // with two or more colons is refused.
  bool ok1 = false, ok2 = true;
  int minutes = 0, seconds = 0;
  if (parts.size() == 2) {
    minutes = parts[0].toInt(&ok1);
    seconds = parts[1].toInt(&ok2);
    // Seconds are limited to 59 only after a colon: "1:30" gives 90 and "1:75" gives -1, but a
    // plain "150" is 150.
    if (seconds > 59) return -1;
  } else if (parts.size() == 1) {
    seconds = parts[0].toInt(&ok1);
  }
  if (!ok1 || !ok2 || minutes < 0 || seconds < 0) return -1;
  return minutes * 60 + seconds;
}

// The range is set before the value, since a new spin box stops at 99 and would cut a larger
// value. A value outside the given range is clamped to it.
QSpinBox* Spin(QWidget* parent, int low, int high, int value) {
  auto* box = new QSpinBox(parent);
  box->setRange(low, high);
  box->setValue(value);
  return box;
}
}  // namespace

ScheduleDialog::ScheduleDialog(const ScheduleChoice& c,
                               std::function<std::string(const ScheduleChoice&)> start,
                               std::function<void()> stop, QWidget* parent)
    : QDialog(parent), start_(std::move(start)), stop_(std::move(stop)) {
  setWindowTitle(QStringLiteral("Schedule"));
  auto* form = new QFormLayout;

  source_ = new QComboBox(this);
  // The index is stored as the choice's source, and ScheduleSettingsFrom switches on it: 1 CQ, 2
  // QRZ, 3 Macro1, otherwise the text. The order must not change.
  source_->addItems({QStringLiteral("Text"), QStringLiteral("CQ"), QStringLiteral("QRZ"),
                     QStringLiteral("Macro1")});
  source_->setCurrentIndex(c.source);
  text_ = new QLineEdit(QString::fromStdString(c.text), this);
  auto* what = new QHBoxLayout;
  what->addWidget(source_);
  what->addWidget(text_, 1);
  form->addRow(QStringLiteral("Send"), what);
  // Only the text choice reads the line.
  auto followSource = [this] { text_->setEnabled(source_->currentIndex() == 0); };
  connect(source_, &QComboBox::currentIndexChanged, this, followSource);
  // The index was set before the signal was connected, so the line's first state has to be set by
  // hand.
  followSource();

  period_ = Spin(this, 1, kMaxPeriodMinutes, c.periodMinutes);
  period_->setSuffix(QStringLiteral(" min"));
  form->addRow(QStringLiteral("Period"), period_);
  offset_ = new QLineEdit(OffsetText(c.offsetSeconds), this);
  // Takes one to four digits and, after a colon, seconds up to 59; "1:5" is 65 seconds. Unfinished
  // input such as an empty field or "5:" can still be in the line when Start is clicked, and
  // OffsetSeconds then gives -1.
  offset_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{1,4}(:[0-5]?[0-9])?")), offset_));
  offset_->setToolTip(QStringLiteral("Where in the period each slot starts, minutes:seconds"));
  form->addRow(QStringLiteral("Offset (MM:SS)"), offset_);
  repeats_ = Spin(this, 1, kMaxRepeats, c.repeats);
  form->addRow(QStringLiteral("Copies in a slot"), repeats_);
  count_ = Spin(this, 0, 1 << 30, c.count);
  // Shown in place of the lowest value, so a count of 0 reads "until stopped".
  count_->setSpecialValueText(QStringLiteral("until stopped"));
  form->addRow(QStringLiteral("Slots"), count_);
  cycle_ = new QComboBox(this);
  // Stored by index as well: ScheduleSettingsFrom takes 1 as First, 2 as Second and anything else
  // as Every.
  cycle_->addItems({QStringLiteral("Every period"), QStringLiteral("First of two (sked)"),
                    QStringLiteral("Second of two (sked)")});
  cycle_->setCurrentIndex(c.cycle);
  form->addRow(QStringLiteral("Cycle"), cycle_);
  id_ = new QComboBox(this);
  // Here 0 is none and 2 is start and end; any other number means the end.
  id_->addItems(
      {QStringLiteral("None"), QStringLiteral("At the end"), QStringLiteral("At start and end")});
  id_->setCurrentIndex(c.id);
  form->addRow(QStringLiteral("CW identification"), id_);
  hours_ = new QCheckBox(QStringLiteral("Only from"), this);
  hours_->setChecked(c.hoursLimited);
  from_ = Spin(this, 0, 23, c.hoursFrom);
  // Goes one further than the start, so that the hours can run to 24:00. Both boxes can be set at
  // any time, but they count only while the check box is ticked.
  to_ = Spin(this, 0, 24, c.hoursTo);
  auto* hours = new QHBoxLayout;
  hours->addWidget(hours_);
  hours->addWidget(from_);
  hours->addWidget(new QLabel(QStringLiteral(":00 to"), this));
  hours->addWidget(to_);
  hours->addWidget(new QLabel(QStringLiteral(":00 UTC"), this));
  form->addRow(QStringLiteral("Hours"), hours);

  note_ = new QLabel(this);
  note_->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Buttons in the action role do not close the dialog, so StartClicked decides when to accept;
  // only Close reaches reject.
  startButton_ = buttons->addButton(QStringLiteral("Start"), QDialogButtonBox::ActionRole);
  stopButton_ = buttons->addButton(QStringLiteral("Stop schedule"), QDialogButtonBox::ActionRole);
  connect(startButton_, &QPushButton::clicked, this, [this] { StartClicked(); });
  connect(stopButton_, &QPushButton::clicked, this, [this] {
    if (stop_) stop_();
    SetNote("Schedule stopped");
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addWidget(note_);
  all->addWidget(buttons);
}

// Reads the controls without judging them: offsetSeconds is -1 when the offset cannot be read,
// which the caller has to check. The text is taken along in capitals even when another source is
// chosen.
ScheduleChoice ScheduleDialog::Choice() const {
  ScheduleChoice c;
  c.source = source_->currentIndex();
  c.text = text_->text().toUpper().toStdString();
  c.periodMinutes = period_->value();
  c.offsetSeconds = OffsetSeconds(offset_->text());
  c.repeats = repeats_->value();
  c.count = count_->value();
  c.cycle = cycle_->currentIndex();
  c.id = id_->currentIndex();
  c.hoursLimited = hours_->isChecked();
  c.hoursFrom = from_->value();
  c.hoursTo = to_->value();
  return c;
}

void ScheduleDialog::SetNote(const std::string& text) {
  note_->setText(QString::fromStdString(text));
}

void ScheduleDialog::StartClicked() {
  const ScheduleChoice c = Choice();
  if (c.offsetSeconds < 0) {
    SetNote("The offset is minutes and seconds, MM:SS");
    return;
  }
  // An empty answer means the schedule was accepted; without a start callback the choice counts as
  // accepted too.
  const std::string refusal = start_ ? start_(c) : "";
  if (!refusal.empty()) {
    SetNote(refusal);
    return;
  }
  // Reached only after a successful start, so a refused choice does not replace the remembered
  // one.
  RememberSchedule(c);
  accept();
}

// Does nothing without a ScheduledSending, which exists only while one is attached. The callbacks
// hold its plain pointer, so it must last as long as the dialog, which lives in this call.
void OpenScheduleDialog() {
  ScheduledSending* sending = CurrentScheduledSending();
  if (!sending) return;
  ScheduleDialog dialog(
      CurrentDeviceSettings().schedule,
      [sending](const ScheduleChoice& c) { return sending->Start(c); },
      [sending] { sending->Stop(); }, Form1 ? Form1->Window() : nullptr);
  if (sending->Active()) {
    dialog.SetNote("A schedule is under way. " + sending->LastEventText());
  } else if (!sending->LastEventText().empty()) {
    dialog.SetNote(sending->LastEventText());
  }
  if (Driver) {
    Driver(dialog);
  } else {
    dialog.exec();
  }
  // Runs however the dialog ended, and puts the focus back in the transmit buffer.
  if (Form1) {
    Form1->UpdateStatusLine();
    Form1->Memo4->SetFocus();
  }
}

// An empty function brings back the normal modal run.
void SetScheduleDialogDriver(std::function<void(ScheduleDialog&)> driver) {
  Driver = std::move(driver);
}
