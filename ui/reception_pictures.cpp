// SPDX-License-Identifier: GPL-3.0-or-later
// The Reception window's pictures: what is in view or the whole history, the two views side by side
// as shown under a caption band like the latest images', written whole or not at all.
#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "core/state.h"
#include "platform/dialogs.h"
#include "platform/png_file.h"
#include "station/device_settings.h"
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

// "SNR -12.5 dB  offset +2.1 Hz  clock +85 ppm", as the listener's status line words them.
std::string ReadoutsText(const deep::Readouts& r) {
  if (r.snrDb <= -99) return "deep receiver: no signal";
  char text[128];
  std::snprintf(text, sizeof text, "deep receiver: SNR %.1f dB  offset %+.1f Hz", r.snrDb,
                r.markOffsetHz);
  std::string s = text;
  if (r.clockValid) {
    std::snprintf(text, sizeof text, "  clock %+.0f ppm", r.clockPpm);
    s += text;
  }
  return s;
}

}  // namespace

ReceptionWindow::RowSpan ReceptionWindow::Rows(const HistoryView* view, bool whole) const {
  if (!view->isVisibleTo(this)) return {};
  const int height = view == classic_ ? ClassicRowHeight(zoom_) : DeepRowHeight(zoom_);
  if (whole) return {0, view->ContentHeight() / height};
  const QRect shown = view->Visible();
  if (shown.isEmpty()) return {};
  return {shown.top() / height, (shown.bottom() + height) / height};
}

Caption ReceptionWindow::PictureCaption(bool whole) const {
  const ReceptionHistory& history = reception_.History();
  UtcTime first = UtcTime::max(), last = UtcTime::min();
  auto take = [&](UtcTime a, UtcTime b) {
    first = std::min(first, a);
    last = std::max(last, b);
  };
  const RowSpan classic = Rows(classic_, whole);
  const auto& lines = history.ClassicLines();
  for (int r = classic.first; r < classic.end; ++r) {
    if (r < static_cast<int>(lines.size())) {
      take(lines[static_cast<size_t>(r)].start, lines[static_cast<size_t>(r)].end);
    } else {
      take(reception_.Session().LineStart(), reception_.Session().LastBlockAt());
    }
  }
  const RowSpan deep = Rows(deep_, whole);
  const ColumnStore& columns = history.Columns();
  const int64_t from = (history.FirstDeepRow() + deep.first) * kDeepRowColumns;
  const int64_t to = (history.FirstDeepRow() + deep.end) * kDeepRowColumns;
  for (int64_t c = std::max(from, columns.First()); c < std::min(to, columns.End()); ++c) {
    if (const StampedColumn* column = columns.Column(c)) take(column->utc, column->utc);
  }
  Caption caption;
  if (first > last) first = last = reception_.Session().Now();
  caption.start = first;
  caption.end = last;
  if (std::strcmp(Callsign, "NOCALL") != 0) caption.call = Callsign;
  caption.locator = CurrentDeviceSettings().log.locator;
  // The text read in the span, with the readouts of its last line (the readouts now without one).
  deep::Readouts readouts = reception_.Session().Readouts();
  for (const StampedLine& line : history.TextLines()) {
    if (line.end < first || line.start > last) continue;
    if (!caption.text.empty()) caption.text += "  ";
    caption.text += line.text;
    readouts = line.readouts;
  }
  caption.frequency = RecordFrequency(reception_.DialAt(last), readouts);
  caption.receiver = ReadoutsText(readouts);
  return caption;
}

std::string ReceptionWindow::ProposedPicturePath() const {
  std::string folder = WindowReception::ArchiveFromSettings().folder;
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    folder = QDir::homePath().toStdString();
  }
  const std::string date = UtcDate(reception_.Session().Now());
  const std::string hhmm = UtcHhmmss(reception_.Session().Now()).substr(0, 4);
  return folder + "/quintor2-" + date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + "-" +
         hhmm + "Z.png";
}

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
  const QSize views = VisibleSize();
  if (views.isEmpty()) {
    error = "nothing has been received yet";
    return false;
  }
  const CaptionLines lines = LayOutCaption(PictureCaption(false), views.width());
  PixelSurface band(views.width(), CaptionHeight(lines));
  DrawCaption(band, lines);
  const int top = band.Height();
  const QSize size(views.width(), top + views.height());
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(QColor::fromRgb(kGapColour));
  for (int y = 0; y < top; ++y)
    std::memcpy(picture.scanLine(y), band.Row(y), static_cast<size_t>(band.Width()) * 4);
  QPainter painter(&picture);
  int x = 0;
  for (HistoryView* v : {classic_, deep_}) {
    if (!v->isVisibleTo(this) || v->Visible().isEmpty()) continue;
    const QImage part = v->Render(v->Visible());
    painter.drawImage(x, top, part);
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
  const QSize views = WholeSize();
  if (views.isEmpty()) {
    error = "nothing has been received yet";
    return false;
  }
  const CaptionLines lines = LayOutCaption(PictureCaption(true), views.width());
  PixelSurface band(views.width(), CaptionHeight(lines));
  DrawCaption(band, lines);
  const int bandHeight = band.Height();
  const QSize size = views;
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
      path, size.width(), bandHeight + size.height(),
      [&](int y) -> const uint32_t* {
        if (y < bandHeight) return band.Row(y);
        y -= bandHeight;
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
      QString::fromStdString(ProposedPicturePath()), QStringLiteral("PNG pictures (*.png)"));
  if (path.isEmpty()) return;
  std::string error;
  const bool ok =
      whole ? SaveWhole(path.toStdString(), error) : SaveVisible(path.toStdString(), error);
  if (!ok) ShowMessageBox(kQuintoraTitle, error, MessageIcon::Warning);
}
