// SPDX-License-Identifier: GPL-3.0-or-later
// Station configuration file. The file format is fixed ("Q1ABC COM1", no line
// ending) because operators edit it by hand and older installations already have one.
#include "station/station_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/cwid.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "core/window.h"
#include "platform/dialogs.h"
#include "platform/replace_file.h"
#include "station/macro_text.h"
#include "station/ptt.h"

namespace {

bool IsSeparator(int c) {
  // NUL counts as a separator so that no hidden byte ends up inside a setting.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

// Reads the next word into out (cut to capacity - 1 characters, the rest of the word skipped).
bool NextWord(std::istream& in, char* out, size_t capacity) {
  int c = in.get();
  while (c != EOF && IsSeparator(c)) c = in.get();
  if (c == EOF) return false;
  size_t n = 0;
  while (c != EOF && !IsSeparator(c)) {
    if (n + 1 < capacity) out[n++] = static_cast<char>(c);
    c = in.get();
  }
  out[n] = '\0';
  return true;
}

// Reads the file by the reading rule; false (settings unchanged) if it cannot be read.
bool ReadConfigFile() {
  struct stat st;
  std::ifstream in;
  if (stat(kConfigFileName, &st) == 0 && S_ISREG(st.st_mode))
    in.open(kConfigFileName, std::ios::binary);
  if (!in.is_open()) {
    ShowMessageBox(kCwProgramTitle, std::string("Cannot read file ") + kConfigFileName,
                   MessageIcon::Warning);
    return false;
  }
  ApplyConfigWords(in);
  return true;
}

}  // namespace

void ApplyConfigWords(std::istream& in) {
  char call[kCallsignSize];
  char port[kPttPortSize];
  if (!NextWord(in, call, sizeof call)) return;
  std::memcpy(Callsign, call, sizeof call);
  if (!NextWord(in, port, sizeof port)) return;
  std::memcpy(PttPort, port, sizeof port);
}

bool LoadStationConfig() {
  std::error_code ec;
  if (!std::filesystem::exists(kConfigFileName, ec)) {
    ShowMessageBox(kCwProgramTitle, "No Configuration File !\nRun Set Up if you want to Transmit",
                   MessageIcon::Warning);
    Callsign[0] = '\0';
    std::strcpy(PttPort, "NONE");
    CurrentWindow().SelectPortChoice(kNoPortChoice);
    return false;
  }
  return ReadConfigFile();
}

int PortChoiceIndex(const char* port) {
  for (int i = 0; i < 5; ++i) {
    if (std::strcmp(port, kPortChoices[i]) == 0) return i;
  }
  return -1;
}

bool StoreStationConfig(const std::string& text) {
  // The whole file is replaced, as the operator typed it, through a temporary file beside it:
  // a write that fails half-way (a full disk) leaves the old file, never an empty one. A file
  // the operator made read-only is refused, not worked around, so they learn why the settings
  // did not change.
  std::string error;
  const bool writable = access(kConfigFileName, F_OK) != 0 || access(kConfigFileName, W_OK) == 0;
  const bool written = writable && ReplaceFile(
                                       kConfigFileName,
                                       [&](int fd, const std::string&) {
                                         const bool ok = write(fd, text.data(), text.size()) ==
                                                         static_cast<ssize_t>(text.size());
                                         return close(fd) == 0 && ok;
                                       },
                                       error);
  if (!written) {
    ShowMessageBox(kQuintoraTitle, std::string("Cannot create file ") + kConfigFileName,
                   MessageIcon::Error);
    return false;
  }
  const std::string before = Callsign;
  if (!ReadConfigFile()) return false;
  BuildMacros(MacroSet::Setup);
  // The identification follows the call at once; it is never sent without it.
  if (before != Callsign) BuildCwId(kCwIdHz);
  // Choosing NONE closes a port that is open, so the keying follows the settings.
  ClosePttPort();
  if (std::strcmp(PttPort, "NONE") != 0) OpenComPort();
  return true;
}
