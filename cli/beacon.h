// SPDX-License-Identifier: GPL-3.0-or-later
// The beacon command: a text sent in slots on the UTC clock without a window, and with --dry-run
// the slots it would send, keying nothing.
#pragma once

#include <string>

#include "station/reception/schedule.h"
#include "station/reception/utc_clock.h"

// What sends the schedule once the options are checked: quintor2 hands the command line to the
// beacon program, which runs the slots (argv as given; settings.call empty for the station file's).
using LiveBeacon = int (*)(char** argv, const ScheduleSettings& settings,
                           const std::string& device);

// Runs `quintor2 beacon [--device NAME] [--every MIN] [--at MM:SS] [--repeat N] [--count SLOTS]
// [--cycle first|second] [--no-id] [--call CALL] [--dry-run] TEXT...` (argv[1] is "beacon") by
// the system's clock. Returns 0; 2 after a usage error (a slot longer than its period among
// them); 1 at run time.
int RunBeaconCommand(int argc, char** argv);
// The same by the clock given (the tests' own), sending through live (nullptr: the beacon program).
int RunBeaconCommand(int argc, char** argv, const UtcClock& clock, LiveBeacon live = nullptr);
