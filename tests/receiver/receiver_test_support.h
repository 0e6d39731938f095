// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the receiver tests: the harness's window with the engine reset as the startup leaves
// it, and a choice of capture device (the scripted one unless a test asks for the real one).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "station/startup.h"
#include "core/state.h"
#include "platform/dialogs.h"
#include "tests/support/doubles/scripted_audio_input.h"
#include "core/analysis.h"
#include "receiver/capture.h"
#include "receiver/controls.h"
#include "core/ready_queue.h"
#include "tests/support/ready_queue_view.h"
#include "tests/support/harness.h"
#include "ui/form1.h"

class ReceiverTest : public ::testing::Test, public Harness {
 protected:
  void SetUp() override {
    UseAudioInput(InputDevice());
    SetToneBands();
    ColumnRow = 12;
    ColumnX = 0;
    ResetEngine();
    std::memset(AnalysisWindow, 0, sizeof AnalysisWindow);
  }

  // The capture device the test runs on: the scripted one, or nullptr for the real one.
  virtual AudioInput* InputDevice() { return &input; }

  ScriptedAudioInput& device = input;
};

// One block (BlockLength samples at 8000 per second) of a sine of `hz`, starting at sample `start`.
inline std::vector<int16_t> SineBlock(double hz, double amplitude, uint32_t start = 0) {
  std::vector<int16_t> block(kBlockLength);
  for (uint32_t i = 0; i < kBlockLength; ++i) {
    block[i] = static_cast<int16_t>(std::lround(
        amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * (start + i) / 8000.0)));
  }
  return block;
}

// A block whose every sample is `value`.
inline std::vector<int16_t> FlatBlock(int16_t value) {
  return std::vector<int16_t>(kBlockLength, value);
}
