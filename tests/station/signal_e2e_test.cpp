// SPDX-License-Identifier: GPL-3.0-or-later
// The program itself ended by SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 or SIGALRM: each closes the
// window the ordinary way, whose close releases playback and PTT, and the program exits normally
// rather than dying.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/process_signals.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class SignalE2eTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quintor2";
    ASSERT_TRUE(fs::exists(program)) << program;
    // A configuration with no PTT port, and the test sound server for capture: the startup then
    // shows no message that would stand in the way.
    dir = fs::temp_directory_path() / ("quintor-signal-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "OSKTTONE.INI") << "Q1ABC NONE";
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir);
  }

  fs::path program, dir;
  pid_t pid = -1;
};

TEST_P(SignalE2eTest, ClosesTheWindowAndExitsNormally) {
  const int sig = GetParam();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Ready once the program catches all three signals, and a moment more for the startup.
  const unsigned long long wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) |
                                    (1ull << (SIGHUP - 1)) | (1ull << (sig - 1));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((CaughtSignals(pid) & wanted) != wanted) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program never got ready";
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended on its own";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended on its own";

  ASSERT_EQ(kill(pid, sig), 0);
  int status = 0;
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "still running after the signal";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(done, pid);
  pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalE2eTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
