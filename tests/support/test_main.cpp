// Test entry for everything that may touch the window toolkit: a QApplication on the offscreen
// platform, so tests run without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The private sound server of tests/support/pulse.sh, for the tests that use real audio.
  setenv("PULSE_RUNTIME_PATH", "/tmp/quintor-pulse", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
