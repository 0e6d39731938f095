// SPDX-License-Identifier: GPL-3.0-or-later
// The commands for unattended listening: `listen` receives from a sound device without a window
// and keeps the archive; `devices` lists the sound devices by the names it and the settings take.
#pragma once

// Runs `quintor2 listen [--device NAME] [--archive DIR | --no-archive] [--no-audio]
// [--duration MIN] [--stack auto] [--dial HZ] [--spots HOST:PORT --locator LOC [--call CALL]]
// [--image-every MIN] [--on-image PROGRAM]` (argv[1] is "listen"). Returns 0 after a signal or
// the duration; 1 when the device or capture fails; 2 after a usage error.
int RunListenCommand(int argc, char** argv);
// Runs `quintor2 devices`: one line per device. Returns 0; 2 after a usage error.
int RunDevicesCommand(int argc, char** argv);
