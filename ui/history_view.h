// SPDX-License-Identifier: GPL-3.0-or-later
// The Reception window's scrolling views: rows drawn as they come into view, a selection made with
// the mouse, copied as an image.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <functional>

#include "core/pixels.h"

// A column of rows drawn on demand as they scroll into view (a day of rows would not fit in
// memory as one picture at 8x).
class HistoryView : public QAbstractScrollArea {
 public:
  struct Rows {
    std::function<int()> count;                            // rows, oldest first
    std::function<int()> height;                           // screen pixels per row
    std::function<int()> width;                            // screen pixels
    std::function<void(int row, PixelSurface& out)> draw;  // onto out, width x height
  };
  HistoryView(Rows rows, QWidget* parent);

  // The rows have changed: when the newest was in view it stays in view.
  void Changed();
  int ContentWidth() const;
  int ContentHeight() const;
  // The part of the content in view, in content pixels.
  QRect Visible() const;
  // Any part of the content as a picture (white outside the rows).
  QImage Render(const QRect& content) const;
  // The rectangle chosen with the mouse (content pixels; empty: none).
  QRect Selection() const { return selection_; }
  void SetSelection(const QRect& content);
  // Copies the selection to the clipboard as an image; false when there is none.
  bool CopySelection();
  void ScrollToNewest();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void UpdateBars();
  QPoint ToContent(const QPoint& viewport) const;

  Rows rows_;
  QRect selection_;
  QPoint anchor_;
  bool selecting_ = false;
};

// The surface as a picture, without a copy (it must outlive the picture).
QImage WrapSurface(const PixelSurface& s);
