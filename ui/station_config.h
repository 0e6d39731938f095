// Station configuration: the call sign and PTT port kept in OSKTTONE.INI in the working directory,
// and the setup panel that edits them.
#pragma once

#include <istream>
#include <string>

inline constexpr const char* kConfigFileName = "OSKTTONE.INI";

// Startup: reads the file into Callsign and PttPort. False on the first-run path (no file, after
// its warning) or when the file cannot be read (settings unchanged, after a message).
bool LoadStationConfig();
// The setup panel: open (filled from the settings), OK (write, read back, apply), Cancel.
void OpenSetupPanel();
void SaveStationConfig();
void CancelSetupPanel();

// The reading rule on raw file contents: first word to the call sign (at most 14 characters), the
// second to the port (at most 4); a missing word leaves its value as it was. Exposed for tests.
void ApplyConfigWords(std::istream& in);
