// SPDX-License-Identifier: GPL-3.0-or-later
// The window the flows work on.
#include "core/window.h"

namespace {
FlowWindow* Current = nullptr;
}  // namespace

FlowWindow& CurrentWindow() {
  return *Current;
}

void SetCurrentWindow(FlowWindow* window) {
  Current = window;
}

bool HasCurrentWindow() {
  return Current != nullptr;
}
