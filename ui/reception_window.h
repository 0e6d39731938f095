// SPDX-License-Identifier: GPL-3.0-or-later
// The Reception window: the session's classic lines and deep raster under a UTC scale, the text
// read, its readouts, zoom, saving and copying, and what the receiver is doing right now.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "core/pixels.h"
#include "station/reception/latest_images.h"
#include "station/reception/reception.h"
#include "ui/history_view.h"

class ArchiveDialog;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTimer;
class WindowReception;

class ReceptionWindow : public QWidget {
 public:
  enum class View { SideBySide, Classic, Deep };

  explicit ReceptionWindow(WindowReception& reception);
  ~ReceptionWindow() override;

  // After every block: new rows, text and readouts.
  void HistoryChanged();
  // A confirmation (or its refusal) of an expected message came: shown in its own list.
  void ExpectChanged();
  // The Expecting field: texts separated by '|'; Enter (or leaving it) starts the search.
  QLineEdit& Expecting() { return *expecting_; }
  QPlainTextEdit& Confirmations() { return *confirmations_; }
  // The indicator's look at the receiver (twice a second while the window is shown).
  void RefreshState();

  void SetView(View view);
  View CurrentView() const { return view_; }
  void SetZoom(int zoom);  // 1..8
  int Zoom() const { return zoom_; }

  // The views shown, side by side: what is in view, or the whole history (rows bottom-aligned,
  // so both end at the newest), under a caption band (PictureCaption). False with the reason in
  // error; nothing is left then.
  bool SaveVisible(const std::string& path, std::string& error);
  bool SaveWhole(const std::string& path, std::string& error);
  // The views' part of those pictures, without the caption band.
  QSize WholeSize() const;
  QSize VisibleSize() const;
  // What the caption of a picture of the whole history or of what is in view says: the UTC span
  // of its rows, the station, the frequency heard, the deep receiver's readouts and the text read
  // in the span.
  Caption PictureCaption(bool whole) const;
  // Where Save proposes to write: quintor2-YYYYMMDD-HHMMZ.png (the reception's UTC time now) in
  // the archive's folder, or the home folder while there is none on disk.
  std::string ProposedPicturePath() const;

  HistoryView& ClassicView() { return *classic_; }
  HistoryView& DeepView() { return *deep_; }
  QPlainTextEdit& Text() { return *text_; }
  // Provisional text in the text box: the look-ahead may still correct it.
  static QColor ProvisionalColour() { return QColor(128, 128, 128); }
  QString StateCaption() const;
  QString ReadoutsCaption() const;
  QString ArchiveCaption() const;

  // The Archive... button: the archive's settings in a dialog of their own, filled from the
  // machine settings; its OK keeps them, and the caption follows.
  void OpenArchiveDialog();
  // Test seam: while set, the filled dialog goes to driver instead of being run.
  void SetArchiveDialogDriver(std::function<void(ArchiveDialog&)> driver) {
    archiveDriver_ = std::move(driver);
  }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  int ClassicRows() const;
  void DrawClassic(int row, PixelSurface& out) const;
  void AskAndSave(bool whole);
  // Rows [first, end) of each view a picture holds (empty for a view not shown).
  struct RowSpan {
    int first = 0, end = 0;
  };
  RowSpan Rows(const HistoryView* view, bool whole) const;
  void SaveLayout() const;
  // The pending text as the last block of the text box, its provisional part grey, taken out
  // again before final lines are added.
  void ShowPending(const PendingText& pending);
  void RemovePending();

  WindowReception& reception_;
  View view_ = View::SideBySide;
  int zoom_ = 2;
  HistoryView* classic_ = nullptr;
  HistoryView* deep_ = nullptr;
  QWidget* deepPane_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QLineEdit* expecting_ = nullptr;
  QPlainTextEdit* confirmations_ = nullptr;
  size_t expectShown_ = 0;
  QLabel* state_ = nullptr;
  QLabel* readouts_ = nullptr;
  QLabel* archive_ = nullptr;
  std::function<void(ArchiveDialog&)> archiveDriver_;
  QComboBox* viewChoice_ = nullptr;
  QSpinBox* zoomChoice_ = nullptr;
  QTimer* look_ = nullptr;
  uint64_t linesShown_ = 0;
  PendingText pendingShown_;
  bool pendingBlock_ = false;      // the text box ends in the pending block
  bool pendingSeparated_ = false;  // and a block separator put before it
  uint64_t revision_ = ~uint64_t{0};
};
