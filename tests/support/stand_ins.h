// The machine replaced for one test: scripted sound devices, a fake serial line and a recorder of
// message boxes, all put back when the test ends, so no test touches real devices or blocks.
#pragma once

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/dialogs.h"
#include "tests/support/doubles/fake_serial.h"
#include "tests/support/doubles/scripted_audio_input.h"
#include "tests/support/doubles/scripted_audio_output.h"
#include "platform/serial.h"

class StandIns {
 public:
  StandIns() {
    SetMessageBoxSink([this](const MessageBoxCall& call) {
      boxes.push_back(call.text);
      if (onBox) onBox();
    });
    UseSerialLines(&serial);
    UseAudioInput(&input);
    UseAudioOutput(&output);
  }
  ~StandIns() {
    UseAudioInput(nullptr);
    UseAudioOutput(nullptr);
    UseSerialLines(nullptr);
    SetMessageBoxSink(nullptr);
  }
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  std::vector<std::string> boxes;  // texts of the message boxes shown, in order
  std::function<void()> onBox;     // runs while a box would be open
  FakeSerialLines serial;
  ScriptedAudioInput input;
  ScriptedAudioOutput output;
};
