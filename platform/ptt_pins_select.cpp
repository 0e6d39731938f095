// SPDX-License-Identifier: GPL-3.0-or-later
// Which pin keying is in use: the Linux one unless a test has put a fake in its place.
#include "platform/posix/ptt_pins.h"
#include "platform/ptt_pins.h"

namespace {
PttPins* chosenPins = nullptr;
}  // namespace

PttPins& CurrentPttPins() {
  return chosenPins ? *chosenPins : LinuxPttPins();
}

void UsePttPins(PttPins* pins) {
  chosenPins = pins;
}
