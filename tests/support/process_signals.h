// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests that start the program read of it from /proc.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

// The caught-signal mask of a process; 0 if it cannot be read. A test waits for the program's
// handlers to be in place before it signals, or the signal would end it the default way.
inline unsigned long long CaughtSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}
