// SPDX-License-Identifier: GPL-3.0-or-later
// Entries are let go by their own UTC time against the newest one, so a history stays a day deep
// whether the air was busy or quiet.
#include "station/reception/history.h"

#include <algorithm>

ReceptionHistory::ReceptionHistory(double keepHours)
    : keep_(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<double, std::ratio<3600>>(std::max(keepHours, 24.0)))) {}

void ReceptionHistory::OnClassicLine(UtcTime start, UtcTime end, const PixelSurface& line,
                                     bool complete) {
  // The line in progress at the end is shown live by the window from its own image.
  if (!complete) return;
  classic_.push_back({start, end, true, line});
  ++revision_;
  Trim(end);
}

void ReceptionHistory::OnColumns(const std::vector<StampedColumn>& columns,
                                 const std::vector<StampedChar>& chars) {
  columns_.Add(columns, chars);
  ++revision_;
  if (!columns.empty()) Trim(columns.back().utc);
}

void ReceptionHistory::OnLine(const StampedLine& line) {
  lines_.push_back(line);
  ++linesAdded_;
  ++revision_;
  Trim(line.end);
}

int64_t ReceptionHistory::FirstDeepRow() const {
  return columns_.Empty() ? 0 : columns_.First() / kDeepRowColumns;
}

int64_t ReceptionHistory::EndDeepRow() const {
  return columns_.Empty() ? 0 : (columns_.End() - 1) / kDeepRowColumns + 1;
}

void ReceptionHistory::Trim(UtcTime newest) {
  const UtcTime oldest = newest - keep_;
  while (!classic_.empty() && classic_.front().end < oldest) classic_.pop_front();
  while (!lines_.empty() && lines_.front().end < oldest) lines_.pop_front();
  int64_t first = columns_.First();
  while (first < columns_.End() && columns_.Column(first)->utc < oldest) ++first;
  if (first != columns_.First()) columns_.DropBefore(first);
}
