// SPDX-License-Identifier: GPL-3.0-or-later
// Carriage return and erase-to-end-of-line: every terminal emulator understands them, and the
// cursor stays at the row's start so the next line printed begins there.
#include "station/reception/terminal_status.h"

namespace {
constexpr const char* kWipe = "\r\033[K";
}  // namespace

void TerminalStatus::Show(const std::string& text) {
  text_ = text;
  Redraw();
}

void TerminalStatus::Clear() {
  if (!terminal_ || !shown_) return;
  std::fputs(kWipe, terminal_);
  std::fflush(terminal_);
  shown_ = false;
}

void TerminalStatus::Redraw() {
  if (!terminal_ || text_.empty()) return;
  std::fputs(kWipe, terminal_);
  std::fputs(text_.c_str(), terminal_);
  std::fflush(terminal_);
  shown_ = true;
}
