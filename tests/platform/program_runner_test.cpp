// SPDX-License-Identifier: GPL-3.0-or-later
// The program run on each image: its argument as given (no shell between), /dev/null for input,
// its output kept off our standard output, each way of failing said in a line, the time limit
// by the clock given ending the program and all it started, and nothing left running or unreaped.
#include "platform/posix/program_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProgramRunnerTest : public ::testing::Test {
 protected:
  // A shell script of the test's, executable (or not).
  fs::path Script(const std::string& name, const std::string& body, bool executable = true) {
    const fs::path path = scratch.Path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  // Shell lines that leave the script's process group in `file`, whole once it is there.
  static std::string TellGroup(const fs::path& file) {
    return "echo $$ >'" + file.string() + ".part'\nmv '" + file.string() + ".part' '" +
           file.string() + "'\n";
  }
  static pid_t GroupOf(const fs::path& file) {
    for (int i = 0; i < 500 && !fs::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::stoi(Read(file));
  }
  // Polls (at real time) until the runner has reaped everything, at most 10 s.
  std::vector<std::string> PollUntilDone(ProgramRunner& runner) {
    std::vector<std::string> failures;
    for (int i = 0; i < 1000 && runner.Running() > 0; ++i) {
      for (std::string& f : runner.Poll()) failures.push_back(f);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(runner.Running(), 0u);
    return failures;
  }
  // A process of the group still alive (not a zombie), looked for in /proc.
  static bool GroupAlive(pid_t group) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // pid (comm) state ppid pgrp: the name may hold spaces, so read after its ')'.
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      char state = 0;
      pid_t parent = 0, pgrp = 0;
      rest >> state >> parent >> pgrp;
      if (pgrp == group && state != 'Z') return true;
    }
    return false;
  }
  static bool GroupEnds(pid_t group) {
    for (int i = 0; i < 200; ++i) {
      if (!GroupAlive(group)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  ScratchDirectory scratch;
  Clock::time_point now = Clock::now();
  ProgramRunner::Clock clock = [this] { return now; };
};

struct EndRow {
  const char* name;
  const char* body;  // nullptr: no such file
  bool executable;
  const char* failure;  // "" for none; else how the line goes on after the program's name
};

TEST_F(ProgramRunnerTest, EachWayOfFailingIsSaidInALine) {
  const EndRow rows[] = {
      {"ok", "exit 0\n", true, ""},
      {"status", "exit 3\n", true, " IMAGE ended with exit status 3"},
      {"signal", "kill -TERM $$\n", true, " IMAGE was ended by signal 15 (Terminated)"},
      {"plain", "exit 0\n", false, ": Permission denied"},
      {"missing", nullptr, true, ": No such file or directory"},
  };
  for (const EndRow& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path program =
        row.body ? Script(row.name, row.body, row.executable) : scratch.Path() / row.name;
    ProgramRunner runner(program.string(), std::chrono::seconds(60), clock);
    const std::optional<std::string> refused = runner.Start("IMAGE");
    std::vector<std::string> failures = PollUntilDone(runner);
    if (refused) failures.insert(failures.begin(), *refused);
    if (*row.failure == '\0') {
      EXPECT_TRUE(failures.empty()) << failures.front();
    } else if (!row.executable || !row.body) {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0], "cannot start " + program.string() + row.failure);
    } else {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0], program.string() + row.failure);
    }
  }
}

TEST_F(ProgramRunnerTest, TheArgumentReachesTheProgramAsGivenWithNoShellBetween) {
  const fs::path out = scratch.Path() / "out";
  const fs::path program = Script("args", "printf '%s\\n' \"$#\" \"$1\" >'" + out.string() +
                                              "'\nreadlink /proc/self/fd/0 >>'" + out.string() +
                                              "'\necho to-standard-output\n");
  const std::string argument = "/srv/a b;$(touch " + (scratch.Path() / "touched").string() + ")*";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    ProgramRunner runner(program.string(), std::chrono::seconds(60), clock);
    EXPECT_FALSE(runner.Start(argument));
    EXPECT_TRUE(PollUntilDone(runner).empty());
  }
  const std::string stdoutText = testing::internal::GetCapturedStdout();
  const std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Read(out), "1\n" + argument + "\n/dev/null\n");
  EXPECT_FALSE(fs::exists(scratch.Path() / "touched"));
  // Our standard output carries the text read: the program's goes to standard error.
  EXPECT_EQ(stdoutText, "");
  EXPECT_EQ(stderrText, "to-standard-output\n");
}

TEST_F(ProgramRunnerTest, ARunPastItsLimitIsKilledWithWhatItStartedAndSaidOnce) {
  const fs::path group = scratch.Path() / "group";
  // The script waits on a child of its own, as an upload script waits on scp.
  const fs::path program = Script("hang", TellGroup(group) + "sleep 1000 &\nwait\n");
  ProgramRunner runner(program.string(), std::chrono::seconds(60), clock);
  ASSERT_FALSE(runner.Start("IMAGE"));
  const pid_t pgid = GroupOf(group);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the sleep under way

  // Polls never wait for it; by the clock given it still has time.
  now += std::chrono::milliseconds(59999);
  const auto before = Clock::now();
  EXPECT_TRUE(runner.Poll().empty());
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(100));
  EXPECT_EQ(runner.Running(), 1u);
  EXPECT_TRUE(GroupAlive(pgid));

  now += std::chrono::milliseconds(1);
  const std::vector<std::string> failures = PollUntilDone(runner);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0],
            program.string() + " IMAGE ran longer than its limit of 60 s and was killed");
  EXPECT_TRUE(GroupEnds(pgid)) << "the script's sleep lives on";
  EXPECT_TRUE(runner.Poll().empty());
}

TEST_F(ProgramRunnerTest, FinishWaitsForTheRunsAndTheEndLeavesNothingRunning) {
  const fs::path done = scratch.Path() / "done";
  const fs::path slow = Script("slow", "sleep 0.3\ntouch '" + done.string() + "'\n");
  const fs::path group = scratch.Path() / "group";
  const fs::path hang = Script("hang", TellGroup(group) + "exec sleep 1000\n");
  {
    // Finish waits for a run still under way, by the steady clock.
    ProgramRunner runner(slow.string(), std::chrono::seconds(5));
    ASSERT_FALSE(runner.Start("IMAGE"));
    EXPECT_TRUE(runner.Finish().empty());
    EXPECT_TRUE(fs::exists(done));
  }
  {
    // One that hangs is ended with the runner, and reaped.
    ProgramRunner runner(hang.string(), std::chrono::seconds(60), clock);
    ASSERT_FALSE(runner.Start("IMAGE"));
    GroupOf(group);
  }
  EXPECT_TRUE(GroupEnds(std::stoi(Read(group))));
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "a child of ours is left unreaped";
}

}  // namespace
