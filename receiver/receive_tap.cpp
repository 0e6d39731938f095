// SPDX-License-Identifier: GPL-3.0-or-later
// The receive flow's one tap: whoever else hears Timer1's blocks and completed lines, set once
// by the window or the listener and read at every analysed block.
#include "receiver/receive_tap.h"

namespace {
ReceiveTap* Tap = nullptr;
}  // namespace

void SetReceiveTap(ReceiveTap* tap) {
  Tap = tap;
}

ReceiveTap* CurrentReceiveTap() {
  return Tap;
}
