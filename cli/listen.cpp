// SPDX-License-Identifier: GPL-3.0-or-later
// Listening from the command line: options checked before anything opens, the device looked up by
// name, and termination signals turned into a flag the loop sees within one poll.
#include "cli/listen.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/command_line.h"
#include "core/deep/expect.h"
#include "platform/audio_devices.h"
#include "station/reception/archive.h"
#include "station/reception/listener.h"
#include "station/reception/spots.h"

#ifndef QUINTOR_VERSION
// Turns the `listen` command line into a ListenOptions and runs the receiver on it, and prints the
// device table for `devices`. RunListenCommand checks each option as it is read, then the rules
// that join several options, then the device; after that it sets the signal handlers and calls
// RunListener. The first fault ends the command through Fail, whose status becomes the exit
// status. The handler and the listening loop share one variable, stopRequested.
#define QUINTOR_VERSION "unknown"
#endif

namespace {

constexpr int kUsageError = 2;
constexpr int kRuntimeError = 1;

// The ranges here are typed by hand and tested again in RunListenCommand: 1..60 for --image-every,
// above 0 for --duration. A change to one side needs the other, and a new option needs a line
// here, an entry in the reader's table and a branch of its own.
constexpr const char* kListenUsage =
    "usage: quintor2 listen [--device NAME] [--archive DIR | --no-archive] [--no-audio]\n"
    "                       [--duration MIN] [--stack auto] [--dial HZ | --rig MODEL:PORT]\n"
    "                       [--lsb] [--spots [HOST:PORT] --locator LOC [--call CALL]]\n"
    "                       [--image-every MIN] [--on-image PROGRAM] [--expect TEXT]...\n"
    "\n"
    "Receives from a sound device without a window, with both receivers: the text read goes to\n"
    "standard output as it comes, each line with its UTC time; a status line goes to standard\n"
    "error when it is a terminal, with the text not yet final after it (faint: provisional,\n"
    "read seconds after it was sent, replaced by the final line about two minutes later).\n"
    "The text, the pictures and the audio are kept in the archive.\n"
    "\n"
    "  --device NAME   the input device as `quintor2 devices` names it (default: the system's);\n"
    "                  a name not found is refused, never replaced by the default\n"
    "  --archive DIR   the archive folder (default: $XDG_DATA_HOME/quintor2/archive, else\n"
    "                  ~/.local/share/quintor2/archive): a folder per UTC day with received.log,\n"
    "                  PNG pictures and hourly FLAC audio\n"
    "  --no-archive    keep no archive, only print the text\n"
    "  --no-audio      keep the text and pictures in the archive, but no audio\n"
    "  --duration MIN  ends after MIN minutes (a number above 0, fractions too); default: runs\n"
    "                  until SIGINT or SIGTERM\n"
    "  --stack auto    every 10 minutes, also reads a repeated message from its stacked copies\n"
    "  --dial HZ       the receiver's dial frequency: every line, picture, audio file and spot\n"
    "                  then carries the frequency heard (the dial plus the tones' centre)\n"
    "  --rig MODEL:PORT\n"
    "                  reads the dial from a rig through Hamlib, about once a second: MODEL is\n"
    "                  Hamlib's number (2 for a rigctld, as 2:localhost:4532), PORT a serial\n"
    "                  device or host:port; while it does not answer, \"frequency unknown\"\n"
    "  --lsb           the receiver is on the lower sideband: the tones sit below the dial\n"
    "  --spots [HOST:PORT]\n"
    "                  reports the calls read in a pattern that confirms them (\"DE CALL CALL\",\n"
    "                  \"OTHER DE CALL\", \"CQ ... DE CALL\", or twice in ten minutes), every\n"
    "                  character read surely, to a PSK Reporter collector: by default the public\n"
    "                  one, report.pskreporter.info:4739 (calls with the Q prefix, test calls,\n"
    "                  never go there); its test port is report.pskreporter.info:14739\n"
    "  --locator LOC   this station's Maidenhead locator (4 or 6 characters), for the spots\n"
    "  --call CALL     this station's call for the spots and the latest images (default: the\n"
    "                  station file's)\n"
    "  --image-every MIN\n"
    "                  replaces latest-deep.png and latest-classic.png in the archive folder\n"
    "                  every MIN minutes (1..60, default 10): the last MIN minutes of the deep\n"
    "                  raster and the classic lines, under the call, locator, UTC times,\n"
    "                  frequency and the text read, for a grabber page\n"
    "  --on-image PROGRAM\n"
    "                  runs PROGRAM (no shell) with the path of each latest image as its only\n"
    "                  argument, its standard input /dev/null and its output on standard\n"
    "                  error; one that runs over 60 s is killed; a failure is said once\n"
    "  --expect TEXT   confirms an expected message (a sked's 'Q1ABC DE Q9XYZ'), once or more:\n"
    "                  the whole text is looked for as one pattern, about 5 dB below where\n"
    "                  characters can be read; each hit is printed and logged once as a line\n"
    "                  of its own starting [expect], with the UTC time the message began:\n"
    "                  confirmed, or present but a character reads otherwise. It confirms;\n"
    "                  it does not read, and adds nothing to the text read\n"
    "  -h, --help      this help\n"
    "\n"
    "Options also take the form --option=value; -- ends the options.\n"
    "SIGINT (Ctrl-C), SIGTERM or SIGHUP end it with every file closed whole; a reader of its\n"
    "output that goes away does not end it before its files are closed.\n"
    "\n"
    "Exit status: 0 success, also when ended by SIGINT, SIGTERM or SIGHUP or after --duration;\n"
    "1 a failure at run time (no such device, the device or the archive cannot be opened);\n"
    "2 a usage error (unknown option, missing or bad value).\n";

// volatile because the handler changes it behind the loop's back: RunListener gets a pointer to it
// and must fetch the value afresh each time. Nothing here sets it back to 0, so a stop once asked
// for stays asked for.
volatile int stopRequested = 0;

// Closing files or printing is not async-signal-safe, so that is left to the ordinary code that
// sees the flag. A second signal just stores 1 again.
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
  // Set before the loop so that --archive can replace it and --no-archive can empty it; of the
  // two, the later on the line wins: `--no-archive --archive rec` keeps an archive in rec.
  options.archiveFolder = DefaultArchiveFolder();
  std::string device;
  // 0 stands for no --duration; the option itself can never give it, since its branch refuses 0.
  double minutes = 0;
  bool imagesAsked = false;  // --image-every or --on-image given
  // Reading starts at argument 2, after the program's name and `listen`. The first flag says that
  // the option takes a value; the second, given for --spots alone, that it may be left out and
  // then arrives empty.
  OptionReader reader(argc, argv, 2,
                      {{"--device", true},
                       {"--archive", true},
                       {"--no-archive", false},
                       {"--no-audio", false},
                       {"--duration", true},
                       {"--stack", true},
                       {"--dial", true},
                       {"--rig", true},
                       {"--lsb", false},
                       {"--spots", true, true},
                       {"--locator", true},
                       {"--call", true},
                       {"--image-every", true},
                       {"--on-image", true},
                       {"--expect", true},
                       {"-h", false},
                       {"--help", false}});
  for (Argument arg; reader.Next(arg);) {
    const std::string& a = arg.text;
    const std::string& v = arg.value;
    // These tests settle the kind for the whole chain: past them the argument is an option from
    // the table, and the branches need only compare names and check what the value holds.
    if (arg.kind == ArgumentKind::MissingValue) return Fail(kUsageError, a + " needs a value");
    if (arg.kind == ArgumentKind::UnwantedValue) return Fail(kUsageError, a + " takes no value");
    if (arg.kind == ArgumentKind::Word || arg.kind == ArgumentKind::Unknown) {
      return Fail(kUsageError, "listen: unknown argument " + a + " (see quintor2 listen --help)");
    } else if (a == "--help" || a == "-h") {
      std::fputs(kListenUsage, stdout);
      return 0;
    } else if (a == "--device") {
      device = v;
    } else if (a == "--archive") {
      options.archiveFolder = v;
      // An empty folder is the sign for no archive, so `--archive=` would silently turn the
      // archive off if it were let through.
      if (options.archiveFolder.empty()) return Fail(kUsageError, "--archive needs a folder");
    } else if (a == "--no-archive") {
      options.archiveFolder.clear();
    } else if (a == "--no-audio") {
      options.audio = false;
    } else if (a == "--duration") {
      char* end = nullptr;
      minutes = std::strtod(v.c_str(), &end);
      // strtod also accepts nan and inf. A comparison with nan is false, so !(minutes > 0) refuses
      // it along with 0 and negatives, where minutes <= 0 would not; inf fails the upper limit.
      // *end catches text after the number: 1.5 is taken as 90 seconds, 1.5h is refused.
      if (v.empty() || *end != '\0' || !(minutes > 0) || minutes > 1e7)
        return Fail(kUsageError, "--duration must be a number of minutes above 0, not " + v);
    } else if (a == "--dial") {
      if (!ParseDialHz(v, options.dial.manualHz))
        return Fail(kUsageError, "--dial must be a frequency in Hz above 0, not " + v);
    } else if (a == "--rig") {
      // Split at the first colon, since the port may hold more: 2:localhost:4532 gives model 2 and
      // port localhost:4532. A value that ends at that colon, such as 2:, has no port and is
      // refused.
      const size_t colon = v.find(':');
      int model = 0;
      if (colon == std::string::npos || colon + 1 == v.size() ||
          !ParseInt(v.substr(0, colon).c_str(), 1, 1 << 30, model)) {
        return Fail(kUsageError,
                    "--rig takes MODEL:PORT, Hamlib's model number and the rig's port "
                    "(2:localhost:4532 for a rigctld), not " +
                        v);
      }
      options.dial.fromRig = true;
      options.dial.rigModel = model;
      options.dial.rigPort = v.substr(colon + 1);
    } else if (a == "--lsb") {
      options.dial.lsb = true;
    } else if (a == "--spots") {
      // spotsTo has to be filled in, because an empty one later means that no spots are wanted. An
      // address given is tested here for a colon, not for a usable host or port.
      if (v.empty()) {
        options.spotsTo = kPskReporterCollector;
      } else if (v.find(':') == std::string::npos) {
        return Fail(kUsageError, "--spots takes HOST:PORT, such as " +
                                     std::string(kPskReporterCollector) + ", not " + v);
      } else {
        options.spotsTo = v;
      }
    } else if (a == "--locator") {
      if (!LocatorShaped(v)) {
        return Fail(kUsageError,
                    "--locator must be a Maidenhead locator of 4 or 6 characters "
                    "(JO22, JO22AB), not " +
                        v);
      }
      options.spotsReceiver.locator = v;
    } else if (a == "--call") {
      if (!CallShaped(v)) return Fail(kUsageError, "--call must be a call sign, not " + v);
      options.spotsReceiver.call = v;
    } else if (a == "--image-every") {
      if (!ParseInt(v.c_str(), 1, 60, options.imageMinutes))
        return Fail(kUsageError,
                    "--image-every must be a whole number of minutes, 1 to 60, not " + v);
      imagesAsked = true;
    } else if (a == "--expect") {
      // The template is built just to see whether anything of the text can be sent; what is kept
      // is the text as typed.
      if (deep::MakeExpectTemplate(v).text.empty()) {
        return Fail(kUsageError,
                    "--expect needs a text of letters, digits or signs the transmitter sends, "
                    "not '" +
                        v + "'");
      }
      options.expect.push_back(v);
    } else if (a == "--on-image") {
      if (v.empty()) return Fail(kUsageError, "--on-image needs a program");
      options.onImage = v;
      imagesAsked = true;
    } else {
      // Only --stack is left for this branch. An option added to the table without a branch above
      // would land here and have its value judged as --stack's.
      if (v != "auto") return Fail(kUsageError, "--stack takes auto, not " + v);
      options.stack = true;
    }
  }
  if (options.dial.fromRig && options.dial.manualHz > 0)
    return Fail(kUsageError, "--dial and --rig both give the dial: take one");
  // Looks at the folder and not at --no-archive, so the last word on the archive counts:
  // `--no-archive --archive rec --image-every 5` passes. A default folder that came back empty is
  // caught as well.
  if (imagesAsked && options.archiveFolder.empty()) {
    return Fail(kUsageError,
                "--image-every and --on-image need the archive: the latest images are kept in its "
                "folder");
  }
  // The latest images name the station as the spots do.
  if (options.spotsReceiver.call.empty() && CallShaped(StationFileCall()))
    options.spotsReceiver.call = StationFileCall();
  // A call from --call or from the station file has passed CallShaped by now, so the second test
  // below fails when neither gave a usable one. Without --spots a missing call or locator is
  // accepted.
  if (!options.spotsTo.empty()) {
    if (options.spotsReceiver.locator.empty())
      return Fail(kUsageError, "--spots needs --locator LOC");
    if (!CallShaped(options.spotsReceiver.call)) {
      return Fail(kUsageError,
                  "--spots needs this station's call: --call CALL, or a station file "
                  "OSKTTONE.INI in this folder");
    }
    options.spotsReceiver.software = std::string("Quintor 2 ") + QUINTOR_VERSION;
  }

  if (!device.empty()) {
    // Named, never numbered, as the settings keep it; refused here rather than replaced by the
    // default, so an unattended recording never comes silently from the wrong card.
    const AudioDeviceChoice choice{device, ""};
    // A negative index means no input device of that name. The status is 1 and not 2, since the
    // command line is in order and the device may simply be unplugged.
    if (FindAudioDevice(ListAudioDevices(), choice, AudioDirection::Input) < 0)
      return Fail(kRuntimeError,
                  "no input device \"" + device + "\" (quintor2 devices lists them)");
    // None of RunListener's arguments carries the device, so the choice has to be made before it
    // is called. Without --device this is skipped and the default stays.
    ChooseAudioDevices(choice, {});
  }

  // Set up after the checks, so that until here Ctrl-C still ends the command in the ordinary way.
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: the loop's sleep ends at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A reader of standard output that goes away must not end the program before its files are.
  std::signal(SIGPIPE, SIG_IGN);

  // With standard error sent to a file or a pipe there is no status line, so it does not end up in
  // a log.
  std::FILE* status = isatty(STDERR_FILENO) ? stderr : nullptr;
  return RunListener(options, minutes, &stopRequested, stdout, status);
}

// Each path through the loop body returns, so the first argument the reader yields decides:
// `devices --help x` prints the help, `devices x` is refused.
int RunDevicesCommand(int argc, char** argv) {
  OptionReader reader(argc, argv, 2, {{"-h", false}, {"--help", false}});
  for (Argument arg; reader.Next(arg);) {
    if (arg.kind == ArgumentKind::Option) {
      std::fputs(
          "usage: quintor2 devices\n\nLists the sound devices: whether each records (in)"
          " and plays (out), its own rate,\nits sound system, the name that --device"
          " and the Devices dialog take, and the sound\nserver's description of it. A"
          " sound server's sinks and sources (monitors included)\ncome first while one"
          " answers, then the ALSA and JACK devices.\n\nExit status: 0 success, also"
          " when there are none; 2 a usage error.\n",
          stdout);
      return 0;
    }
    if (arg.kind == ArgumentKind::UnwantedValue) {
      return Fail(kUsageError, arg.text + " takes no value");
    }
    return Fail(kUsageError, "devices: unknown argument " + arg.text);
  }
  const std::vector<AudioDeviceInfo> devices = ListAudioDevices();
  // No devices is an answer and not a failure: status 0, with the remark on standard error so that
  // standard output stays empty for a script.
  if (devices.empty()) {
    std::fputs("no sound devices\n", stderr);
    return 0;
  }
  // The sound server's own words for its devices after their names, the names lined up.
  int width = 4;
  // The column starts at 4, the length of its heading, and grows to the longest name: names of 6
  // and 23 bytes make it 23 wide.
  for (const AudioDeviceInfo& d : devices) width = std::max(width, static_cast<int>(d.name.size()));
  std::printf("%-3s %-3s %6s  %-12s %-*s  %s\n", "IN", "OUT", "RATE", "SYSTEM", width, "NAME",
              "DESCRIPTION");
  for (const AudioDeviceInfo& d : devices) {
    // With no description the name ends the line, so it is not padded and leaves no trailing
    // blanks.
    if (d.description.empty()) {
      std::printf("%-3s %-3s %6.0f  %-12s %s\n", d.canInput ? "in" : "", d.canOutput ? "out" : "",
                  d.defaultRate, d.hostApi.c_str(), d.name.c_str());
    } else {
      std::printf("%-3s %-3s %6.0f  %-12s %-*s  %s\n", d.canInput ? "in" : "",
                  d.canOutput ? "out" : "", d.defaultRate, d.hostApi.c_str(), width, d.name.c_str(),
                  d.description.c_str());
    }
  }
  return 0;
}
