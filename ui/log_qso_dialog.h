// SPDX-License-Identifier: GPL-3.0-or-later
// The Log QSO dialog: the contact as the window saw it, for the operator to check and complete;
// Enter adds it to the log file (and tells the log program when that is on).
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "platform/machine_settings.h"
#include "station/qso_log.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class LogQsoDialog final : public QDialog {
 public:
  // log: keeps the contact; "" or why it could not be kept, which leaves the dialog open.
  LogQsoDialog(const QsoRecord& qso, const LogChoice& choice,
               std::function<std::string(const QsoRecord&, const LogChoice&)> log,
               QWidget* parent = nullptr);

  // The contact as the controls hold it, or none with the reason in Note().
  std::optional<QsoRecord> Record();
  // The file, locator and log program as the controls hold them.
  LogChoice Choice() const;

  // The controls, for tests that work the dialog as an operator would.
  QLineEdit* CallBox() const { return call_; }
  QLineEdit* StartBox() const { return start_; }  // UTC, YYYY-MM-DD HH:MM:SS
  QLineEdit* EndBox() const { return end_; }
  QLineEdit* FrequencyBox() const { return frequency_; }  // MHz; empty: unknown
  QLabel* ModeLabel() const { return mode_; }
  QLineEdit* RstSentBox() const { return rstSent_; }
  QLineEdit* RstRcvdBox() const { return rstRcvd_; }
  QLineEdit* CommentBox() const { return comment_; }
  QLineEdit* LocatorBox() const { return locator_; }
  QLineEdit* FileBox() const { return file_; }
  QCheckBox* UdpCheck() const { return udp_; }
  QLineEdit* UdpAddressBox() const { return udpAddress_; }
  QLabel* Note() const { return note_; }
  QPushButton* LogButton() const { return logButton_; }

 private:
  void LogClicked();

  std::function<std::string(const QsoRecord&, const LogChoice&)> log_;
  QsoRecord filled_;
  QLineEdit* call_;
  QLineEdit* start_;
  QLineEdit* end_;
  QLineEdit* frequency_;
  QLabel* mode_;
  QLineEdit* rstSent_;
  QLineEdit* rstRcvd_;
  QLineEdit* comment_;
  QLineEdit* locator_;
  QLineEdit* file_;
  QCheckBox* udp_;
  QLineEdit* udpAddress_;
  QLabel* note_;
  QPushButton* logButton_;
};

// "2026-12-17 06:10:03" (UTC), as the dialog shows a time.
std::string DialogUtcText(UtcTime t);
// The same read back, seconds optional; none when it is no time.
std::optional<UtcTime> ParseDialogUtc(const std::string& text);

// LogQso1's click: the dialog over the window, filled from it.
void OpenLogQsoDialog();
// Test seam: while set, OpenLogQsoDialog hands the filled dialog to driver instead of running it.
void SetLogQsoDialogDriver(std::function<void(LogQsoDialog&)> driver);
