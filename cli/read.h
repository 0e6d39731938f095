// SPDX-License-Identifier: GPL-3.0-or-later
// The read command: a recording through the deep receiver, the text it reads on standard output,
// and on request the soft raster as PNG, the repeated message read from its stacked copies, and
// the measurements as JSON.
#pragma once

// Runs `quintor2 read IN [-o RASTER.png] [--stack auto|N] [--json SUMMARY.json]` (argv[1] is
// "read"). Returns 0; 2 after a usage error, 1 after a failure while running; either with one
// line on stderr and no output file left behind.
int RunReadCommand(int argc, char** argv);
