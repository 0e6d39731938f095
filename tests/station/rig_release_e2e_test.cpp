// SPDX-License-Identifier: GPL-3.0-or-later
// The program keying a rig through rigctld, on a display of its own, ended by each signal that
// would end it unasked and by the loss of its display: in every case the rig is left unkeyed.
// The rig is keyed by a second client once the program has it open, the way a keyed
// transmitter looks to the program at its end. Skipped without rigctld, rigctl or Xvfb.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_display.h"
#include "tests/support/process_signals.h"
#include "tests/support/rigctld.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rigctld_support::FindProgram;

constexpr int kDisplayLoss = 0;  // the row that kills the display instead of signalling

// Whether a TCP connection to the loopback port is established (the program's link to rigctld).
bool Connected(int port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", port);
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "01" && remote.size() > 5 && remote.substr(remote.size() - 4) == hex) return true;
  }
  return false;
}

class RigReleaseE2eTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    program_ = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quintor2";
    ASSERT_TRUE(fs::exists(program_)) << program_;
    if (!rig_.Installed() || FindProgram("Xvfb").empty()) {
      GTEST_SKIP() << "rigctld, rigctl or Xvfb missing";
    }
    dir_ = fs::temp_directory_path() / ("quintor-release-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "config" / "quintor2");
    std::ofstream(dir_ / "OSKTTONE.INI") << "Q1ABC NONE";
    ASSERT_TRUE(rig_.Start());
    std::ofstream(dir_ / "config" / "quintor2" / "quintor2.conf")
        << "[ptt]\nmethod=hamlib\n[rig]\nmodel=2\nport=127.0.0.1:" << rig_.Port() << "\n";
    ASSERT_TRUE(display_.Start()) << "Xvfb never came up";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    rig_.Stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void StartProgram() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      for (const char* drop : {"DISPLAY=", "QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                               "WAYLAND_DISPLAY="}) {
        if (v.rfind(drop, 0) == 0) v.clear();
      }
      if (!v.empty()) env.push_back(v);
    }
    env.push_back("DISPLAY=" + display_.Name());
    env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    env.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    std::string path = program_.string();
    std::string platform = "-platform", xcb = "xcb";
    char* argv[] = {path.data(), platform.data(), xcb.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  fs::path program_, dir_;
  PrivateDisplay display_;
  rigctld_support::Rigctld rig_;
  pid_t pid_ = -1;
};

TEST_P(RigReleaseE2eTest, TheRigIsReleased) {
  const int sig = GetParam();
  StartProgram();
  // Ready once it catches the signals and holds its link to the rig; a moment more for its own
  // unkey at the open to be done.
  const unsigned long long wanted =
      (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (sig ? 1ull << (sig - 1) : 0);
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((CaughtSignals(pid_) & wanted) != wanted || !Connected(rig_.Port())) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program never got ready";
    ASSERT_EQ(waitpid(pid_, nullptr, WNOHANG), 0) << "the program ended on its own";
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(waitpid(pid_, nullptr, WNOHANG), 0) << "the program ended on its own";
  rig_.SetPtt(true);
  ASSERT_EQ(rig_.ReadPtt(), "1");

  if (sig == kDisplayLoss) {
    display_.Kill();
  } else {
    ASSERT_EQ(kill(pid_, sig), 0);
  }
  int status = 0;
  deadline = std::chrono::steady_clock::now() + 20s;
  pid_t done = 0;
  while ((done = waitpid(pid_, &status, WNOHANG)) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "still running";
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(done, pid_);
  pid_ = -1;
  EXPECT_EQ(rig_.ReadPtt(), "0");
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  // A signal ends it the ordinary way; the toolkit ends it with 1 when the display is gone.
  EXPECT_EQ(WEXITSTATUS(status), sig == kDisplayLoss ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, RigReleaseE2eTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM,
                                           kDisplayLoss),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == kDisplayLoss
                                      ? std::string("DisplayLoss")
                                      : std::string(sigabbrev_np(info.param));
                         });

}  // namespace
