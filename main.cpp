// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry for commands: an offline command with its arguments, otherwise the window, which
// is a program of its own so that the commands start without loading the window toolkit.
#include "cli/helper_program.h"
#include "cli/offline.h"

int main(int argc, char** argv) {
  if (IsOfflineCommand(argc, argv)) return RunOfflineCommand(argc, argv);
  // The same process becomes the window: its arguments (Qt's own among them) stay.
  return BecomeHelperProgram("quintor2-window", argv);
}
