// SPDX-License-Identifier: GPL-3.0-or-later
// Station configuration: the call sign and PTT port kept in OSKTTONE.INI in the working
// directory, read at startup and written by the setup panel.
#pragma once

#include <istream>
#include <string>

inline constexpr const char* kConfigFileName = "OSKTTONE.INI";

// Startup: reads the file into Callsign and PttPort. False on the first-run path (no file, after
// its warning) or when the file cannot be read (settings unchanged, after a message).
bool LoadStationConfig();
// The port choices of the setup panel, in the order of its radio buttons.
inline constexpr const char* kPortChoices[] = {"COM1", "COM2", "COM3", "COM4", "NONE"};
inline constexpr int kNoPortChoice = 4;
// Index of a port word among kPortChoices, -1 for any other word.
int PortChoiceIndex(const char* port);
// The setup panel's OK: writes text as the whole file, reads it back by the reading rule, rebuilds
// the macros and reopens the port. False (after its message) if the file could not be written or
// read back; then nothing else changes.
bool StoreStationConfig(const std::string& text);

// The reading rule on raw file contents: first word to the call sign (at most 14 characters), the
// second to the port (at most 4); a missing word leaves its value as it was. Exposed for tests.
void ApplyConfigWords(std::istream& in);
