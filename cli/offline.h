// The offline commands: `encode` turns text into the audio a transmission would play, `decode`
// runs a recording through the receiver and writes what the window would have shown.
#pragma once

// True when the command line asks for an offline command rather than the window.
bool IsOfflineCommand(int argc, char** argv);
// Runs it; returns the exit status (0, or 2 after a one-line error on stderr).
int RunOfflineCommand(int argc, char** argv);
