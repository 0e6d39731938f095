// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-C, SIGTERM, a closed pipe or a hung-up terminal in the middle of a command: the files the
// run was writing are removed and the process ends by the same signal, so nothing is half done.
#pragma once

#include <signal.h>

#include <string>

// While alive, SIGINT, SIGTERM, SIGHUP and SIGPIPE remove every registered file and end the
// process by that signal (the shell shows 128 + its number); the previous handlers come back
// afterwards.
class InterruptCleanup {
 public:
  InterruptCleanup();
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  struct sigaction previous_[4];
};

// Holds those signals back for a scope: between creating a file and registering it, and while a
// run's files are renamed into place, so a signal sees either all of a step or none of it.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t saved_;
};

// A file the signal handler removes; -1 when the path is too long or every place is taken (the
// caller then gives up on the file).
int RegisterForCleanup(const std::string& path);
// Forgets a registration (the file was renamed into place or removed); -1 is ignored.
void UnregisterCleanup(int slot);
