// Station configuration file and setup panel. The file format is fixed ("Q1ABC COM1", no line
// ending) because operators edit it by hand and older installations already have one.
#include "ui/station_config.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "engine/ptt.h"
#include "engine/state.h"
#include "platform/dialogs.h"
#include "ui/form1.h"
#include "ui/macros.h"

namespace {

const char* const kPortNames[] = {"COM1", "COM2", "COM3", "COM4", "NONE"};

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

int PortIndex(const char* port) {
  for (int i = 0; i < 5; ++i) {
    if (std::strcmp(port, kPortNames[i]) == 0) return i;
  }
  return -1;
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
    Form1->RadioGroup1->SetItemIndex(4);
    return false;
  }
  return ReadConfigFile();
}

void OpenSetupPanel() {
  Form1->Panel1->SetEnabled(true);
  Form1->Panel1->SetVisible(true);
  Form1->Memo3->Clear();
  Form1->Memo3->InsertAtCaret(Callsign);
  Form1->Memo3->SetFocus();
  int index = PortIndex(PttPort);
  if (index >= 0) Form1->RadioGroup1->SetItemIndex(index);
}

void SaveStationConfig() {
  Form1->Panel1->SetEnabled(false);
  Form1->Panel1->SetVisible(false);
  TMemo& entry = *Form1->Memo3;
  if (entry.GetTextLen() == 0) entry.InsertAtCaret("NOCALL ");
  int index = Form1->RadioGroup1->ItemIndex();
  const char* port = (index >= 0 && index <= 4) ? kPortNames[index] : "NONE";
  entry.SetText(entry.Text() + " " + port);

  // The whole file is replaced, as the operator typed it; a read-only file is refused, not
  // worked around, so the operator learns why the settings did not change.
  const std::string text = entry.Text();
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
    return;
  }
  if (!ReadConfigFile()) return;
  BuildMacros(MacroSet::Setup);
  // Choosing NONE closes a port that is open, so the keying follows the settings.
  ClosePttPort();
  if (std::strcmp(PttPort, "NONE") != 0) OpenComPort();
  Form1->Memo4->SetFocus();
}

void CancelSetupPanel() {
  Form1->Memo4->SetFocus();
  Form1->Panel1->SetEnabled(false);
  Form1->Panel1->SetVisible(false);
}
