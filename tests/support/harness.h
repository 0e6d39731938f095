// SPDX-License-Identifier: GPL-3.0-or-later
// The one test harness: the machine replaced (scripted sound devices, a fake serial line, a fake
// rig and pin keying, recorders of message boxes, questions and the help opener, a test clock), a
// scratch working and configuration folder, the window when a test needs it, and the engine put
// back afterwards, so no test touches real devices, blocks on a box, or leaks state into the next.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ready_queue.h"
#include "core/state.h"
#include "platform/audio.h"
#include "platform/dialogs.h"
#include "platform/ptt_pins.h"
#include "platform/rig.h"
#include "platform/serial.h"
#include "receiver/capture.h"
#include "station/rig_keying.h"
#include "station/startup.h"
#include "station/switching.h"
#include "tests/support/doubles/fake_pins.h"
#include "tests/support/doubles/fake_rig.h"
#include "tests/support/doubles/fake_serial.h"
#include "tests/support/doubles/scripted_audio_input.h"
#include "tests/support/doubles/scripted_audio_output.h"
#include "tests/support/scratch_dir.h"
#include "ui/form1.h"
#include "ui/window_commands.h"

// One line of a failure message per recorded box.
inline void PrintTo(const MessageBoxCall& call, std::ostream* os) {
  *os << "{\"" << call.title << "\", \"" << call.text << "\", icon " << static_cast<int>(call.icon)
      << (call.modal ? ", modal}" : ", not modal}");
}

class Harness {
 public:
  enum class Window { Now, Later };
  explicit Harness(Window window = Window::Now) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config) oldConfig_ = config;
    setenv("XDG_CONFIG_HOME", (scratch.Path() / "config").c_str(), 1);
    // The reception archive goes under data/, never into the user's own.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data) oldData_ = data;
    setenv("XDG_DATA_HOME", (scratch.Path() / "data").c_str(), 1);
    SetMessageBoxSink([this](const MessageBoxCall& call) {
      boxes.push_back(call);
      journal.push_back("box " + call.text);
      if (onBox) onBox();
    });
    SetQuestionSink([this](const QuestionCall& call) {
      questions.push_back(call);
      journal.push_back("question " + call.text);
      return answerYes;
    });
    SetFileOpenerSink([this](const std::string& path) {
      opened.push_back(path);
      return openerWorks;
    });
    output.onEvent = [this](const std::string& e) { journal.push_back(e); };
    lines.onEvent = [this](const std::string& e) { journal.push_back(e); };
    rig.onEvent = [this](const std::string& e) { journal.push_back(e); };
    pins.onEvent = [this](const std::string& e) { journal.push_back(e); };
    UseAudioInput(&input);
    UseAudioOutput(&output);
    UseSerialLines(&lines);
    UseRig(&rig);
    UsePttPins(&pins);
    // The fake rig answers at once: waiting for it as long as it takes keeps every switch in
    // step with the test, however loaded the machine.
    SetRigWait(std::chrono::seconds(10));
    UseTransmitClock([this] { return now; });
    UseCaptureClock([this] { return now; });
    ClearEngine();
    if (window == Window::Now) OpenWindow();
  }

  ~Harness() {
    ShutdownEngine();
    CloseAudioInput();
    ClearReadyQueue();
    delete Form1;
    Form1 = nullptr;
    UseTransmitClock(nullptr);
    UsePttPins(nullptr);
    UseCaptureClock(nullptr);
    UseRig(nullptr);
    SetRigWait(kRigWait);
    UseSerialLines(nullptr);
    UseAudioOutput(nullptr);
    UseAudioInput(nullptr);
    SetFileOpenerSink(nullptr);
    SetQuestionSink(nullptr);
    SetMessageBoxSink(nullptr);
    SetSourceHelpFolder(sourceHelpFolder_);
    ClearEngine();
    if (oldConfig_) {
      setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    if (oldData_) {
      setenv("XDG_DATA_HOME", oldData_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // The main window, as the program makes it (its startup runs at its first activation).
  TForm1& OpenWindow() {
    if (!Form1) Form1 = new TForm1();
    return *Form1;
  }

  // The station's settings and the switching state as a new program has them.
  static void ClearEngine() {
    std::memset(Callsign, 0, sizeof Callsign);
    std::memset(PttPort, 0, sizeof PttPort);
    CqMacro[0] = QrzMacro[0] = '\0';
    Transmitting = 0;
    PttOpen = 0;
    PttHandle = -1;
    CwIdActive = 0;
    CwIdBlockIndex = 0;
    CwIdLastBlock = 0;
    TxReadCount = 0;
    TxWriteCount = 0;
    ResetCaptureWatch();
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const MessageBoxCall& b : boxes) out.push_back(b.text);
    return out;
  }

  // Working directory of the test; config/ in it is XDG_CONFIG_HOME, data/ XDG_DATA_HOME.
  ScratchDirectory scratch;
  ScriptedAudioInput input;
  ScriptedAudioOutput output;
  FakeSerialLines lines;
  FakeRig rig;
  FakePttPins pins;                     // the CM108 and GPIO-chip keying
  std::vector<MessageBoxCall> boxes;    // every box shown, in order
  std::vector<QuestionCall> questions;  // every question asked, in order
  bool answerYes = true;                // the operator's answer to every question
  std::function<void()> onBox;          // runs while a box would be open
  std::vector<std::string> journal;     // device events and boxes, in the order they happened
  std::vector<std::string> opened;      // files handed to the desktop's opener
  bool openerWorks = true;
  // The clock of the transmit time-out and of the watches over the sound streams.
  std::chrono::steady_clock::time_point now{};

 private:
  std::optional<std::string> oldConfig_, oldData_;
  std::string sourceHelpFolder_ = SourceHelpFolder();
};
