// SPDX-License-Identifier: GPL-3.0-or-later
// A command run in the test's own process (`quintor2 ARGS...` for the offline ones), with what it
// wrote to standard output and standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/offline.h"

struct Result {
  int status;
  std::string out, err;
};

// Any command's entry point, `int (int argc, char** argv)`, run on ARGS as given.
template <typename Command>
Result RunCaptured(std::vector<std::string> args, Command command) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Result r;
  r.status = command(static_cast<int>(args.size()), argv.data());
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

inline Result Quintor(std::vector<std::string> args) {
  args.insert(args.begin(), "quintor2");
  return RunCaptured(std::move(args), RunOfflineCommand);
}
