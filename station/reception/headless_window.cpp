// The headless window's images: painted by the analysis, read by whoever keeps the reception.
#include "station/reception/headless_window.h"

ReceiveView HeadlessWindow::View() {
  return {waterfall, currentLine, previousLine, nullptr, nullptr};
}
