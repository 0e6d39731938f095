// SPDX-License-Identifier: GPL-3.0-or-later
// The beacon program's part of `quintor2 beacon`: the checked schedule sent on the air.
#pragma once

#include <string>

#include "station/reception/schedule.h"

// Sends the slots until the count is done or SIGINT, SIGTERM or SIGHUP; a line per slot on
// standard output. 0 when done or stopped, 1 when it cannot start or go on (said on standard
// error, the transmitter released).
int SendBeacon(char** argv, const ScheduleSettings& settings, const std::string& device);
