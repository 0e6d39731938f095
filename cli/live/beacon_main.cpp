// SPDX-License-Identifier: GPL-3.0-or-later
// The beacon program: quintor2 hands `quintor2 beacon` over to it once the options are checked.
#include "cli/beacon.h"
#include "cli/live/live_beacon.h"

int main(int argc, char** argv) {
  return RunBeaconCommand(argc, argv, SystemUtcClock(), SendBeacon);
}
