// Shared by the receiver tests: a window with the engine reset as the startup leaves it, the
// scripted capture device in place and message boxes recorded instead of shown.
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
#include "ui/form1.h"

class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form1 = new TForm1();
    UseAudioInput(InputDevice());
    SetMessageBoxSink([this](const MessageBoxCall& call) { boxes.push_back(call); });
    SetToneBands();
    ColumnRow = 12;
    ColumnX = 0;
    ResetEngine();
    std::memset(AnalysisWindow, 0, sizeof AnalysisWindow);
  }

  void TearDown() override {
    CloseAudioInput();
    ClearReadyQueue();
    UseAudioInput(nullptr);
    SetMessageBoxSink(nullptr);
    delete Form1;
    Form1 = nullptr;
  }

  // The capture device the test runs on: the scripted one, or nullptr for the real one.
  virtual AudioInput* InputDevice() { return &device; }

  ScriptedAudioInput device;
  std::vector<MessageBoxCall> boxes;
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
