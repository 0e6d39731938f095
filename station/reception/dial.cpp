// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/reception/dial.h"

#include <cmath>
#include <cstdio>

double ToneCentreHz(const deep::Readouts& r) {
  return 750.0 + 0.5 * (r.markOffsetHz + r.spaceOffsetHz);
}

std::optional<double> RadioHz(const Dial& dial, double toneHz) {
  if (!dial.hz) return std::nullopt;
  return dial.lsb ? *dial.hz - toneHz : *dial.hz + toneHz;
}

std::string FrequencyText(std::optional<double> hz) {
  if (!hz || !std::isfinite(*hz) || *hz <= 0) return "frequency unknown";
  char text[48];
  std::snprintf(text, sizeof text, "%.6f MHz", std::round(*hz) / 1e6);
  return text;
}

std::string RecordFrequency(const Dial& dial, const deep::Readouts& readouts) {
  if (!dial.configured) return "";
  return FrequencyText(RadioHz(dial, ToneCentreHz(readouts)));
}
