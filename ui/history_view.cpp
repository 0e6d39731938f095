// SPDX-License-Identifier: GPL-3.0-or-later
// Rows are drawn only as they scroll into view: a day of them at 8x would not fit in memory.
#include "ui/history_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

// Scrolls over a tall picture made of equal rows, drawn through callbacks only when needed. Render
// does all the row drawing: paintEvent asks it for the part under the scroll bars, CopySelection
// for the selected rectangle. Selections are kept in content pixels, ToContent adding the bar
// values to mouse points, so they stay on their rows while the view scrolls. Changed has to follow
// a change of the rows, since the bars' ranges come from their count and size.
QImage WrapSurface(const PixelSurface& s) {
  return QImage(reinterpret_cast<const uchar*>(s.Data()), s.Width(), s.Height(), s.Width() * 4,
                QImage::Format_RGB32);
}

HistoryView::HistoryView(Rows rows, QWidget* parent)
    : QAbstractScrollArea(parent), rows_(std::move(rows)) {
  // paintEvent covers the whole viewport, as Render fills with white first, so Qt need not clear
  // it beforehand.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(16);
  horizontalScrollBar()->setSingleStep(16);
}

int HistoryView::ContentWidth() const {
  return rows_.count() > 0 ? rows_.width() : 0;
}

int HistoryView::ContentHeight() const {
  return rows_.count() * rows_.height();
}

QRect HistoryView::Visible() const {
  const QRect content(0, 0, ContentWidth(), ContentHeight());
  return content.intersected(QRect(horizontalScrollBar()->value(), verticalScrollBar()->value(),
                                   viewport()->width(), viewport()->height()));
}

void HistoryView::UpdateBars() {
  verticalScrollBar()->setPageStep(viewport()->height());
  // With 1000 pixels of content in a 300 pixel viewport the maximum is 700, which puts the last
  // row at the bottom edge.
  verticalScrollBar()->setRange(0, std::max(0, ContentHeight() - viewport()->height()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, ContentWidth() - viewport()->width()));
}

void HistoryView::Changed() {
  QScrollBar* bar = verticalScrollBar();
  // Has to be read before UpdateBars moves the maximum. At 699 of 700 the newest counts as in
  // view; 40 more pixels make the maximum 740 and the bar follows.
  const bool newestInView = bar->value() >= bar->maximum() - 2;
  UpdateBars();
  if (newestInView) bar->setValue(bar->maximum());
  viewport()->update();
}

void HistoryView::ScrollToNewest() {
  UpdateBars();
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QImage HistoryView::Render(const QRect& content) const {
  QImage out(content.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  const int count = rows_.count(), height = rows_.height();
  // Without rows this also returns before the divisions by the row height.
  if (count == 0 || content.isEmpty()) return out;
  QPainter painter(&out);
  PixelSurface row(rows_.width(), height);
  // For rows 20 high and content from 50 to 109, rows 2 to 5 are drawn; row 2 lands at 40 - 50 =
  // -10, its upper half cut off.
  const int first = std::max(0, content.top() / height);
  const int last = std::min(count - 1, content.bottom() / height);
  for (int r = first; r <= last; ++r) {
    rows_.draw(r, row);
    // The pixels are copied into out here, so the one surface can be drawn over for the next row.
    painter.drawImage(QPoint(-content.left(), r * height - content.top()), WrapSurface(row));
  }
  return out;
}

void HistoryView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QRect view(horizontalScrollBar()->value(), verticalScrollBar()->value(),
                   viewport()->width(), viewport()->height());
  painter.drawImage(0, 0, Render(view));
  if (!selection_.isEmpty()) {
    painter.setPen(QColor(30, 60, 200));
    painter.setBrush(QColor(30, 60, 200, 50));
    // drawRect's outline reaches one pixel past the given width and height, hence the -1.
    painter.drawRect(selection_.translated(-view.topLeft()).adjusted(0, 0, -1, -1));
  }
}

void HistoryView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  Changed();
}

QPoint HistoryView::ToContent(const QPoint& p) const {
  return p + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void HistoryView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
  selecting_ = true;
  anchor_ = ToContent(e->position().toPoint());
  // A plain click therefore clears the selection.
  SetSelection({});
}

void HistoryView::mouseMoveEvent(QMouseEvent* e) {
  if (!selecting_) return;
  // normalized() lets the drag go up or left of the anchor.
  SetSelection(QRect(anchor_, ToContent(e->position().toPoint())).normalized());
}

void HistoryView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) selecting_ = false;
}

void HistoryView::SetSelection(const QRect& content) {
  // Clipped to the rows, so a drag wholly outside them selects nothing.
  selection_ = content.intersected(QRect(0, 0, ContentWidth(), ContentHeight()));
  viewport()->update();
}

bool HistoryView::CopySelection() {
  if (selection_.isEmpty()) return false;
  QApplication::clipboard()->setImage(Render(selection_));
  return true;
}

void HistoryView::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Copy)) {
    CopySelection();
    return;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

void HistoryView::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("&Copy selection as image"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(!selection_.isEmpty());
  if (menu.exec(e->globalPos()) == copy) CopySelection();
}

// ---- ReceptionWindow
