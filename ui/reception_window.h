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
#include "station/reception/reception.h"
#include "ui/history_view.h"

class QComboBox;
class QLabel;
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
  // The indicator's look at the receiver (twice a second while the window is shown).
  void RefreshState();

  void SetView(View view);
  View CurrentView() const { return view_; }
  void SetZoom(int zoom);  // 1..8
  int Zoom() const { return zoom_; }

  // The views shown, side by side: what is in view, or the whole history (rows bottom-aligned,
  // so both end at the newest). False with the reason in error; nothing is left then.
  bool SaveVisible(const std::string& path, std::string& error);
  bool SaveWhole(const std::string& path, std::string& error);
  QSize WholeSize() const;
  QSize VisibleSize() const;

  HistoryView& ClassicView() { return *classic_; }
  HistoryView& DeepView() { return *deep_; }
  QPlainTextEdit& Text() { return *text_; }
  // Provisional text in the text box: the look-ahead may still correct it.
  static QColor ProvisionalColour() { return QColor(128, 128, 128); }
  QString StateCaption() const;
  QString ReadoutsCaption() const;
  QString ArchiveCaption() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  int ClassicRows() const;
  void DrawClassic(int row, PixelSurface& out) const;
  void AskAndSave(bool whole);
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
  QLabel* state_ = nullptr;
  QLabel* readouts_ = nullptr;
  QLabel* archive_ = nullptr;
  QComboBox* viewChoice_ = nullptr;
  QSpinBox* zoomChoice_ = nullptr;
  QTimer* look_ = nullptr;
  uint64_t linesShown_ = 0;
  PendingText pendingShown_;
  bool pendingBlock_ = false;      // the text box ends in the pending block
  bool pendingSeparated_ = false;  // and a block separator put before it
  uint64_t revision_ = ~uint64_t{0};
};
