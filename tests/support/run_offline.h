// SPDX-License-Identifier: GPL-3.0-or-later
// An offline command run in the test's own process as `quintor2 ARGS...`, with what it wrote to
// standard output and standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/offline.h"

struct Result {
  int status;
  std::string out, err;
};

inline Result Quintor(std::vector<std::string> args) {
  args.insert(args.begin(), "quintor2");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Result r;
  r.status = RunOfflineCommand(static_cast<int>(args.size()), argv.data());
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  return r;
}
