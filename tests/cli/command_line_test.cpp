// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line as getopt_long users expect it: --option=value the same as
// --option value, -- before a name starting with '-', a mistyped --word refused, and the window
// saying plainly when there is no display instead of aborting.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/offline.h"
#include "tests/cli/program.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets or unsets an environment variable for one test, then puts it back.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        RunProgram({"encode", "--call", "Q1ABC", "--cw-id", "-o", "rx.wav", "CQ DE Q1ABC"}).status,
        0);
  }
  ScratchDirectory dir;
};

// Each pair spells the same command line both ways; the file `out` (when named) must come out
// byte for byte the same, as must the status and both streams.
TEST_F(CommandLine, OptionEqualsValueIsTheSameAsOptionThenValue) {
  struct Case {
    std::vector<std::string> separate, joined;
    std::string out;  // a file the command writes, or empty
  } cases[] = {
      {{"encode", "--repeat", "2", "--gap", "0.5", "--call", "Q1ABC", "--cw-id", "-o", "e.wav",
        "HI"},
       {"encode", "--repeat=2", "--gap=0.5", "--call=Q1ABC", "--cw-id", "-o", "e.wav", "HI"},
       "e.wav"},
      {{"encode", "--repeat", "0", "-o", "e.wav", "HI"},
       {"encode", "--repeat=0", "-o", "e.wav", "HI"},
       ""},
      {{"decode", "rx.wav", "-o", "l.png", "--waterfall", "w.png", "--gain", "700", "--bandwidth",
        "50", "--waterfall-sens", "5"},
       {"decode", "rx.wav", "-o", "l.png", "--waterfall=w.png", "--gain=700", "--bandwidth=50",
        "--waterfall-sens=5"},
       "w.png"},
      {{"decode", "rx.wav", "-o", "l.png", "--gain", "1001"},
       {"decode", "rx.wav", "-o", "l.png", "--gain=1001"},
       ""},
      {{"read", "rx.wav", "--json", "s.json"}, {"read", "rx.wav", "--json=s.json"}, "s.json"},
      {{"read", "rx.wav", "--stack", "1"}, {"read", "rx.wav", "--stack=1"}, ""},
      {{"listen", "--duration", "0"}, {"listen", "--duration=0"}, ""},
      {{"listen", "--stack", "never"}, {"listen", "--stack=never"}, ""},
      {{"listen", "--archive", ""}, {"listen", "--archive="}, ""},
      {{"beacon", "--every", "0", "HI"}, {"beacon", "--every=0", "HI"}, ""},
      {{"beacon", "--cycle", "third", "HI"}, {"beacon", "--cycle=third", "HI"}, ""},
      {{"beacon", "--at", "10:00", "--every", "5", "--no-id", "HI"},
       {"beacon", "--at=10:00", "--every=5", "--no-id", "HI"},
       ""},
  };
  for (const Case& k : cases) {
    std::string shown;
    for (const std::string& a : k.joined) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProgramResult a = RunProgram(k.separate);
    const std::string first = k.out.empty() ? "" : FileBytes(k.out);
    if (!k.out.empty()) fs::remove(k.out);
    const ProgramResult b = RunProgram(k.joined);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    if (!k.out.empty()) {
      EXPECT_EQ(a.status, 0) << a.err;
      EXPECT_FALSE(first.empty());
      EXPECT_EQ(first, FileBytes(k.out));
    } else {
      EXPECT_EQ(a.status, 2) << a.err;  // the error cases are usage errors either way
    }
  }
}

// A beacon's dry run: the plan line does not depend on the time it is asked.
TEST_F(CommandLine, BeaconDryRunTakesBothForms) {
  const ProgramResult a =
      RunProgram({"beacon", "--dry-run", "--every", "5", "--at", "01:30", "--call", "Q1ABC", "HI"});
  const ProgramResult b =
      RunProgram({"beacon", "--dry-run", "--every=5", "--at=01:30", "--call=Q1ABC", "HI"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out.substr(0, a.out.find('\n')), b.out.substr(0, b.out.find('\n')));
  EXPECT_NE(a.out.find("every 5 min at 01:30 UTC"), std::string::npos) << a.out;
}

TEST_F(CommandLine, AnOptionWithoutValueRefusesOne) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"encode", "--cw-id=yes", "--call", "Q1ABC", "-o", "e.wav", "HI"},
           {"beacon", "--dry-run=1", "--no-id", "HI"},
           {"listen", "--no-audio=1"},
           {"read", "--help=1"},
           {"devices", "--help=1"}}) {
    const ProgramResult r = RunProgram(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_NE(r.err.find("takes no value"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists("e.wav"));
}

// -- ends the options: a file or a word that starts with '-' is taken as one.
TEST_F(CommandLine, DoubleDashBeforeANameStartingWithDash) {
  fs::copy_file("rx.wav", "-rx.wav");
  const ProgramResult plain = RunProgram({"read", "rx.wav"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_NE(plain.out, "");

  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"read", "-rx.wav"}, 2},  // an unknown option without --
      {{"read", "--", "-rx.wav"}, 0},
      {{"decode", "-o", "l.png", "-rx.wav"}, 2},
      {{"decode", "-o", "l.png", "--", "-rx.wav"}, 0},
      {{"encode", "-o", "e.wav", "-5"}, 2},
      {{"encode", "-o", "e.wav", "--", "-5"}, 0},
      {{"beacon", "--dry-run", "--no-id", "--", "-5"}, 0},
      {{"listen", "--", "-x"}, 2},  // listen takes no words at all
  };
  for (const Case& k : cases) {
    std::string shown;
    for (const std::string& a : k.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProgramResult r = RunProgram(k.args);
    EXPECT_EQ(r.status, k.status) << r.err;
    if (k.args[0] == "read" && k.status == 0) {
      EXPECT_EQ(r.out, plain.out);
    }
  }
  EXPECT_TRUE(fs::exists("l.png"));
  // The word after -- is the text: a lone '-' character's pixels, not nothing.
  EXPECT_GT(fs::file_size("e.wav"), 44u + 2 * 2048 * 2);
  EXPECT_TRUE(fs::exists("-rx.wav"));
}

// A --word before any command that is neither ours nor Qt's is a mistake: the window refuses it
// before it looks for a display.
TEST_F(CommandLine, UnknownLongOptionBeforeACommandIsAUsageError) {
  EnvironmentVariable display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
  EnvironmentVariable platform("QT_QPA_PLATFORM", nullptr);
  struct Case {
    std::vector<std::string> args;
    std::string word;  // the one refused
  } cases[] = {
      {{"--frobnicate", "rx.wav"}, "--frobnicate"},
      {{"--read", "rx.wav"}, "--read"},
      {{"--verbose=1"}, "--verbose=1"},
      {{"-style", "Fusion", "--decode"}, "--decode"},
      {{"--platform=xcb", "-reverse", "--no-window"}, "--no-window"},
  };
  for (const Case& k : cases) {
    const ProgramResult r = RunProgram(k.args);
    EXPECT_EQ(r.status, 2) << k.word;
    EXPECT_EQ(r.signal, 0) << k.word;
    EXPECT_EQ(r.err.rfind("quintor2: unknown option " + k.word + "\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nusage: quintor2"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Qt's own options, with one dash or two, go to the window, as does any other word with a dash
// (the window judges it); ours are still ours.
TEST(CommandLineChoice, ToolkitOptionsGoToTheWindow) {
  struct Case {
    std::vector<std::string> args;
    bool offline;
  } cases[] = {
      {{"-platform", "offscreen"}, false},
      {{"--platform", "offscreen"}, false},
      {{"-style", "Fusion"}, false},
      {{"--style=Fusion"}, false},
      {{"-reverse"}, false},
      {{"--stylesheet", "a.qss"}, false},
      {{"--"}, false},
      {{"--frobnicate"}, false},
      {{"--help"}, true},
      {{"--version"}, true},
      {{"-V"}, true},
      {{"read", "x.wav"}, true},
      {{"mistyped"}, true},
  };
  for (const Case& k : cases) {
    std::vector<std::string> all{"quintor2"};
    all.insert(all.end(), k.args.begin(), k.args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(IsOfflineCommand(static_cast<int>(all.size()), argv.data()), k.offline) << all[1];
  }
}

TEST_F(CommandLine, TheWindowWithoutADisplaySaysSo) {
  EnvironmentVariable display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
  struct Case {
    const char* platform;  // QT_QPA_PLATFORM, or null
    std::vector<std::string> args;
  } cases[] = {
      {nullptr, {}},
      {nullptr, {"-style", "Fusion"}},
      {nullptr, {"--style=Fusion", "--qwindowtitle", "--not-an-option"}},  // a title, not ours
      {"xcb", {}},
      {"wayland;xcb", {}},
      {nullptr, {"-platform", "xcb"}},
      {"offscreen", {"-platform", "wayland"}},  // the command line wins over the environment
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.platform ? k.platform : "(no QT_QPA_PLATFORM)");
    EnvironmentVariable platform("QT_QPA_PLATFORM", k.platform);
    const ProgramResult r = RunProgram(k.args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("quintor2: no display: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("quintor2 --help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A platform that needs no display still starts the window, which then ends at SIGTERM.
TEST_F(CommandLine, TheWindowOffscreenNeedsNoDisplay) {
  EnvironmentVariable display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
  EnvironmentVariable platform("QT_QPA_PLATFORM", "offscreen");
  EnvironmentVariable pulse("PULSE_SERVER", "unix:/nonexistent/quintor-test");
  EnvironmentVariable config("XDG_CONFIG_HOME", (dir.Path() / "config").c_str());
  EnvironmentVariable data("XDG_DATA_HOME", (dir.Path() / "data").c_str());
  EnvironmentVariable runtime("XDG_RUNTIME_DIR", dir.Path().c_str());
  fs::permissions(dir.Path(), fs::perms::owner_all);
  Program window({});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  window.Signal(SIGTERM);
  const ProgramResult r = window.Wait();
  EXPECT_EQ(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_EQ(r.signal, 0) << r.err;
}

TEST(ListenHelp, ListsEveryOptionAndTheExitStatus) {
  const ProgramResult r = RunProgram({"listen", "--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* word : {"--device NAME", "--archive DIR", "--no-archive", "--no-audio",
                           "--duration MIN", "--stack auto", "-h, --help", "--option=value",
                           "Exit status: 0", "1 a failure", "2 a usage error", "SIGTERM"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
  // Every option the usage line names is also described on a line of its own.
  for (const char* option :
       {"--device", "--archive", "--no-archive", "--no-audio", "--duration", "--stack"}) {
    EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << option;
  }
}

}  // namespace
