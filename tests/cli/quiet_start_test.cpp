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
#include "tests/support/private_display.h"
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
  ScratchDirectory dir;  // the working folder: the window's station file goes there
  PrivateDisplay display;
};

TEST_F(QuietStart, DevicesSaysOnlyItsOwnLine) {
  const ProgramResult r = RunProgram({"devices"});
  EXPECT_EQ(r.status, 0);
  // Its own words where nothing is found; nothing from ALSA or JACK.
  EXPECT_TRUE(r.err.empty() || r.err == "no sound devices\n") << r.err;
}

TEST_F(QuietStart, TheWindowStartsWithoutAWord) {
  if (!display.Start()) GTEST_SKIP() << "no Xvfb to show the window on";
  setenv("DISPLAY", display.Name().c_str(), 1);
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
