// Station configuration file. The file format is fixed ("Q1ABC COM1", no line
// ending) because operators edit it by hand and older installations already have one.
#include "station/station_file.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/state.h"
#include "platform/dialogs.h"
#include "station/ptt.h"
#include "core/window.h"
#include "station/macro_text.h"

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
  // The whole file is replaced, as the operator typed it; a read-only file is refused, not
  // worked around, so the operator learns why the settings did not change.
  bool written = false;
  {
    std::ofstream out(kConfigFileName, std::ios::binary | std::ios::trunc);
    if (out.is_open()) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.close();
      written = !out.fail();
    }
  }
  if (!written) {
    ShowMessageBox(kQuintoraTitle, std::string("Cannot create file ") + kConfigFileName,
                   MessageIcon::Error);
    return false;
  }
  if (!ReadConfigFile()) return false;
  BuildMacros(MacroSet::Setup);
  // Choosing NONE closes a port that is open, so the keying follows the settings.
  ClosePttPort();
  if (std::strcmp(PttPort, "NONE") != 0) OpenComPort();
  return true;
}
