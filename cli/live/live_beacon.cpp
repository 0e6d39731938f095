// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/live/live_beacon.h"

#include <csignal>
#include <cstdio>

#include "cli/command_line.h"
#include "station/beacon.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
  stopRequested = 1;
}
}  // namespace

int SendBeacon(char**, const ScheduleSettings& settings, const std::string& device) {
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A reader of standard output that goes away must not end the program with PTT keyed.
  std::signal(SIGPIPE, SIG_IGN);

  BeaconSender sender({settings, device}, {}, stdout, &stopRequested);
  std::string why = sender.Open();
  if (why.empty()) why = sender.Run();
  if (why.empty()) return kExitSuccess;
  return FailRun("beacon: " + why);
}
