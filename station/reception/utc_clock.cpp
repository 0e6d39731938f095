// SPDX-License-Identifier: GPL-3.0-or-later
// UTC formatting through gmtime_r, so stamps, day folders and file names never depend on the
// machine's time zone.
#include "station/reception/utc_clock.h"

#include <cstdio>
#include <ctime>

namespace {

// Turns time points into UTC text and whole seconds, and seconds back into time points. The
// formatters and UtcSecondOfDay all start from the calendar fields made here, which rest on
// UtcSeconds rounding down, so they agree on the second. No state is shared, and gmtime_r fills
// the caller's own struct.
std::tm Broken(UtcTime t) {
  const time_t seconds = static_cast<time_t>(UtcSeconds(t));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return tm;
}

}  // namespace

UtcClock SystemUtcClock() {
  return [] { return std::chrono::system_clock::now(); };
}

UtcTime UtcFromSeconds(int64_t seconds) {
  return UtcTime{} + std::chrono::seconds(seconds);
}

int64_t UtcSeconds(UtcTime t) {
  // Floor, not a cast towards zero: half a second before 1970 gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string UtcStamp(UtcTime t) {
  const std::tm tm = Broken(t);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string UtcDate(UtcTime t) {
  const std::tm tm = Broken(t);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return text;
}

std::string UtcHhmmss(UtcTime t) {
  const std::tm tm = Broken(t);
  char text[48];
  std::snprintf(text, sizeof text, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string UtcHhmm(UtcTime t) {
  const std::tm tm = Broken(t);
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d", tm.tm_hour, tm.tm_min);
  return text;
}

int UtcSecondOfDay(UtcTime t) {
  const std::tm tm = Broken(t);
  // 06:10:03 gives 21600 + 600 + 3 = 22203.
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}
