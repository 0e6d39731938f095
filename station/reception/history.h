// SPDX-License-Identifier: GPL-3.0-or-later
// The history the Reception window shows: classic lines, deep columns, characters and text, each
// with its UTC time, kept a day and more and then let go, so memory stays bounded.
#pragma once

#include <cstdint>
#include <deque>

#include "station/reception/history_picture.h"
#include "station/reception/reception.h"

class ReceptionHistory : public ReceptionSink {
 public:
  // keepHours: how far back from the newest entry the history reaches (at least 24).
  explicit ReceptionHistory(double keepHours = 26);

  void OnClassicLine(UtcTime start, UtcTime end, const PixelSurface& line, bool complete) override;
  void OnColumns(const std::vector<StampedColumn>& columns,
                 const std::vector<StampedChar>& chars) override;
  void OnLine(const StampedLine& line) override;

  const std::deque<ClassicRow>& ClassicLines() const { return classic_; }
  const ColumnStore& Columns() const { return columns_; }
  const std::deque<StampedLine>& TextLines() const { return lines_; }
  // Deep rows: numbers of the first and one past the last row with kept columns.
  int64_t FirstDeepRow() const;
  int64_t EndDeepRow() const;
  // Changes with every addition, so a view knows when to redraw.
  uint64_t Revision() const { return revision_; }
  // Text lines ever added (the window appends those it has not shown yet).
  uint64_t TextLinesAdded() const { return linesAdded_; }

 private:
  void Trim(UtcTime newest);

  std::chrono::system_clock::duration keep_;
  std::deque<ClassicRow> classic_;
  ColumnStore columns_;
  std::deque<StampedLine> lines_;
  uint64_t revision_ = 0;
  uint64_t linesAdded_ = 0;
};
