// SPDX-License-Identifier: GPL-3.0-or-later
// Capital letters for everything that enters the transmit buffer: the font has no lower case, and
// what is echoed as sent must be what was sent.
#include "core/text_entry.h"

namespace {
char Capital(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
}  // namespace

void FilterCapitalKey(char& key) {
  key = Capital(key);
}

void FilterTransmitKey(char& key) {
  key = Capital(key);
  if (key == 10 || key == 13) key = 0;
}

void CapitalisePastedText(std::string& text) {
  for (char& c : text) c = Capital(c);
}

void CapitaliseCallsignText(std::string& text) {
  CapitalisePastedText(text);
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
}
