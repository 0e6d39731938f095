// SPDX-License-Identifier: GPL-3.0-or-later
// The Reception window: the session's classic lines and deep raster under a UTC scale, the text
// read, its readouts, zoom, saving and copying, and what the receiver is doing right now.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "core/pixels.h"
#include "ui/history_view.h"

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
  // so both end at the newest). False with the reason in error; nothing is left then.
  bool SaveVisible(const std::string& path, std::string& error);
  bool SaveWhole(const std::string& path, std::string& error);
  QSize WholeSize() const;
  QSize VisibleSize() const;

  HistoryView& ClassicView() { return *classic_; }
  HistoryView& DeepView() { return *deep_; }
  QPlainTextEdit& Text() { return *text_; }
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
  QComboBox* viewChoice_ = nullptr;
  QSpinBox* zoomChoice_ = nullptr;
  QTimer* look_ = nullptr;
  uint64_t linesShown_ = 0;
  uint64_t revision_ = ~uint64_t{0};
};
