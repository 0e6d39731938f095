// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/reception/dial.h"

#include <cmath>
#include <cstdio>

double ToneCentreHz(const deep::Readouts& r) {
  return 750.0 + 0.5 * (r.markOffsetHz + r.spaceOffsetHz);
}

std::optional<double> RadioHz(const Dial& dial, double toneHz) {
  if (!dial.hz) return std::nullopt;
  // With the dial at 14070000 Hz, a 750 Hz tone gives 14070750 Hz on the upper sideband and
  // 14069250 Hz on the lower.
  return dial.lsb ? *dial.hz - toneHz : *dial.hz + toneHz;
}

std::string FrequencyText(std::optional<double> hz) {
  if (!hz || !std::isfinite(*hz) || *hz <= 0) return "frequency unknown";
  char text[48];
  // Six decimals of a megahertz are whole hertz, so rounding first leaves nothing finer to print.
  std::snprintf(text, sizeof text, "%.6f MHz", std::round(*hz) / 1e6);
  return text;
}

std::string RecordFrequency(const Dial& dial, const deep::Readouts& readouts) {
  if (!dial.configured) return "";
  return FrequencyText(RadioHz(dial, ToneCentreHz(readouts)));
}

void DialHistory::Set(const Dial& dial, UtcTime from) {
  // A dial equal to the last one adds nothing, so the entry keeps the time it first held from.
  if (!changes_.empty() && changes_.back().dial == dial) return;
  while (!changes_.empty() && changes_.back().from >= from) changes_.pop_back();
  // Whatever stood at or after `from` is gone by now, which keeps the times strictly rising for
  // At.
  changes_.push_back({from, dial});
  // A day of changes is more than any line spans; a rig read once a second changes far less.
  while (changes_.size() > 1 && (from - changes_[1].from > std::chrono::hours(24) ||
                                 changes_.size() > 4096)) {
    // The front goes once its successor is itself over 24 hours old, so the entry in force a day
    // ago stays.
    changes_.pop_front();
  }
}

Dial DialHistory::At(UtcTime t) const {
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    if (it->from <= t) return it->dial;
  }
  return changes_.empty() ? none_ : changes_.front().dial;
}
