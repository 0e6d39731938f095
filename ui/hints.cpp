// SPDX-License-Identifier: GPL-3.0-or-later
// Slider tooltips: the value the operator has set, with the range it can take, so a slider without
// a scale still tells where it stands.
#include "ui/hints.h"

std::string WaterfallSensitivityHint(int value) {
  return "Waterfall sensitivity: " + std::to_string(value) + " (1 to 5)";
}

std::string DisplaySensitivityHint(int value) {
  return "Main display sensitivity: " + std::to_string(value) + " (0 to 1000)";
}
