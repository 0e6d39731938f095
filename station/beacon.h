// SPDX-License-Identifier: GPL-3.0-or-later
// A schedule sent without a window: the engine's own Tx ON and Tx OFF, playback, PTT keying,
// time-out and stream watch, driven by a loop in place of the window's timers, so an unattended
// beacon keys and releases the transmitter exactly as a person at the window would.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "station/reception/schedule.h"

struct BeaconOptions {
  ScheduleSettings settings;  // settings.call: from --call, or empty for the station file's
  std::string device;         // the output device's name; empty: the machine settings' choice
};

class BeaconSender {
 public:
  // out: a line per slot and the schedule's other events; stopRequested: set by a signal.
  BeaconSender(BeaconOptions options, ScheduleClocks clocks, std::FILE* out,
               const volatile std::sig_atomic_t* stopRequested);
  ~BeaconSender();  // PTT released, every device closed
  BeaconSender(const BeaconSender&) = delete;
  BeaconSender& operator=(const BeaconSender&) = delete;

  // The machine settings, the station file and the keying opened, and the output tried once
  // with nothing keyed. "" when all is ready, or what stops the beacon (said before any slot).
  std::string Open();
  // The slots until the count is sent or a stop is asked; "" then, or why the beacon could not
  // go on (the transmitter released first).
  std::string Run();
  // One pass of Run's loop by the clocks given, without its sleep: nothing while the beacon goes
  // on, then what Run returns.
  std::optional<std::string> Step();
  // Run's sleep after a step: 10 ms, or less when a slot falls due sooner.
  std::chrono::nanoseconds Pause() const;

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};
