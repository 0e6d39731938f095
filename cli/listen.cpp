// SPDX-License-Identifier: GPL-3.0-or-later
// Listening from the command line: options checked before anything opens, the device looked up by
// name, and termination signals turned into a flag the loop sees within one poll.
#include "cli/listen.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/audio_devices.h"
#include "station/reception/archive.h"
#include "station/reception/listener.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kRuntimeError = 1;

constexpr const char* kListenUsage =
    "usage: quintor2 listen [--device NAME] [--archive DIR | --no-archive] [--no-audio]\n"
    "                       [--duration MIN] [--stack auto]\n"
    "\n"
    "Receives from a sound device without a window: the read text on standard output as it\n"
    "comes, each line with its UTC time; a status line on standard error when it is a terminal.\n"
    "Ends at SIGINT or SIGTERM (or after --duration minutes) with every file closed whole.\n"
    "  --device NAME  the input device as `quintor2 devices` names it (default: the system's)\n"
    "  --archive DIR  the archive folder (default: $XDG_DATA_HOME/quintor2/archive); a folder\n"
    "                 per UTC day with received.log, PNG pictures and hourly FLAC audio\n"
    "  --no-archive   keep no archive;  --no-audio  keep no audio in it\n"
    "  --stack auto   every 10 minutes, also read a repeated message from its stacked copies\n";

volatile int stopRequested = 0;

void OnStopSignal(int) {
  stopRequested = 1;
}

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "quintor2: %s\n", message.c_str());
  return status;
}

}  // namespace

int RunListenCommand(int argc, char** argv) {
  ListenOptions options;
  options.archiveFolder = DefaultArchiveFolder();
  std::string device;
  double minutes = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takesValue =
        a == "--device" || a == "--archive" || a == "--duration" || a == "--stack";
    if (takesValue && i + 1 >= argc) return Fail(kUsageError, a + " needs a value");
    if (a == "--help" || a == "-h") {
      std::fputs(kListenUsage, stdout);
      return 0;
    } else if (a == "--device") {
      device = argv[++i];
    } else if (a == "--archive") {
      options.archiveFolder = argv[++i];
      if (options.archiveFolder.empty()) return Fail(kUsageError, "--archive needs a folder");
    } else if (a == "--no-archive") {
      options.archiveFolder.clear();
    } else if (a == "--no-audio") {
      options.audio = false;
    } else if (a == "--duration") {
      const std::string v = argv[++i];
      char* end = nullptr;
      minutes = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(minutes > 0) || minutes > 1e7)
        return Fail(kUsageError, "--duration must be a number of minutes above 0, not " + v);
    } else if (a == "--stack") {
      const std::string v = argv[++i];
      if (v != "auto") return Fail(kUsageError, "--stack takes auto, not " + v);
      options.stack = true;
    } else {
      return Fail(kUsageError, "listen: unknown argument " + a + " (see quintor2 listen --help)");
    }
  }

  if (!device.empty()) {
    // Named, never numbered, as the settings keep it; refused here rather than replaced by the
    // default, so an unattended recording never comes silently from the wrong card.
    const AudioDeviceChoice choice{device, ""};
    if (FindAudioDevice(ListAudioDevices(), choice, AudioDirection::Input) < 0)
      return Fail(kRuntimeError,
                  "no input device \"" + device + "\" (quintor2 devices lists them)");
    ChooseAudioDevices(choice, {});
  }

  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: the loop's sleep ends at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A reader of standard output that goes away must not end the program before its files are.
  std::signal(SIGPIPE, SIG_IGN);

  std::FILE* status = isatty(STDERR_FILENO) ? stderr : nullptr;
  return RunListener(options, minutes, &stopRequested, stdout, status);
}

int RunDevicesCommand(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(
          "usage: quintor2 devices\n\nLists the sound devices: whether each records (in)"
          " and plays (out), its own rate,\nits sound system and the name that --device"
          " and the Devices dialog take.\n",
          stdout);
      return 0;
    }
    return Fail(kUsageError, "devices: unknown argument " + a);
  }
  const std::vector<AudioDeviceInfo> devices = ListAudioDevices();
  if (devices.empty()) {
    std::fputs("no sound devices\n", stderr);
    return 0;
  }
  std::printf("%-3s %-3s %6s  %-12s %s\n", "IN", "OUT", "RATE", "SYSTEM", "NAME");
  for (const AudioDeviceInfo& d : devices) {
    std::printf("%-3s %-3s %6.0f  %-12s %s\n", d.canInput ? "in" : "", d.canOutput ? "out" : "",
                d.defaultRate, d.hostApi.c_str(), d.name.c_str());
  }
  return 0;
}
