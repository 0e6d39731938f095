// SPDX-License-Identifier: GPL-3.0-or-later
// The Archive dialog, from the Reception window: whether the archive is kept, its folder, whether
// it keeps the audio, and how much room it may take before its oldest days are removed.
#pragma once

#include <QDialog>
#include <string>

#include "platform/machine_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class ArchiveDialog final : public QDialog {
 public:
  // defaultFolder: shown for an empty folder, the one the archive then uses.
  ArchiveDialog(const ArchiveChoice& choice, const std::string& defaultFolder,
                QWidget* parent = nullptr);

  // The choice as the controls now hold it.
  ArchiveChoice Choice() const;

  // OK: keeps the choice in the machine settings (the reception takes it with its next block);
  // if they cannot be written, says so and stays open.
  void accept() override;

  // The controls, for tests that work the dialog as an operator would.
  QCheckBox* EnabledCheck() const { return enabled_; }
  QLineEdit* FolderBox() const { return folder_; }
  QPushButton* ChooseButton() const { return choose_; }
  QCheckBox* AudioCheck() const { return audio_; }
  QSpinBox* LimitBox() const { return limit_; }  // GB; 0: never remove

 private:
  void ChooseFolder();
  void FollowEnabled();

  ArchiveChoice original_;
  QCheckBox* enabled_;
  QLineEdit* folder_;
  QPushButton* choose_;
  QCheckBox* audio_;
  QSpinBox* limit_;
  QLabel* note_;
};
