// SPDX-License-Identifier: GPL-3.0-or-later
// The offline commands' entry: which command a command line asks for, its usage and version.
#include "cli/offline.h"

#include <cstdio>
#include <string>

#include "cli/beacon.h"
#include "cli/command_line.h"
#include "cli/listen.h"
#include "cli/read.h"

#ifndef QUINTOR_VERSION
// Decides whether a command line belongs to a command or to the window, and runs the command.
// IsOfflineCommand answers the first question and RunOfflineCommand does the work; both look only
// at the first argument and find a command through the kCommands table, whose entries then get the
// whole command line. OfflineCommandNames reads the same table, so an entry there makes a command
// known, while the help text is kept apart and has to be changed by hand.
#define QUINTOR_VERSION "unknown"
#endif

namespace {

int RunDecode(int argc, char** argv) {
  return Decode(argc, argv);
}

// RunBeaconCommand is also called with a clock and a sender, by the beacon program. A table entry
// needs a function of exactly two parameters, so this wrapper makes the short call.
int RunBeacon(int argc, char** argv) {
  return RunBeaconCommand(argc, argv);
}

// run gets argc and argv unshifted, with the command's own name at argv[1], so its options start
// at argument 2. What it returns becomes the exit status.
struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

// The order shows in OfflineCommandNames and follows the help text, so a new command goes in the
// same place in both.
constexpr Command kCommands[] = {
    {"encode", Encode},           {"decode", RunDecode},          {"read", RunReadCommand},
    {"listen", RunListenCommand}, {"devices", RunDevicesCommand}, {"beacon", RunBeacon},
};

constexpr const char* kUsage =
    "usage: quintor2 [QT-OPTION...]         start the window (Qt's options: -platform offscreen,\n"
    "                                       -style Fusion...)\n"
    "       quintor2 encode [--call CALL] [--cw-id] [--repeat N [--gap SECONDS]] -o OUT.wav\n"
    "                       TEXT...\n"
    "       quintor2 decode IN -o LINES.png [--waterfall WF.png] [--bandwidth 10|25|50]\n"
    "                       [--gain N] [--waterfall-sens N]\n"
    "       quintor2 read IN [-o RASTER.png] [--stack auto|N] [--json SUMMARY.json]\n"
    "       quintor2 listen [--device NAME] [--archive DIR] [--duration MIN] [--stack auto]\n"
    "       quintor2 devices\n"
    "       quintor2 beacon [--device NAME] [--every MIN] [--at MM:SS] [--repeat N]\n"
    "                       [--count SLOTS] [--cycle first|second] [--no-id] [--call CALL]\n"
    "                       [--dry-run] TEXT...\n"
    "       quintor2 COMMAND --help           a command's options in full\n"
    "       quintor2 --help | -h | --version | -V\n"
    "\n"
    "Every option that takes a value takes it as the next argument or after '=' (--gain 300 or\n"
    "--gain=300); -- ends a command's options, so that a file or a word may start with -.\n"
    "\n"
    "encode  writes what Tx ON would play for TEXT (8000 Hz mono 16-bit WAV): two silent\n"
    "        blocks, then each character; --cw-id adds the Morse identification of CALL;\n"
    "        --repeat N writes N copies with SECONDS of silence between them (default 2).\n"
    "decode  analyses a recording (any format libsndfile reads) as the receiver would and writes\n"
    "        the Hell lines (and the waterfall) as PNG; --gain 0..1000 (default 300),\n"
    "        --waterfall-sens 1..5 (default 3), --bandwidth in Hz (default 25).\n"
    "read    reads the text in a recording (any format and rate libsndfile reads, - for standard\n"
    "        input) with the deep receiver and prints it, a line per transmission, '_' where a\n"
    "        character is doubtful; -o writes the soft raster, --stack reads a repeated message\n"
    "        from its copies added up (auto: find the repeat; N: N copies), --json the readouts.\n"
    "listen  receives without a window from a sound device (default, or --device NAME as\n"
    "        `quintor2 devices` lists them) with both receivers, prints the text read with UTC\n"
    "        stamps and keeps it, pictures and audio in the archive (--archive DIR); SIGINT or\n"
    "        SIGTERM end it with every file whole; --duration ends it after MIN minutes.\n"
    "devices lists the sound devices by the names the settings and --device take.\n"
    "beacon  sends TEXT in slots on the UTC clock: every MIN minutes (default 10) at MM:SS\n"
    "        into the period, N copies a slot, the Morse identification at the end (of CALL,\n"
    "        or the station file's); --cycle shares the period with a second station; a slot\n"
    "        that does not fit its period is refused; --dry-run prints the next slots' UTC\n"
    "        start and end and keys nothing.\n"
    "\n"
    "A file name of - is standard input where a recording is read (decode's and read's IN),\n"
    "and standard output where a file is written (encode's OUT.wav; decode's LINES.png or\n"
    "WF.png; read's RASTER.png or SUMMARY.json, the text read then going to standard error).\n"
    "Outputs appear whole when a command succeeds, never in place of its input or of a device,\n"
    "FIFO or folder; after a failure or an interrupt nothing of the run is left behind.\n"
    "\n"
    "Exit status:\n"
    "  0 success\n"
    "  1 failure at run time: a file could not be read or written, holds no usable audio,\n"
    "    or the disk is full\n"
    "  2 usage error: unknown command or option (also a --word before the command that is\n"
    "    neither ours nor Qt's), missing or out-of-range value, a beacon's slot longer than\n"
    "    its period\n"
    "The window, started with no display to show it on (no DISPLAY or WAYLAND_DISPLAY, and\n"
    "no QT_QPA_PLATFORM such as offscreen that needs none), says so and exits with 1.\n"
    "Ended by SIGINT or SIGTERM, a command removes what it was writing and ends by the same\n"
    "signal (the shell shows 130 or 143).\n";

// The match is exact, so Read or rea finds nothing. The pointer leads into the constant table and
// stays valid for the whole run; nullptr means no such command.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Has to agree with the options RunOfflineCommand answers: one known only there would open the
// window, one known only here would end as an unknown command.
bool IsOurOption(const std::string& arg) {
  return IsHelpOption(arg) || arg == "--version" || arg == "-V";
}

}  // namespace

std::vector<std::string> OfflineCommandNames() {
  std::vector<std::string> names;
  for (const Command& c : kCommands) names.push_back(c.name);
  return names;
}

bool IsOfflineCommand(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string first = argv[1];
  // With `raed` or an empty word the answer is true, and RunOfflineCommand then reports an unknown
  // command; with -platform it is false and the window gets the line. No argument at all also
  // means the window.
  return FindCommand(first) || IsOurOption(first) || first.empty() || first[0] != '-';
}

int RunOfflineCommand(int argc, char** argv) {
  // Guards the read of argv[1] for a caller that did not ask IsOfflineCommand first.
  if (argc < 2) return Fail("no command (see quintor2 --help)");
  std::string command = argv[1];
  // Applies to the first argument only: `read --help` goes to the read command, which gets the
  // option itself.
  if (IsHelpOption(command)) {
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  }
  if (command == "--version" || command == "-V") {
    std::printf("quintor2 %s\n", QUINTOR_VERSION);
    return kExitSuccess;
  }
  if (const Command* c = FindCommand(command)) return c->run(argc, argv);
  return Fail("unknown command " + command + " (see quintor2 --help)");
}
