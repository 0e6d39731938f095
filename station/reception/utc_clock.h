// SPDX-License-Identifier: GPL-3.0-or-later
// The wall clock the reception is stamped with, in UTC: the system's, or a test's in its place;
// and the few ways its time is written (log stamps, day folders, file names, scale labels).
#pragma once

#include <chrono>
#include <functional>
#include <string>

using UtcTime = std::chrono::system_clock::time_point;
// Gives the time now; anything callable (a test's clock, a simulated one).
using UtcClock = std::function<UtcTime()>;

// The system clock.
UtcClock SystemUtcClock();
// UtcTime from whole seconds since 1970-01-01T00:00:00Z.
UtcTime UtcFromSeconds(int64_t seconds);
// 2026-12-17T06:10:03Z (seconds rounded down).
std::string UtcStamp(UtcTime t);
// 2026-12-17, the name of the day's folder.
std::string UtcDate(UtcTime t);
// 061003, for file names.
std::string UtcHhmmss(UtcTime t);
// 06:10, for scale labels.
std::string UtcHhmm(UtcTime t);
// Seconds since the start of t's UTC day, 0..86399.
int UtcSecondOfDay(UtcTime t);
// Whole seconds since 1970 (rounded down; negative before).
int64_t UtcSeconds(UtcTime t);
