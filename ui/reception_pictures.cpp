// SPDX-License-Identifier: GPL-3.0-or-later
// The Reception window's pictures: what is in view or the whole history, the two views side by side
// as shown, written whole or not at all.
#include <QFileDialog>
#include <QPainter>
#include <algorithm>
#include <functional>

#include "platform/dialogs.h"
#include "platform/png_file.h"
#include "station/reception/history_picture.h"
#include "ui/reception.h"
#include "ui/reception_window.h"

namespace {

constexpr int kSideGap = 8;                // screen pixels between the two views in a picture
constexpr uint32_t kGapColour = 0xD0D0D0;  // that gap's grey

// Writes a picture whole or not at all, rows from row(y) (0x00RRGGBB).
bool WritePicture(const std::string& path, int width, int height,
                  const std::function<const uint32_t*(int y)>& row, std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "nothing has been received yet";
    return false;
  }
  return WritePng(
      path, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
      [&](uint32_t y) { return row(static_cast<int>(y)); }, error);
}

}  // namespace

QSize ReceptionWindow::WholeSize() const {
  const int wc = view_ != View::Deep ? classic_->ContentWidth() : 0;
  const int hc = view_ != View::Deep ? classic_->ContentHeight() : 0;
  const int wd = view_ != View::Classic ? deep_->ContentWidth() : 0;
  const int hd = view_ != View::Classic ? deep_->ContentHeight() : 0;
  return {wc + (wc > 0 && wd > 0 ? kSideGap : 0) + wd, std::max(hc, hd)};
}

QSize ReceptionWindow::VisibleSize() const {
  const QSize c = view_ != View::Deep ? classic_->Visible().size() : QSize(0, 0);
  const QSize d = view_ != View::Classic ? deep_->Visible().size() : QSize(0, 0);
  return {c.width() + (c.width() > 0 && d.width() > 0 ? kSideGap : 0) + d.width(),
          std::max(c.height(), d.height())};
}

bool ReceptionWindow::SaveVisible(const std::string& path, std::string& error) {
  const QSize size = VisibleSize();
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(QColor::fromRgb(kGapColour));
  QPainter painter(&picture);
  int x = 0;
  for (HistoryView* v : {classic_, deep_}) {
    if (!v->isVisibleTo(this) || v->Visible().isEmpty()) continue;
    const QImage part = v->Render(v->Visible());
    painter.drawImage(x, 0, part);
    x += part.width() + kSideGap;
  }
  painter.end();
  return WritePicture(
      path, size.width(), size.height(),
      [&](int y) { return reinterpret_cast<const uint32_t*>(picture.constScanLine(y)); }, error);
}

bool ReceptionWindow::SaveWhole(const std::string& path, std::string& error) {
  // A row of the picture at a time from each view's rows, so a day at 8x needs no more memory
  // than a row of each.
  struct Side {
    HistoryView* view;
    int x = 0, top = 0, rowHeight = 1, drawn = -1;
    PixelSurface row{1, 1};
  };
  const QSize size = WholeSize();
  std::vector<Side> sides;
  int x = 0;
  for (HistoryView* v : {classic_, deep_}) {
    if (!v->isVisibleTo(this) || v->ContentHeight() == 0) continue;
    Side s{v};
    s.x = x;
    s.top = size.height() - v->ContentHeight();  // the newest rows end at the bottom
    s.rowHeight = v == classic_ ? ClassicRowHeight(zoom_) : DeepRowHeight(zoom_);
    s.row = PixelSurface(v->ContentWidth(), s.rowHeight);
    sides.push_back(std::move(s));
    x += v->ContentWidth() + kSideGap;
  }
  std::vector<uint32_t> line(static_cast<size_t>(std::max(size.width(), 1)));
  return WritePicture(
      path, size.width(), size.height(),
      [&](int y) {
        std::fill(line.begin(), line.end(), kGapColour);
        for (Side& s : sides) {
          const int w = s.row.Width();
          if (y < s.top) {
            std::fill(line.begin() + s.x, line.begin() + s.x + w, kWhite);
            continue;
          }
          const int r = (y - s.top) / s.rowHeight;
          if (r != s.drawn) {
            if (s.view == classic_) {
              DrawClassic(r, s.row);
            } else {
              const ReceptionHistory& h = reception_.History();
              DrawDeepRow(s.row, 0, h.Columns(), h.FirstDeepRow() + r, zoom_);
            }
            s.drawn = r;
          }
          const uint32_t* src = s.row.Row((y - s.top) % s.rowHeight);
          std::copy(src, src + w, line.begin() + s.x);
        }
        return line.data();
      },
      error);
}

void ReceptionWindow::AskAndSave(bool whole) {
  const QString path = QFileDialog::getSaveFileName(
      this,
      whole ? QStringLiteral("Save the whole history") : QStringLiteral("Save what is in view"),
      QStringLiteral("reception.png"), QStringLiteral("PNG pictures (*.png)"));
  if (path.isEmpty()) return;
  std::string error;
  const bool ok =
      whole ? SaveWhole(path.toStdString(), error) : SaveVisible(path.toStdString(), error);
  if (!ok) ShowMessageBox(kQuintoraTitle, error, MessageIcon::Warning);
}
