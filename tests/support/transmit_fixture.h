// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the transmit tests: the harness's window in its receiving state, with the capture
// device's opens and closes also written into the journal of device events.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "station/ptt.h"
#include "station/startup.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "station/switching.h"
#include "platform/dialogs.h"
#include "tests/support/doubles/fake_serial.h"
#include "tests/support/doubles/scripted_audio_input.h"
#include "tests/support/doubles/scripted_audio_output.h"
#include "receiver/capture.h"
#include "core/ready_queue.h"
#include "tests/support/audio_test_tools.h"
#include "core/cwid.h"
#include "core/encoder.h"
#include "transmitter/playback.h"
#include "tests/support/harness.h"
#include "ui/form1.h"

// The scripted capture device, with its opens and closes written into the journal.
class JournalledInput final : public AudioInput {
 public:
  JournalledInput(ScriptedAudioInput& device, std::vector<std::string>& journal)
      : device_(device), journal_(journal) {}
  bool Open(uint32_t rate, AudioDoneFn done) override {
    journal_.push_back("input open");
    if (onOpen) onOpen();
    return device_.Open(rate, done);
  }
  void AddBuffer(int16_t* data, uint32_t samples, uint32_t user) override {
    device_.AddBuffer(data, samples, user);
  }
  void Start() override { device_.Start(); }
  void Stop() override { device_.Stop(); }
  void Reset() override { device_.Reset(); }
  void Close() override {
    journal_.push_back("input close");
    device_.Close();
  }
  std::function<void()> onOpen;

 private:
  ScriptedAudioInput& device_;
  std::vector<std::string>& journal_;
};

class TransmitFixture : public ::testing::Test, public Harness {
 protected:
  void SetUp() override {
    UseAudioInput(&journalledInput);
    std::strcpy(Callsign, "Q1ABC");
    std::strcpy(PttPort, "NONE");
    BuildSignalTables();
    BuildCwId(kCwIdHz);
    ResetEngine();
    OpenAudioInput(SampleRate);
    journal.clear();
  }

  void TearDown() override {
    // Whatever a test left running, nothing may be queued into a buffer still in use.
    EXPECT_EQ(output.changedWhileQueued, 0);
  }
  ~TransmitFixture() override {
    // The devices are let go while journalledInput, which capture may hold, still exists.
    ShutdownEngine();
    CloseAudioInput();
    ClearReadyQueue();
  }

  // Opens the PTT port through the engine, as the startup does.
  void OpenPort(const char* name) {
    std::strcpy(PttPort, name);
    OpenComPort();
  }

  // The device plays the oldest queued buffer, and Timer2 ticks once.
  void PlayBlock() {
    ASSERT_TRUE(output.CompleteNext());
    Form1->Timer2Timer();
  }

  // What a queued block holds: 'M' mark tone, 'S' space tone, '0' silence, 'C' anything else
  // (the Morse identification).
  static char Kind(const std::vector<int16_t>& b) {
    if (b.size() != kBlockLength) return '?';
    if (std::memcmp(b.data(), MarkTone, sizeof MarkTone) == 0) return 'M';
    if (std::memcmp(b.data(), SpaceTone, sizeof SpaceTone) == 0) return 'S';
    for (int16_t v : b) {
      if (v != 0) return 'C';
    }
    return '0';
  }

  // The kinds of every block queued so far, from the first.
  std::string Queued(size_t from = 0) const {
    std::string out;
    for (size_t i = from; i < output.written.size(); ++i) out += Kind(output.written[i].samples);
    return out;
  }

  ScriptedAudioInput& scriptedInput = input;
  JournalledInput journalledInput{input, journal};
};

// The two modes as the window shows them.
inline void ExpectReceiveState() {
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_EQ(Transmitting.load(), 0);
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_TRUE(Form1->Timer3->Enabled());
  EXPECT_FALSE(Form1->Timer2->Enabled());
  EXPECT_FALSE(Form1->Button11->Enabled());
  EXPECT_TRUE(Form1->SetUp1->Enabled());
  EXPECT_TRUE(Form1->Devices1->Enabled());
  EXPECT_TRUE(Form1->Button1->Enabled());
  EXPECT_EQ(Form1->ActiveControl(), Form1->Memo4.get());
}

inline void ExpectTransmitState() {
  EXPECT_EQ(Form1->Button1->Caption(), "Tx OFF");
  EXPECT_EQ(Transmitting.load(), 1);
  EXPECT_FALSE(Form1->Timer1->Enabled());
  EXPECT_FALSE(Form1->Timer3->Enabled());
  EXPECT_TRUE(Form1->Timer2->Enabled());
  EXPECT_TRUE(Form1->Button11->Enabled());
  EXPECT_FALSE(Form1->SetUp1->Enabled());
  EXPECT_FALSE(Form1->Devices1->Enabled());
  EXPECT_TRUE(Form1->Button1->Enabled());
  EXPECT_EQ(Form1->ActiveControl(), Form1->Memo4.get());
}
