// SPDX-License-Identifier: GPL-3.0-or-later
// The offline commands: `encode` turns text into the audio a transmission would play, `decode`
// runs a recording through the receiver and writes what the window would have shown.
#pragma once

#include <string>
#include <vector>

// True when the command line asks for an offline command (or our --help, --version) rather than
// the window: its first argument is a command's name, one of our options, or any other word
// (a mistyped command is an error, not a window). Options we do not know, such as Qt's
// -platform offscreen or -style Fusion, leave the command line to the window.
bool IsOfflineCommand(int argc, char** argv);
// Runs it; returns the exit status: 0 success, 1 a failure at run time, 2 a usage error (after a
// one-line message on standard error).
int RunOfflineCommand(int argc, char** argv);
// The commands' names, as typed after quintor2 (encode, decode...), in the order --help lists them.
std::vector<std::string> OfflineCommandNames();
