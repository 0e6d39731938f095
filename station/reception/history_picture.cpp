// SPDX-License-Identifier: GPL-3.0-or-later
// Rows top to bottom: a UTC minute scale, the picture (classic line, or six pixels a column with
// the spacer at the bottom), for deep rows the characters read in their font; the start at left.
#include "station/reception/history_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

#include "core/deep/constants.h"
#include "core/encoder.h"

namespace {

constexpr int kGap = 6;                                     // screen pixels under each row
constexpr double kSure = deep::kShownConfidence;            // less sure is the log's '_'
constexpr double kColumnSeconds = 6 * deep::kPixelSeconds;  // one Hell column, both receivers
constexpr uint32_t kLabel = Rgb(20, 40, 120);
constexpr uint32_t kTick = Rgb(0, 0, 0);

// 3 x 5 glyphs, rows top to bottom, bit 2 the left column.
const std::map<char, std::array<uint8_t, 5>> kSmallFont = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'-', {0, 0, 7, 0, 0}},
    {'Z', {7, 1, 2, 4, 7}}, {'.', {0, 0, 0, 0, 2}}};

// Draws the part of the rectangle that lies on the surface, so callers may pass positions partly
// or wholly outside it.
void Fill(PixelSurface& out, int x, int y, int w, int h, uint32_t colour) {
  const int x0 = std::max(x, 0), x1 = std::min(x + w, out.Width());
  const int y0 = std::max(y, 0), y1 = std::min(y + h, out.Height());
  for (int yy = y0; yy < y1; ++yy) {
    uint32_t* row = out.MutableRow(yy);
    // For a rectangle wholly off to one side x1 can be less than x0; taking the larger makes the
    // range empty instead of backwards.
    std::fill(row + x0, row + std::max(x0, x1), colour);
  }
}

// Minute ticks and labels over a row whose screen column x starts at time(x).
template <typename TimeAt>
void DrawScale(PixelSurface& out, int top, int left, int width, int perColumn, int columns,
               const TimeAt& timeAt) {
  // Far enough left that the first label passes the spacing test.
  int lastLabelEnd = -1000;
  for (int k = 0; k < columns; ++k) {
    const double t0 = std::chrono::duration<double>(timeAt(k).time_since_epoch()).count();
    const double next = std::ceil(t0 / 60.0) * 60.0;
    // A column gets a tick when a full minute falls from its start up to, but not including, its
    // end. One starting at 119.95 s has its next minute at 120 and is ticked if it lasts longer
    // than 0.05 s; a minute exactly on a boundary goes to the later column alone.
    if (next >= t0 + kColumnSeconds) continue;
    const int64_t minute = std::llround(next);
    const int x = left + k * perColumn;
    if (x >= left + width) break;
    // Every fifth minute has a tick of 6 pixels, the others 3; both stand on the bottom edge of
    // the scale.
    const bool major = minute % 300 == 0;
    Fill(out, x, top + kScaleHeight - (major ? 6 : 3), 1, major ? 6 : 3, kTick);
    const std::string label = UtcHhmm(UtcFromSeconds(minute));
    // A label needs 6 clear pixels after the one before, and 20 pixels, five characters of 4,
    // before the right edge. Otherwise the tick stands without one.
    if (x + 2 >= lastLabelEnd + 6 && x + 2 + 20 <= left + width) {
      lastLabelEnd = x + 2 + DrawSmallText(out, x + 2, top + 1, label, 1, kTick);
    }
  }
}

}  // namespace

// ---- ColumnStore

void ColumnStore::Add(const std::vector<StampedColumn>& columns,
                      const std::vector<StampedChar>& chars) {
  for (const StampedColumn& c : columns) {
    // The deep receiver numbers its columns consecutively; a new receiver starts again at 0.
    if (!columns_.empty() && c.column.index != End()) Clear();
    // Indices in the store therefore run without a hole, which lets Column find an entry by
    // subtracting First().
    columns_.push_back(c);
  }
  // Characters go in after the columns, since a restart found in the loop above clears the store
  // and would take them with it.
  for (const StampedChar& c : chars) chars_.push_back(c);
}

void ColumnStore::DropBefore(int64_t first) {
  while (!columns_.empty() && columns_.front().column.index < first) columns_.pop_front();
  while (!chars_.empty() && chars_.front().c.firstColumn < first) chars_.pop_front();
}

void ColumnStore::Clear() {
  columns_.clear();
  chars_.clear();
}

const StampedColumn* ColumnStore::Column(int64_t index) const {
  // Null is the normal answer for a column not kept; the time scale uses it to tell when to
  // estimate.
  if (columns_.empty() || index < First() || index >= End()) return nullptr;
  return &columns_[static_cast<size_t>(index - First())];
}

std::vector<const StampedChar*> ColumnStore::Chars(int64_t first, int64_t end) const {
  std::vector<const StampedChar*> out;
  // The binary search relies on the characters being stored in rising order of firstColumn. A
  // character belongs to the range its first column is in, even if it runs on past the end.
  auto it = std::lower_bound(chars_.begin(), chars_.end(), first,
                             [](const StampedChar& c, int64_t i) { return c.c.firstColumn < i; });
  for (; it != chars_.end() && it->c.firstColumn < end; ++it) out.push_back(&*it);
  return out;
}

// ---- sizes

namespace {
int TextDot(int scale) {
  // Half the column width, rounded down but at least one pixel: scale 1 gives 1, scale 5 gives 2.
  return std::max(1, scale / 2);
}
}  // namespace

int DeepRowHeight(int scale) {
  scale = std::clamp(scale, 1, 8);
  // Must add up to what DrawDeepRow lays out: scale, six raster pixels, a gap of 3, five text
  // dots, the gap below. At scale 4 that is 24 + 3 + 10 + 6 = 43 pixels under the time scale.
  return kScaleHeight + 6 * scale + 3 + 5 * TextDot(scale) + kGap;
}
int DeepRowWidth(int scale) {
  return kRowLabelWidth + kDeepRowColumns * std::clamp(scale, 1, 8);
}
int ClassicRowHeight(int zoom) {
  return kScaleHeight + 24 * std::clamp(zoom, 1, 8) + kGap;
}
int ClassicRowWidth(int zoom) {
  return kRowLabelWidth + 512 * std::clamp(zoom, 1, 8);
}

int DrawSmallText(PixelSurface& out, int x, int y, const std::string& text, int dot,
                  uint32_t colour) {
  const int start = x;
  for (char c : text) {
    auto it = kSmallFont.find(c);
    if (it != kSmallFont.end()) {
      for (int r = 0; r < 5; ++r) {
        for (int k = 0; k < 3; ++k) {
          // Bit 2 is the left column, so a row value of 6 lights the left and middle dots.
          if ((it->second[r] >> (2 - k)) & 1) Fill(out, x + k * dot, y + r * dot, dot, dot, colour);
        }
      }
    }
    // The step is three dots and a space, taken also for a character the font lacks, which leaves
    // a blank of the same width.
    x += 4 * dot;
  }
  return x - start;
}

// Paints one row of kDeepRowColumns columns, limited to those both stored and within from up to
// but not including `to`. Each column keeps its fixed place in the row, so a partly filled row
// leaves white where columns are absent.
void DrawDeepRow(PixelSurface& out, int top, const ColumnStore& store, int64_t row, int scale,
                 int64_t from, int64_t to) {
  scale = std::clamp(scale, 1, 8);
  const int height = DeepRowHeight(scale);
  Fill(out, 0, top, out.Width(), height, kWhite);
  const int64_t first = row * kDeepRowColumns;
  const int64_t lo = std::max({first, from, store.First()});
  const int64_t hi = std::min({first + kDeepRowColumns, to, store.End()});
  // The background is already cleared, so a row with nothing to show ends up blank. Past this
  // point column lo exists, which the dereferences below need.
  if (store.Empty() || lo >= hi) return;
  const int rasterTop = top + kScaleHeight;
  const int left = kRowLabelWidth;
  // Two-pixel dots make the label 10 high; taking 5 off the raster's middle centres it.
  DrawSmallText(out, 2, rasterTop + 3 * scale - 5, UtcHhmm(store.Column(lo)->utc), 2, kLabel);

  // The scale: times of the row's columns, estimated past its kept ends from the nearest kept.
  const StampedColumn& ref = *store.Column(lo);
  // Columns before lo that are no longer kept get a negative offset from ref, so ticks can still
  // stand over the blank start of a row.
  auto timeAt = [&](int k) {
    if (const StampedColumn* c = store.Column(first + k)) return c->utc;
    return ref.utc + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                         std::chrono::duration<double>((first + k - lo) * kColumnSeconds));
  };
  DrawScale(out, top, left, kDeepRowColumns * scale, scale, static_cast<int>(hi - first), timeAt);

  for (int64_t i = lo; i < hi; ++i) {
    const deep::SoftColumn& c = store.Column(i)->column;
    const int x = left + static_cast<int>(i - first) * scale;
    for (int r = 0; r < 6; ++r) {
      // The logistic function turns the log-likelihood ratio into a mark probability: 0 gives 0.5
      // and a middle grey of 128, large positive values go to black. The clamp keeps exp within
      // bounds.
      const double mark = 1.0 / (1.0 + std::exp(-std::clamp(double(c.llr[r]), -30.0, 30.0)));
      double grey = 255.0 * (1.0 - mark);
      // Keeps 35 percent of the darkness: full black becomes 165.75, drawn as 166.
      if (!c.present) grey = 255.0 - 0.35 * (255.0 - grey);  // no signal: faint
      const uint32_t v = static_cast<uint32_t>(std::lround(grey));
      // Pixel 0 of a column is the lowest, so the rows are turned over for a surface that counts
      // downwards.
      Fill(out, x, rasterTop + (5 - r) * scale, scale, scale, Rgb(v, v, v));
    }
  }
  const int textTop = rasterTop + 6 * scale + 3;
  const int dot = TextDot(scale);
  for (const StampedChar* sc : store.Chars(lo, hi)) {
    const deep::ReadChar& rc = sc->c;
    if (rc.c < static_cast<char>(kFirstGlyph) || rc.c > static_cast<char>(kLastGlyph) ||
        !rc.present)
      continue;
    const bool sure = rc.confidence >= kSure;
    const uint32_t colour = sure ? Rgb(30, 60, 200) : Rgb(230, 130, 20);  // blue; orange: '_'
    const HellGlyph& g = HellFont[rc.c - kFirstGlyph];
    // Placed by its first column, the glyph stands right under the raster it was read from.
    const int x = left + static_cast<int>(rc.firstColumn - first) * scale;
    for (uint32_t k = 0; k < g.Columns; ++k) {
      for (int r = 0; r < 5; ++r) {
        // Bit 0 is the glyph's bottom row. Each dot is a full column wide but only `dot` high, so
        // the text keeps step with the raster.
        if ((g.Bitmap[k] >> r) & 1)
          Fill(out, x + static_cast<int>(k) * scale, textTop + (4 - r) * dot, scale, dot, colour);
      }
    }
  }
}

void DrawClassicRow(PixelSurface& out, int top, const ClassicRow& row, int zoom) {
  zoom = std::clamp(zoom, 1, 8);
  Fill(out, 0, top, out.Width(), ClassicRowHeight(zoom), kWhite);
  const int left = kRowLabelWidth;
  const int lineTop = top + kScaleHeight;
  // The line is 24 pixels high before zoom, so 12 * zoom is its middle and the 10-pixel label is
  // centred on it.
  DrawSmallText(out, 2, lineTop + 12 * zoom - 5, UtcHhmm(row.start), 2, kLabel);
  // Each line column is one Hell column of the signal (12 frames of 0.128 s).
  auto timeAt = [&](int k) {
    // A classic row carries no time for each column, so times are counted on from its start at the
    // column rate.
    return row.start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(k * kColumnSeconds));
  };
  DrawScale(out, top, left, 512 * zoom, zoom, row.line.Width(), timeAt);
  for (int y = 0; y < row.line.Height(); ++y) {
    const uint32_t* src = row.line.Row(y);
    for (int x = 0; x < row.line.Width(); ++x)
      Fill(out, left + x * zoom, lineTop + y * zoom, zoom, zoom, src[x]);
  }
}
