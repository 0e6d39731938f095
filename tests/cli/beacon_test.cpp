// SPDX-License-Identifier: GPL-3.0-or-later
// The beacon command: --dry-run's slots on a test clock (periods, offsets, cycles, midnight), a
// slot as long as encode's copies of it, every usage error with status 2, and the program's help.
#include "cli/beacon.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/offline.h"
#include "station/reception/schedule.h"
#include "tests/cli/program.h"
#include "tests/support/run_offline.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// A midnight, 20804 whole days of 86400 s since the epoch, so At can add its hours, minutes and
// seconds straight on. Moving it to another day means changing the dates written out in the
// expected slots.
constexpr int64_t kDay = 1797465600;  // 2026-12-17T00:00:00Z

// The parts are summed with no range check: At(23, 41, 0) is 85260 s past midnight.
UtcTime At(int hours, int minutes, int seconds) {
  return UtcFromSeconds(kDay + hours * 3600 + minutes * 60 + seconds);
}

// Runs the command inside the test process, with a clock that gives the same instant however often
// it is asked, so a dry run's times can be compared exactly. The arguments are taken by value
// because the program and command names go in front of them, where argv has them.
Result Beacon(std::vector<std::string> args, UtcTime now) {
  args.insert(args.begin(), {"quintor2", "beacon"});
  return RunCaptured(std::move(args), [now](int argc, char** argv) {
    return RunBeaconCommand(argc, argv, [now] { return now; });
  });
}

// The slot lines of a dry run: "start end" each.
std::vector<std::string> SlotLines(const std::string& out) {
  // A line counts as a slot only if it starts with an integer followed by two more words. The
  // heading "every 10 min at ..." fails at the integer and is passed over; the slot's number and
  // whatever follows the end time are dropped.
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    int n = 0;
    std::string start, end;
    if (words >> n >> start >> end) lines.push_back(start + " " + end);
  }
  return lines;
}

// The tests use files by relative name, and the usage errors count on finding no station file, so
// each test has a scratch directory of its own.
class BeaconCommand : public ::testing::Test {
 protected:
  void SetUp() override { scratch_ = std::make_unique<ScratchDirectory>(); }
  void TearDown() override { scratch_.reset(); }
  std::unique_ptr<ScratchDirectory> scratch_;
};

// One E without identification shows as 9 s and three copies as 27 s. At 10:00:01 the slot of
// 10:00:00 has gone: with a 5 min period, "first" then gives 10:10 and "second" 10:05, each 10 min
// apart from there on.
TEST_F(BeaconCommand, DryRunPrintsTheNextSlots) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    UtcTime now;
    std::vector<std::string> slots;  // start and end, UTC
  } cases[] = {
      {"every 10 min at 02:30, five by default",
       {"--every", "10", "--at", "02:30", "--no-id", "--dry-run", "E"},
       At(10, 0, 0),
       {"2026-12-17T10:02:30Z 2026-12-17T10:02:39Z", "2026-12-17T10:12:30Z 2026-12-17T10:12:39Z",
        "2026-12-17T10:22:30Z 2026-12-17T10:22:39Z", "2026-12-17T10:32:30Z 2026-12-17T10:32:39Z",
        "2026-12-17T10:42:30Z 2026-12-17T10:42:39Z"}},
      {"the count, and a slot at 00:00 UTC",
       {"--dry-run", "--count", "3", "--no-id", "E"},
       At(23, 41, 0),
       {"2026-12-17T23:50:00Z 2026-12-17T23:50:09Z", "2026-12-18T00:00:00Z 2026-12-18T00:00:09Z",
        "2026-12-18T00:10:00Z 2026-12-18T00:10:09Z"}},
      {"a slot across midnight",
       {"--every", "60", "--at", "59:58", "--count", "2", "--no-id", "--dry-run", "E"},
       At(23, 0, 0),
       {"2026-12-17T23:59:58Z 2026-12-18T00:00:07Z", "2026-12-18T00:59:58Z 2026-12-18T01:00:07Z"}},
      {"first of each 10 min",
       {"--every", "5", "--cycle", "first", "--count", "2", "--no-id", "--dry-run", "E"},
       At(10, 0, 1),
       {"2026-12-17T10:10:00Z 2026-12-17T10:10:09Z", "2026-12-17T10:20:00Z 2026-12-17T10:20:09Z"}},
      {"second of each 10 min, 3 copies",
       {"--every", "5", "--cycle", "second", "--repeat", "3", "--count", "2", "--no-id",
        "--dry-run", "E"},
       At(10, 0, 1),
       {"2026-12-17T10:05:00Z 2026-12-17T10:05:27Z", "2026-12-17T10:15:00Z 2026-12-17T10:15:27Z"}},
      {"options after the text",
       {"E", "--no-id", "--count", "1", "--dry-run"},
       At(10, 0, 1),
       {"2026-12-17T10:10:00Z 2026-12-17T10:10:09Z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Beacon(c.args, c.now);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole list is compared, so a slot too many or too few fails as well as a wrong time.
    EXPECT_EQ(SlotLines(r.out), c.slots) << r.out;
  }
}

// A slot lasts what encode writes for the same identification and the copies a space apart, as
// the slot sends them, to the block.
TEST_F(BeaconCommand, ASlotIsAsLongAsEncodesCopies) {
  // The six words are the text "Q1ABC beacon" three times with a space between, which is what
  // --repeat 3 has to match below.
  ASSERT_EQ(RunProgram({"encode", "--call", "Q1ABC", "--cw-id", "-o", "slot.wav", "Q1ABC", "beacon",
                        "Q1ABC", "beacon", "Q1ABC", "beacon"})
                .status,
            0);
  // libsndfile wants the format field zero when it opens a file for reading; sf_open then fills in
  // the frame count, which is all that is needed here.
  SF_INFO info{};
  SNDFILE* f = sf_open("slot.wav", SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  sf_close(f);
  // Multiplying before dividing keeps the milliseconds: at 8000 samples a second, 2048 frames make
  // 256 ms, where dividing first would give 0.
  const auto length = std::chrono::milliseconds(info.frames * 1000 / 8000);
  const Result r =
      Beacon({"--repeat", "3", "--call", "q1abc", "--count", "1", "--dry-run", "Q1ABC", "beacon"},
             At(10, 0, 0));
  ASSERT_EQ(r.status, 0) << r.err;
  // rfind from position 0 matches only at the start, so this line must come first in the output.
  // The call was given in lower case and must come out in capitals.
  EXPECT_EQ(r.out.rfind("every 10 min at 00:00 UTC; a slot takes " + AirTimeText(length) +
                            " on the air (3 copies, then DE Q1ABC in Morse)\n",
                        0),
            0u)
      << r.out;
  // The end is shown rounded up to a whole second, so a slot never seems shorter than it is. The
  // start is the clock's own instant: a slot due exactly now is still to be sent.
  const UtcTime end = std::chrono::ceil<std::chrono::seconds>(At(10, 0, 0) + length);
  EXPECT_EQ(SlotLines(r.out), std::vector<std::string>{"2026-12-17T10:00:00Z " + UtcStamp(end)});
}

// Without --call, the station file's call, as the window reads it.
TEST_F(BeaconCommand, TheCallComesFromTheStationFile) {
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // command reads it.
  std::ofstream("OSKTTONE.INI") << "q9xyz COM1";
  Result r = Beacon({"--dry-run", "CQ"}, At(10, 0, 0));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("then DE Q9XYZ in Morse"), std::string::npos) << r.out;
  // The station file still holds the other call here, so this shows that --call wins over it.
  r = Beacon({"--dry-run", "--call", "Q1ABC", "CQ"}, At(10, 0, 0));
  EXPECT_NE(r.out.find("then DE Q1ABC in Morse"), std::string::npos) << r.out;
  // Opening the file again empties it first. NOCALL counts as no call at all, which makes the
  // identification a usage error.
  std::ofstream("OSKTTONE.INI") << "NOCALL NONE";
  r = Beacon({"--dry-run", "CQ"}, At(10, 0, 0));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the identification needs a call sign"), std::string::npos) << r.err;
}

// Many cases leave out --dry-run, so the refusal has to come before a real run would start. Limits
// are tried just outside the range: 0 and 1441 for 1 to 1440 minutes, and an offset of 10:00 in
// the default period of 10 min, whose last is 09:59.
TEST_F(BeaconCommand, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bogus", "CQ"}, "unknown option --bogus (see quintor2 beacon --help)"},
      {{"--dry-run"}, "beacon needs some TEXT"},
      {{"--every"}, "--every needs a value"},
      {{"--every", "0", "CQ"}, "--every must be 1 to 1440 minutes, not 0"},
      {{"--every", "1441", "CQ"}, "--every must be 1 to 1440 minutes, not 1441"},
      {{"--every", "ten", "CQ"}, "--every must be 1 to 1440 minutes, not ten"},
      {{"--at", "5", "CQ"}, "--at must be MM:SS, not 5"},
      {{"--at", "1:60", "CQ"}, "--at must be MM:SS, not 1:60"},
      {{"--at", "1:5", "CQ"}, "--at must be MM:SS, not 1:5"},
      {{"--at", "10:00", "CQ"}, "--at must fall within the period of 10 min, 00:00 to 09:59"},
      {{"--repeat", "0", "CQ"}, "--repeat must be 1 to 1000 copies, not 0"},
      {{"--count", "0", "CQ"}, "--count must be 1 to 1000000 slots, not 0"},
      {{"--cycle", "third", "CQ"}, "--cycle takes first or second, not third"},
      {{"--device", "", "CQ"}, "--device needs a name"},
      {{"--dry-run", "CQ"}, "the identification needs a call sign"},  // no station file here
      {{"--call", "Q1ABC", "--every", "1", "--repeat", "5", "CQ", "CQ"},
       "the slot takes 3:11 on the air (5 copies and the identification), the period is 1 min"},
      {{"--no-id", "--dry-run", "\n"}, "the text has nothing to send"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const Result r = Beacon(c.args, At(10, 0, 0));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("quintor2: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Exactly one newline: the message is a single line, without the usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Through the program: its help, the command's help, a dry run by the system's clock, and the
// beacon program refusing an output device that is not there before it keys anything.
TEST_F(BeaconCommand, ThroughTheProgram) {
  ProgramResult r = RunProgram({"--help"});
  EXPECT_NE(r.out.find("quintor2 beacon [--device NAME]"), std::string::npos) << r.out;
  r = RunProgram({"beacon", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* words : {"usage: quintor2 beacon", "--dry-run", "Exit status", "0 success",
                            "2 a usage error", "--cycle first|second"}) {
    EXPECT_NE(r.out.find(words), std::string::npos) << words;
  }
  // The system's clock decides which slots come out, so only their pattern and the default count
  // of five can be checked.
  r = RunProgram({"beacon", "--dry-run", "--call", "Q1ABC", "--every", "2", "--at", "00:30", "CQ"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> slots = SlotLines(r.out);
  ASSERT_EQ(slots.size(), 5u) << r.out;
  // Every start is at :30 past an even minute.
  for (const std::string& s : slots) {
    // In "2026-12-17T10:02:30Z" the seconds and the Z start at index 17, and index 15 is the last
    // digit of the minute, which alone tells even from odd. Periods of 2 min divide the hour, so
    // the minutes are even whenever the test runs.
    EXPECT_EQ(s.substr(17, 3), "30Z") << s;
    EXPECT_EQ((s[15] - '0') % 2, 0) << s;
  }
  // Machine settings of its own: none, so the defaults.
  const std::string config = "/tmp/quintor-beacon-config-" + std::to_string(getpid());
  // The child process inherits this variable. The process id in the path keeps test processes
  // running side by side apart.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  r = RunProgram({"beacon", "--device", "no such card", "--call", "Q1ABC", "CQ"});
  unsetenv("XDG_CONFIG_HOME");
  // remove_all does not mind a path that does not exist, so it makes no difference whether the
  // program created the directory.
  std::filesystem::remove_all(config);
  // The arguments are well formed and it is the device that fails, hence 1 and not the 2 of a
  // usage error.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quintor2: beacon: no output device \"no such card\" (quintor2 devices lists them)\n");
  // The same mistake as in the usage cases, to see that the status also comes out as the exit
  // status of the process.
  r = RunProgram({"beacon", "--every", "0", "CQ"});
  EXPECT_EQ(r.status, 2);
}

}  // namespace
