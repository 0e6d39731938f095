// The offline commands' entry: which command a command line asks for, its usage and version.
#include "cli/offline.h"

#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/listen.h"
#include "cli/read.h"

#ifndef QUINTOR_VERSION
#define QUINTOR_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: quintor2                       start the window\n"
    "       quintor2 encode [--call CALL] [--cw-id] -o OUT.wav TEXT...\n"
    "       quintor2 decode IN -o LINES.png [--waterfall WF.png] [--bandwidth 10|25|50]\n"
    "                       [--gain N] [--waterfall-sens N]\n"
    "       quintor2 read IN [-o RASTER.png] [--stack auto|N] [--json SUMMARY.json]\n"
    "       quintor2 listen [--device NAME] [--archive DIR] [--duration MIN] [--stack auto]\n"
    "       quintor2 devices\n"
    "       quintor2 --help | --version\n"
    "\n"
    "encode  writes what Tx ON would play for TEXT (8000 Hz mono 16-bit WAV): two silent\n"
    "        blocks, then each character; --cw-id adds the Morse identification of CALL.\n"
    "decode  analyses a recording (any format libsndfile reads) as the receiver would and writes\n"
    "        the Hell lines (and the waterfall) as PNG; --gain 0..1000 (default 300),\n"
    "        --waterfall-sens 1..5 (default 3), --bandwidth in Hz (default 25).\n"
    "read    reads the text in a recording (any format and rate libsndfile reads, - for standard\n"
    "        input) with the deep receiver and prints it, a line per transmission, '_' where a\n"
    "        character is doubtful; -o writes the soft raster, --stack reads a repeated message\n"
    "        from its copies added up (auto: find the repeat; N: N copies), --json the readouts.\n";

}  // namespace

bool IsOfflineCommand(int argc, char** /*argv*/) {
  return argc > 1;
}

int RunOfflineCommand(int argc, char** argv) {
  std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("quintor2 %s\n", QUINTOR_VERSION);
    return 0;
  }
  if (command == "encode") return Encode(argc, argv);
  if (command == "decode") return Decode(argc, argv);
  if (command == "read") return RunReadCommand(argc, argv);
  if (command == "listen") return RunListenCommand(argc, argv);
  if (command == "devices") return RunDevicesCommand(argc, argv);
  return Fail("unknown command " + command + " (see quintor2 --help)");
}
