// SPDX-License-Identifier: GPL-3.0-or-later
// Carriage return and erase-to-end-of-line: every terminal emulator understands them, and the
// cursor stays at the row's start so the next line printed begins there.
#include "station/reception/terminal_status.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr const char* kWipe = "\r\033[K";

// The text cut to `columns` visible characters; escape sequences (CSI ... letter) take no room
// and are all kept, so a style switched on is switched off again.
// A line that wrapped would leave its first rows behind when it is wiped.
std::string FitToWidth(const std::string& text, size_t columns) {
  std::string out;
  size_t shown = 0;
  bool keep = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\033') {
      size_t end = i + 1;
      if (end < text.size() && text[end] == '[') {
        ++end;
        while (end < text.size() && !(text[end] >= '@' && text[end] <= '~')) ++end;
      }
      out.append(text, i, end + 1 - i);
      i = end;
      continue;
    }
    // Only the first byte of a UTF-8 sequence takes a column; the rest follow it.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) keep = shown++ < columns;
    if (keep) out += text[i];
  }
  return out;
}

// Columns of the terminal, less one so the cursor never wraps; 0 when unknown.
size_t TerminalColumns(std::FILE* terminal) {
  winsize size{};
  if (ioctl(fileno(terminal), TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return 0;
  return size.ws_col - 1;
}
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
  const size_t columns = TerminalColumns(terminal_);
  std::fputs(columns ? FitToWidth(text_, columns).c_str() : text_.c_str(), terminal_);
  std::fflush(terminal_);
  shown_ = true;
}
