// SPDX-License-Identifier: GPL-3.0-or-later
// A program of the user's run on a file without a shell and never waited on: polled for its end
// and killed at its time limit, so an upload that hangs can neither hold up reception nor pile up.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ProgramRunner {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // program: a path, or a name looked up in PATH; limit: how long one run may take (> 0).
  // clock: the steady clock, or a test's.
  ProgramRunner(std::string program, std::chrono::milliseconds limit, Clock clock = nullptr);
  // Kills what still runs and reaps it.
  ~ProgramRunner();
  ProgramRunner(const ProgramRunner&) = delete;
  ProgramRunner& operator=(const ProgramRunner&) = delete;

  // Starts the program with argument as its only argument: standard input from /dev/null, its
  // output on our standard error (our standard output carries the text read), in a process group
  // of its own so the limit ends whatever it started too. The failure, when it cannot start.
  std::optional<std::string> Start(const std::string& argument);
  // Reaps the runs that ended and kills those past the limit (reaped at a later poll, so a
  // process slow to die holds nothing up). The failures among the runs reaped, a line each.
  std::vector<std::string> Poll();
  // Waits, polling, until every run has ended or been killed at its limit; their failures.
  std::vector<std::string> Finish();
  // Runs not reaped yet.
  size_t Running() const { return runs_.size(); }

 private:
  struct Run {
    pid_t pid;
    std::string argument;
    std::chrono::steady_clock::time_point started;
    bool killed = false;  // by us, at the limit
  };
  std::string Failure(const Run& run, int status) const;

  std::string program_;
  std::chrono::milliseconds limit_;
  Clock clock_;
  std::vector<Run> runs_;
};
