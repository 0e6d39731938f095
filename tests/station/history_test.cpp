// SPDX-License-Identifier: GPL-3.0-or-later
// The Reception window's history: a day and more of every kind of entry is kept, and what is
// older than that is let go, so a program that runs for weeks does not grow.
#include "station/reception/history.h"

#include <gtest/gtest.h>

#include "tests/station/reception_test_support.h"

namespace {

// Thirty hours of the deep receiver's columns (1.536 s each) with a character and a line of text
// every ten minutes, and a classic line every 13 minutes, in the order a reception gives them.
TEST(ReceptionHistory, KeepsADayAndMoreAndLetsTheRestGo) {
  ReceptionHistory history(24);
  const UtcTime start = UtcFromSeconds(kMorning);
  auto at = [&](double seconds) {
    return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       std::chrono::duration<double>(seconds));
  };
  const int64_t columns = static_cast<int64_t>(30 * 3600 / 1.536);
  PixelSurface line(512, 24);
  double nextLine = 783.36, nextText = 600;
  for (int64_t i = 0; i < columns; ++i) {
    const double t = i * 1.536;
    StampedColumn c{};
    c.column.index = i;
    c.column.time = t;
    c.utc = at(t);
    std::vector<StampedChar> chars;
    if (t >= nextText) {
      StampedChar rc{};
      rc.c.c = 'Q';
      rc.c.firstColumn = i;
      rc.c.time = t;
      rc.utc = at(t);
      chars.push_back(rc);
      history.OnLine({"Q1ABC", at(t), at(t), {}});
      nextText += 600;
    }
    history.OnColumns({c}, chars);
    if (t >= nextLine) {
      history.OnClassicLine(at(nextLine - 783.36), at(t), line, true);
      nextLine += 783.36;
    }
  }
  const UtcTime newest = at((columns - 1) * 1.536);
  // Oldest kept: within a day of the newest, and not much more than an entry's step past it.
  auto kept = [&](UtcTime oldest, double step) {
    const double back = std::chrono::duration<double>(newest - oldest).count();
    EXPECT_LE(back, 24 * 3600.0 + 1);
    EXPECT_GE(back, 24 * 3600.0 - step - 1);
  };
  kept(history.Columns().Columns().front().utc, 1.536);
  kept(history.Columns().AllChars().front().utc, 600);
  kept(history.TextLines().front().start, 600);
  kept(history.ClassicLines().front().end, 783.36);
  EXPECT_EQ(history.Columns().End(), columns);
  EXPECT_EQ(history.EndDeepRow() - history.FirstDeepRow(),
            (history.Columns().End() - 1) / kDeepRowColumns -
                history.Columns().First() / kDeepRowColumns + 1);
  EXPECT_EQ(history.TextLinesAdded(), static_cast<uint64_t>(columns * 1.536 / 600));
}

}  // namespace
