// SPDX-License-Identifier: GPL-3.0-or-later
// The room is set in whole GB, which is how a disk is thought of; the settings keep MB so that a
// hand-edited file may say less. An empty folder stays empty, so the default follows XDG_DATA_HOME.
#include "ui/archive_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/dialogs.h"
#include "station/device_settings.h"

namespace {
// Edits the archive settings and stores them on OK. The constructor fills the controls from the
// given choice and keeps it in original_; Choice() reads the controls back and needs original_ to
// tell an untouched limit from a changed one; accept() closes the dialog only once the choice has
// been stored. A GB counts as 1000 MB in both directions, so the rounding in the constructor and
// in Choice() must stay the same.
constexpr int kMbPerGb = 1000;
}  // namespace

ArchiveDialog::ArchiveDialog(const ArchiveChoice& choice, const std::string& defaultFolder,
                             QWidget* parent)
    : QDialog(parent), original_(choice) {
  setWindowTitle(QStringLiteral("Archive"));
  enabled_ = new QCheckBox(QStringLiteral("&Keep an archive of what is received"), this);
  enabled_->setChecked(choice.enabled);
  folder_ = new QLineEdit(QString::fromStdString(choice.folder), this);
  folder_->setPlaceholderText(QString::fromStdString(defaultFolder));
  folder_->setToolTip(QStringLiteral("A folder per UTC day goes in it; empty: %1")
                          .arg(QString::fromStdString(defaultFolder)));
  choose_ = new QPushButton(QStringLiteral("C&hoose..."), this);
  auto* folderRow = new QHBoxLayout();
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(choose_);
  audio_ =
      new QCheckBox(QStringLiteral("Keep the received &audio too (FLAC, about 1 GB a day)"), this);
  audio_->setChecked(choice.audio);
  limit_ = new QSpinBox(this);
  limit_->setRange(0, kMaxArchiveLimitMb / kMbPerGb);
  limit_->setSuffix(QStringLiteral(" GB"));
  limit_->setSpecialValueText(QStringLiteral("No limit (never remove)"));
  // Rounds up, so 1500 MB shows as (1500 + 999) / 1000 = 2 GB, and a limit of 1 MB shows as 1
  // rather than as 0, which would read as no limit.
  limit_->setValue((choice.limitMb + kMbPerGb - 1) / kMbPerGb);
  limit_->setToolTip(QStringLiteral("Past this, the oldest UTC days are removed, never today's"));
  note_ = new QLabel(
      QStringLiteral("Past the limit the oldest days are removed whole, every 10 minutes of "
                     "reception; today's folder always stays."),
      this);
  note_->setWordWrap(true);

  auto* form = new QFormLayout();
  form->addRow(enabled_);
  form->addRow(QStringLiteral("&Folder:"), folderRow);
  form->addRow(audio_);
  form->addRow(QStringLiteral("&Room it may take:"), limit_);
  form->addRow(note_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(choose_, &QPushButton::clicked, this, [this] { ChooseFolder(); });
  connect(enabled_, &QCheckBox::toggled, this, [this] { FollowEnabled(); });
  // The box was ticked before its signal was connected, so the first state has to be applied by
  // hand.
  FollowEnabled();
}

void ArchiveDialog::FollowEnabled() {
  const bool on = enabled_->isChecked();
  // enabled_ itself is not in the list, or the archive could not be switched on again. Choice()
  // still reads the disabled controls, so their values survive switching off.
  for (QWidget* w : std::initializer_list<QWidget*>{folder_, choose_, audio_, limit_})
    w->setEnabled(on);
}

void ArchiveDialog::ChooseFolder() {
  const QString start = folder_->text().isEmpty() ? folder_->placeholderText() : folder_->text();
  const QString chosen =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Archive folder"), start);
  // A cancelled folder dialog returns an empty string, which would otherwise wipe the folder
  // already entered.
  if (!chosen.isEmpty()) folder_->setText(chosen);
}

ArchiveChoice ArchiveDialog::Choice() const {
  ArchiveChoice c;
  c.enabled = enabled_->isChecked();
  c.folder = folder_->text().trimmed().toStdString();
  c.audio = audio_->isChecked();
  // A limit read from the file in MB stays as it was unless the operator changed it.
  const int shown = (original_.limitMb + kMbPerGb - 1) / kMbPerGb;
  // With 1500 MB stored, shown is 2: a box still at 2 gives back 1500, a box at 3 gives 3000.
  c.limitMb = limit_->value() == shown ? original_.limitMb : limit_->value() * kMbPerGb;
  return c;
}

void ArchiveDialog::accept() {
  // Stored before closing, so that a failed write leaves the dialog open with the entries intact.
  if (!RememberArchiveChoice(Choice())) {
    ShowMessageBox(kQuintoraTitle, "Cannot create file " + MachineSettingsPath(),
                   MessageIcon::Error);
    return;
  }
  QDialog::accept();
}
