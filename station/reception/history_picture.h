// SPDX-License-Identifier: GPL-3.0-or-later
// The reception drawn as rows a person can read, for the Reception window and the archive alike:
// classic Hell lines and the deep raster with its text, under a UTC scale, onto pixel surfaces.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "core/pixels.h"
#include "station/reception/reception.h"

inline constexpr int kDeepRowColumns = 160;  // deep receiver columns per row (about 4 minutes)
inline constexpr int kRowLabelWidth = 48;    // screen pixels left of each row for its start time
inline constexpr int kScaleHeight = 12;      // screen pixels of the time scale above each row

// A classic line as kept: the 512 x 24 picture and when it was received.
struct ClassicRow {
  UtcTime start, end;
  bool complete = true;  // false: the line was still filling when it was kept
  PixelSurface line{512, 24};
};

// The deep receiver's columns (consecutive numbers) and the characters read from them, kept in
// order, the oldest dropped as asked.
class ColumnStore {
 public:
  void Add(const std::vector<StampedColumn>& columns, const std::vector<StampedChar>& chars);
  // Drops columns numbered below first, and the characters that start before it.
  void DropBefore(int64_t first);
  void Clear();
  bool Empty() const { return columns_.empty(); }
  int64_t First() const { return columns_.empty() ? 0 : columns_.front().column.index; }
  int64_t End() const { return columns_.empty() ? 0 : columns_.back().column.index + 1; }
  // The column numbered index, nullptr when it is not kept.
  const StampedColumn* Column(int64_t index) const;
  // The characters whose first column lies in [first, end), in order.
  std::vector<const StampedChar*> Chars(int64_t first, int64_t end) const;
  const std::deque<StampedColumn>& Columns() const { return columns_; }
  const std::deque<StampedChar>& AllChars() const { return chars_; }

 private:
  std::deque<StampedColumn> columns_;
  std::deque<StampedChar> chars_;
};

// Height of a deep row at scale 1..8 (screen pixels per side of a received pixel), and of a
// classic row at zoom 1..8; the width of either, label included.
int DeepRowHeight(int scale);
int DeepRowWidth(int scale);
int ClassicRowHeight(int zoom);
int ClassicRowWidth(int zoom);

// Draws deep row `row` (columns row * kDeepRowColumns onward, those kept and in [from, to)) at
// (0, top) of out, which must be DeepRowWidth wide: white first, absent columns left white.
void DrawDeepRow(PixelSurface& out, int top, const ColumnStore& store, int64_t row, int scale,
                 int64_t from = INT64_MIN, int64_t to = INT64_MAX);
// Draws a classic row at (0, top) of out, ClassicRowWidth wide.
void DrawClassicRow(PixelSurface& out, int top, const ClassicRow& row, int zoom);
// Text in the built-in 3 x 5 font (digits, ':', '-', 'Z' and a few capitals; others as gaps),
// each dot dot x dot screen pixels; the width it takes.
int DrawSmallText(PixelSurface& out, int x, int y, const std::string& text, int dot,
                  uint32_t colour);
