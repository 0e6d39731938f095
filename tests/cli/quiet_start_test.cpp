// SPDX-License-Identifier: GPL-3.0-or-later
// With no sound server and no card, the program starts without a word on the terminal from the
// sound libraries under it: only its own messages reach stderr.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/cli/program.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class QuietStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing to connect to: ALSA's pulse plugin and JACK both fail, as on a machine without
    // sound, and say so unless silenced.
    setenv("PULSE_SERVER", "unix:/nonexistent/quintor-test", 1);
    setenv("JACK_DEFAULT_SERVER", "quintor-test-none", 1);
    unsetenv("QUINTOR2_SOUND_DEBUG");
    setenv("XDG_CONFIG_HOME", (dir.Path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.Path() / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    fs::permissions(dir.Path(), fs::perms::owner_all);
  }
  void TearDown() override {
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
  }

  // A private X server for the window, on a display number nobody holds; false where there is
  // none to start.
  bool StartXvfb() {
    for (int d = 90 + getpid() % 50; d < 200; ++d) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(d);
      if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(d) + "-lock")) continue;
      const std::string display = ":" + std::to_string(d);
      xvfb = fork();
      if (xvfb == 0) {
        execlp("Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
               static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        if (fs::exists(socket)) {
          setenv("DISPLAY", display.c_str(), 1);
          return true;
        }
        if (waitpid(xvfb, nullptr, WNOHANG) == xvfb) break;  // not there, or lost the race
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (waitpid(xvfb, nullptr, WNOHANG) == 0) return false;  // neither up nor gone: give up
      xvfb = -1;
    }
    return false;
  }

  ScratchDirectory dir;  // the working folder: the window's station file goes there
  pid_t xvfb = -1;
};

TEST_F(QuietStart, DevicesSaysOnlyItsOwnLine) {
  const ProgramResult r = RunProgram({"devices"});
  EXPECT_EQ(r.status, 0);
  // Its own words where nothing is found; nothing from ALSA or JACK.
  EXPECT_TRUE(r.err.empty() || r.err == "no sound devices\n") << r.err;
}

TEST_F(QuietStart, TheWindowStartsWithoutAWord) {
  if (!StartXvfb()) GTEST_SKIP() << "no Xvfb to show the window on";
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  Program window({});
  // Long enough for the startup to open (and fail to open) the sound devices.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  window.Signal(SIGTERM);
  const ProgramResult r = window.Wait();
  unsetenv("QT_QPA_PLATFORM");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
