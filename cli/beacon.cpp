// SPDX-License-Identifier: GPL-3.0-or-later
// `quintor2 beacon`: the options made into a schedule (refused, like any usage error, when a slot
// does not fit its period), and with --dry-run the next slots printed with their UTC times.
#include "cli/beacon.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/helper_program.h"
#include "core/cwid.h"
#include "core/state.h"
#include "core/text_entry.h"
#include "station/reception/schedule.h"
#include "station/station_file.h"

namespace {

// Reads the whole command line in one pass into a ScheduleSettings, then makes the checks that
// need more than one option, such as the start against the period and the identification against a
// call sign. Schedule::Make judges the settings as a whole, and only when it yields a schedule
// does the command go on. A dry run prints from that schedule and ends there. Otherwise the
// sending is handed to live, or to the helper program when live is null, and what that returns is
// the exit status.
constexpr const char* kBeaconHelp =
    "usage: quintor2 beacon [--device NAME] [--every MIN] [--at MM:SS] [--repeat N]\n"
    "                       [--count SLOTS] [--cycle first|second] [--no-id] [--call CALL]\n"
    "                       [--dry-run] TEXT...\n"
    "\n"
    "Sends TEXT (the words joined by single blanks, in capitals) in slots on the system's UTC\n"
    "clock: every MIN minutes at MM:SS into the period, the slots counted from 00:00 UTC\n"
    "(--every 10 --at 02:30 sends at 10:02:30, 10:12:30 ...). A slot starts within 0.5 s of\n"
    "its time; a slot missed (the machine suspended, the clock stepped) is skipped, never sent\n"
    "late or twice.\n"
    "\n"
    "  --device NAME   the output device as `quintor2 devices` names it (default: the system's)\n"
    "  --every MIN     the period, 1 to 1440 minutes (default 10)\n"
    "  --at MM:SS      the start within the period (default 00:00)\n"
    "  --repeat N      TEXT N times back to back in each slot, 1 to 1000 (default 1), for the\n"
    "                  far end to stack (`quintor2 read --stack N`)\n"
    "  --count SLOTS   ends after this many slots sent (default: until SIGINT or SIGTERM)\n"
    "  --cycle first|second\n"
    "                  a sked of two stations: sends only in the first (or the second) period\n"
    "                  of each cycle of two, the other station in the other\n"
    "  --no-id         no Morse identification at the end of each slot\n"
    "  --call CALL     the call sign the identification sends (default: the first word of\n"
    "                  OSKTTONE.INI in this folder, as the window reads it)\n"
    "  --dry-run       prints the next slots (5, or SLOTS) with their UTC start and end on\n"
    "                  standard output, and keys nothing\n"
    "  -h, --help      this help\n"
    "\n"
    "Options also take the form --option=value; -- ends the options, so that\n"
    "a word of TEXT may start with -.\n"
    "\n"
    "A slot opens with two silent blocks; it must fit in its period, text, copies and\n"
    "identification together, or the beacon is refused saying how long it takes.\n"
    "\n"
    "Exit status: 0 success; 1 a failure at run time; 2 a usage error (unknown option, missing\n"
    "or bad value, no text, no call sign for the identification, a slot longer than its\n"
    "period).\n";

constexpr int kDryRunSlots = 5;
// The message for a bad --count spells this number out, so the two change together.
constexpr int kMaxSlots = 1000000;

// MM:SS, minutes of any length, seconds 00 to 59; false for anything else.
bool ParseMinuteSecond(const std::string& text, int& seconds) {
  // One to four digits must stand before the colon and exactly two characters after it: "7:05"
  // passes, "12345:00" does not. The limit also keeps std::stoi within range, the largest result
  // being 9999 * 60 + 59 = 599999.
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 4 || text.size() != colon + 3) {
    return false;
  }
  int minutes = 0, secs = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // std::stoi would take a leading blank or sign, so each character but the first colon must be
    // a digit; this also turns away a second colon.
    if (i != colon && (text[i] < '0' || text[i] > '9')) return false;
  }
  minutes = std::stoi(text.substr(0, colon));
  secs = std::stoi(text.substr(colon + 1));
  if (secs > 59) return false;
  // "02:30" gives 2 * 60 + 30 = 150. The caller's value is written only here, once every check has
  // passed.
  seconds = minutes * 60 + secs;
  return true;
}

std::string TwoDigits(int v) {
  // Pads but never cuts: 5 gives "05" and 120 gives "120", which a start late in a long period
  // needs.
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

// "every 10 min at 02:30", "first 5 min of every 10, at 00:30"
std::string Describe(const ScheduleSettings& s) {
  const std::string at = TwoDigits(s.offsetSeconds / 60) + ":" + TwoDigits(s.offsetSeconds % 60);
  const std::string period = std::to_string(s.periodMinutes) + " min";
  switch (s.cycle) {
    // A sked's cycle is two periods, so with a period of 10 min the text reads "the first 10 min
    // of every 20".
    case SkedCycle::First:
      return "the first " + period + " of every " + std::to_string(2 * s.periodMinutes) + ", at " +
             at;
    case SkedCycle::Second:
      return "the second " + period + " of every " + std::to_string(2 * s.periodMinutes) + ", at " +
             at;
    case SkedCycle::Every:
      break;
  }
  return "every " + period + " at " + at;
}

void PrintDryRun(const Schedule& schedule, UtcTime now, int count) {
  const ScheduleSettings& s = schedule.Settings();
  std::string what = s.repeats == 1 ? "the text" : std::to_string(s.repeats) + " copies";
  if (s.id != CwIdPlace::None) what += ", then " + CwIdText(s.call.c_str()) + " in Morse";
  std::printf("%s UTC; a slot takes %s on the air (%s)\n", Describe(s).c_str(),
              AirTimeText(schedule.AirTime()).c_str(), what.c_str());
  std::printf("slot  start (UTC)           end (UTC)\n");
  int n = 0;
  // The slots are counted from the one moment the caller read, so the table does not shift while
  // it is printed.
  for (const Slot& slot : schedule.Upcoming(now, count)) {
    // The end rounded up to the second: the slot is over by then.
    const UtcTime end = std::chrono::ceil<std::chrono::seconds>(slot.end);
    std::printf("%4d  %s  %s\n", ++n, UtcStamp(slot.start).c_str(), UtcStamp(end).c_str());
  }
}

}  // namespace

int RunBeaconCommand(int argc, char** argv) {
  return RunBeaconCommand(argc, argv, SystemUtcClock());
}

int RunBeaconCommand(int argc, char** argv, const UtcClock& clock, LiveBeacon live) {
  ScheduleSettings settings;
  std::string device, call;
  bool haveCall = false, dryRun = false;
  std::vector<std::string> words;
  // Reading starts at 2 because argv[1] is the command's own name; true marks an option that takes
  // a value.
  OptionReader reader(argc, argv, 2,
                      {{"--device", true},
                       {"--every", true},
                       {"--at", true},
                       {"--repeat", true},
                       {"--count", true},
                       {"--cycle", true},
                       {"--call", true},
                       {"--no-id", false},
                       {"--dry-run", false},
                       {"-h", false},
                       {"--help", false}});
  for (Argument arg; reader.Next(arg);) {
    // These refer into arg, which the next call of Next overwrites, so whatever must outlast the
    // turn is copied.
    const std::string& a = arg.text;
    const std::string& v = arg.value;
    if (arg.kind == ArgumentKind::MissingValue) return Fail(a + " needs a value");
    if (arg.kind == ArgumentKind::UnwantedValue) return Fail(a + " takes no value");
    // Once there is a word, unknown options and -h are text too: CQ -73 sends both words. The
    // command's other options still count after a word, so CQ --no-id turns the identification
    // off. After "--" everything arrives as a Word, even if it spells an option.
    if (arg.kind == ArgumentKind::Word || (arg.kind == ArgumentKind::Unknown && !words.empty()) ||
        (IsHelpOption(a) && !words.empty())) {
      words.push_back(a);  // after the first word, a word may start with '-'
    } else if (arg.kind == ArgumentKind::Unknown) {
      return Fail("unknown option " + a + " (see quintor2 beacon --help)");
    } else if (IsHelpOption(a)) {
      std::fputs(kBeaconHelp, stdout);
      return kExitSuccess;
    } else if (a == "--device") {
      // "--device=" arrives here with an empty value; it is refused because an empty device means
      // that none was named.
      if (v.empty()) return Fail("--device needs a name");
      device = v;
    } else if (a == "--every") {
      if (!ParseInt(v.c_str(), 1, kMaxPeriodMinutes, settings.periodMinutes)) {
        return Fail("--every must be 1 to 1440 minutes, not " + v);
      }
    } else if (a == "--at") {
      if (!ParseMinuteSecond(v, settings.offsetSeconds))
        return Fail("--at must be MM:SS, not " + v);
    } else if (a == "--repeat") {
      if (!ParseInt(v.c_str(), 1, kMaxRepeats, settings.repeats)) {
        return Fail("--repeat must be 1 to 1000 copies, not " + v);
      }
    } else if (a == "--count") {
      if (!ParseInt(v.c_str(), 1, kMaxSlots, settings.slotCount)) {
        return Fail("--count must be 1 to 1000000 slots, not " + v);
      }
    } else if (a == "--cycle") {
      if (v != "first" && v != "second") return Fail("--cycle takes first or second, not " + v);
      settings.cycle = v == "first" ? SkedCycle::First : SkedCycle::Second;
    } else if (a == "--call") {
      call = v;
      // Noted apart from the value, so that an empty --call is refused below instead of falling
      // back to the station file.
      haveCall = true;
    } else if (a == "--no-id") {
      settings.id = CwIdPlace::None;
    } else {
      // Only --dry-run is left for this branch, so an option added to the reader's list needs a
      // branch of its own above.
      dryRun = true;
    }
  }
  if (words.empty()) return Fail("beacon needs some TEXT");
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  CapitalisePastedText(text);  // as the transmit buffer takes text
  settings.text = text;
  settings.gapBlocks = CopyGapBlocks();  // the space the slot's text puts between copies

  // Compared in seconds once both options are known, since they may come in either order. With a
  // period of 10 min, 09:59 (599) passes and 10:00 (600) is refused.
  if (settings.offsetSeconds >= settings.periodMinutes * 60) {
    return Fail("--at must fall within the period of " + std::to_string(settings.periodMinutes) +
                " min, 00:00 to " + TwoDigits(settings.periodMinutes - 1) + ":59");
  }
  // Kept before the station file's call can take the place of call, because the sender must be
  // able to tell a call given on the command line from one found in the file.
  const std::string givenCall = haveCall ? call : "";
  // With --no-id the station file is not read and no call is asked for. NOCALL counts as no call,
  // whether it comes from the file or from --call.
  if (settings.id != CwIdPlace::None) {
    if (!haveCall) call = StationFileCall();
    if (call.empty() || call == "NOCALL") {
      return Fail(std::string("the identification needs a call sign: --call CALL, a station "
                              "file ") +
                  kConfigFileName + " in this folder, or --no-id");
    }
    settings.call = call;
  }

  std::string refusal;
  // Whatever Make refuses ends as a usage error with its own words, before anything is printed or
  // sent.
  std::optional<Schedule> schedule = Schedule::Make(settings, {clock, BootElapsedClock()}, refusal);
  if (!schedule) return Fail(refusal);

  if (dryRun) {
    // A --count is at least 1, so a value not above zero can only mean that the option was not
    // given.
    PrintDryRun(*schedule, clock(), settings.slotCount > 0 ? settings.slotCount : kDryRunSlots);
    return kExitSuccess;
  }

  // Checked here with the station file's call; the sender reads the file again as the window
  // does, the same call, and its port.
  settings.call = givenCall;
  // The helper gets the command line alone, not the settings made here, so it has to read the same
  // options in the same way.
  if (!live) return BecomeHelperProgram("quintor2-beacon", argv);
  return live(argv, settings, device);
}
