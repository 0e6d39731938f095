// SPDX-License-Identifier: GPL-3.0-or-later
// The listener's status line on a terminal: drawn in place, and wiped before any other line is
// printed, so the text read never runs on after the readouts on the same row.
#pragma once

#include <cstdio>
#include <string>

class TerminalStatus {
 public:
  // terminal: where the line is drawn (nullptr: nowhere, as when standard error is no terminal).
  explicit TerminalStatus(std::FILE* terminal) : terminal_(terminal) {}
  // Draws text in place of the line shown, and keeps it to draw again after a Clear.
  void Show(const std::string& text);
  // Wipes the line from its row, so what is printed next starts on a clean one.
  void Clear();
  // Draws the last text again, after a Clear and the lines printed since.
  void Redraw();
  bool Shown() const { return shown_; }

 private:
  std::FILE* terminal_;
  std::string text_;
  bool shown_ = false;
};
