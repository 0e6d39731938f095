// SPDX-License-Identifier: GPL-3.0-or-later
// The Schedule dialog: what to send, when and how often; Start makes the schedule (or says why it
// cannot be), Stop ends the one under way. Its fields are a ScheduleChoice.
#pragma once

#include <QDialog>
#include <functional>

#include "platform/machine_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class ScheduleDialog final : public QDialog {
 public:
  // start: makes the schedule, "" or the reason it cannot be; stop: ends the one under way.
  ScheduleDialog(const ScheduleChoice& choice,
                 std::function<std::string(const ScheduleChoice&)> start,
                 std::function<void()> stop, QWidget* parent = nullptr);

  // The choice as the controls now hold it.
  ScheduleChoice Choice() const;
  // What the dialog says of the schedule: under way, its last event, or why Start refused.
  void SetNote(const std::string& text);

  // The controls, for tests that work the dialog as an operator would.
  QComboBox* SourceBox() const { return source_; }
  QLineEdit* TextBox() const { return text_; }
  QSpinBox* PeriodBox() const { return period_; }
  QLineEdit* OffsetBox() const { return offset_; }  // MM:SS
  QSpinBox* RepeatsBox() const { return repeats_; }
  QSpinBox* CountBox() const { return count_; }
  QComboBox* CycleBox() const { return cycle_; }
  QComboBox* IdBox() const { return id_; }
  QCheckBox* HoursCheck() const { return hours_; }
  QSpinBox* FromBox() const { return from_; }
  QSpinBox* ToBox() const { return to_; }
  QLabel* Note() const { return note_; }
  QPushButton* StartButton() const { return startButton_; }
  QPushButton* StopButton() const { return stopButton_; }

 private:
  void StartClicked();

  std::function<std::string(const ScheduleChoice&)> start_;
  std::function<void()> stop_;
  QComboBox* source_;
  QLineEdit* text_;
  QSpinBox* period_;
  QLineEdit* offset_;
  QSpinBox* repeats_;
  QSpinBox* count_;
  QComboBox* cycle_;
  QComboBox* id_;
  QCheckBox* hours_;
  QSpinBox* from_;
  QSpinBox* to_;
  QLabel* note_;
  QPushButton* startButton_;
  QPushButton* stopButton_;
};

// Schedule1's click: the dialog over the window, filled with the last schedule made.
void OpenScheduleDialog();
// Test seam: while set, OpenScheduleDialog hands the filled dialog to driver instead of running it.
void SetScheduleDialogDriver(std::function<void(ScheduleDialog&)> driver);
