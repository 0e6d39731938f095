// SPDX-License-Identifier: GPL-3.0-or-later
// The headless window's images: the analysis paints them as it would the window's, and the
// listener reads the finished lines from them.
#include "station/reception/headless_window.h"

ReceiveView HeadlessWindow::View() {
  return {waterfall, currentLine, previousLine, nullptr, nullptr};
}
