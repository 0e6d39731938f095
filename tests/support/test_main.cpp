// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry for everything that may touch the window toolkit: a QApplication on the offscreen
// platform, so tests run without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The private sound server of tests/support/pulse.sh, for the tests that use real audio.
  setenv("PULSE_RUNTIME_PATH", "/tmp/quintor-pulse", 0);
  // A configuration folder of our own: no test reads or writes the user's machine settings.
  char configTemplate[] = "/tmp/quintor-config-XXXXXX";
  const char* configDir = mkdtemp(configTemplate);
  if (configDir) setenv("XDG_CONFIG_HOME", configDir, 1);
  // Nor the user's reception archive.
  char dataTemplate[] = "/tmp/quintor-data-XXXXXX";
  const char* dataDir = mkdtemp(dataTemplate);
  if (dataDir) setenv("XDG_DATA_HOME", dataDir, 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  if (configDir) {
    std::error_code ec;
    std::filesystem::remove_all(configDir, ec);
  }
  if (dataDir) {
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }
  return result;
}
