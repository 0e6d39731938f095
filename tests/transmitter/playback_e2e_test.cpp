// SPDX-License-Identifier: GPL-3.0-or-later
// On a real sound server: Tx ON with "CQ" buffered puts, after the leading silence, the raster of C
// and then Q on the air; the null sink's monitor is recorded and judged block by block by tone.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "station/ptt.h"
#include "station/startup.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "station/switching.h"
#include "platform/dialogs.h"
#include "tests/support/doubles/fake_serial.h"
#include "tests/support/doubles/scripted_audio_input.h"
#include "receiver/capture.h"
#include "core/ready_queue.h"
#include "tests/support/audio_test_tools.h"
#include "core/encoder.h"
#include "transmitter/playback.h"
#include "ui/form1.h"

extern char** environ;

namespace {

void RunEventsFor(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class PlaybackE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form1 = new TForm1();
    UseAudioOutput(nullptr);  // the real PortAudio output
    UseAudioInput(&input);
    UseSerialLines(&lines);
    SetMessageBoxSink([this](const MessageBoxCall& call) { boxes.push_back(call.text); });
    BuildSignalTables();
    std::strcpy(Callsign, "Q1ABC");
    ResetEngine();
    TxReadCount = TxWriteCount = 0;
    // The scripted capture records nothing; on a clock that stands still its silence is no stall.
    UseCaptureClock([] { return std::chrono::steady_clock::time_point{}; });
    OpenAudioInput(SampleRate);
    // Timer1 and Timer3 belong to the receiver; with the scripted capture they find nothing.
    path = "/tmp/quintor-tx-e2e-" + std::to_string(getpid()) + ".raw";
  }
  void TearDown() override {
    if (recorder > 0) {
      kill(recorder, SIGKILL);
      waitpid(recorder, nullptr, 0);
    }
    ShutdownEngine();
    CloseAudioInput();
    ClearReadyQueue();
    UseAudioInput(nullptr);
    UseSerialLines(nullptr);
    UseCaptureClock(nullptr);
    ResetCaptureWatch();
    SetMessageBoxSink(nullptr);
    delete Form1;
    Form1 = nullptr;
    std::memset(Callsign, 0, sizeof Callsign);
    unlink(path.c_str());
  }

  void StartRecorder() {
    std::vector<std::string> args = {"parecord",
                                     "--raw",
                                     "--rate=8000",
                                     "--channels=1",
                                     "--format=s16le",
                                     "--latency-msec=50",
                                     "--device=quintor_null.monitor",
                                     path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&recorder, "parecord", nullptr, nullptr, argv.data(), environ), 0);
    // Recording has begun once the monitor's silence reaches the file.
    for (int i = 0; i < 100; ++i) {
      struct stat st {};
      if (stat(path.c_str(), &st) == 0 && st.st_size > 8000) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "parecord did not start recording";
  }

  std::vector<int16_t> StopRecorder() {
    kill(recorder, SIGINT);
    int status = 0;
    waitpid(recorder, &status, 0);
    recorder = -1;
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  ScriptedAudioInput input;
  FakeSerialLines lines;
  std::vector<std::string> boxes;
  std::string path;
  pid_t recorder = -1;
};

TEST_F(PlaybackE2eTest, CqIsOnTheAirBlockByBlock) {
  const std::string expected = Raster('C') + Raster('Q') + "SSSSSS";  // then the idle space
  ASSERT_NO_FATAL_FAILURE(StartRecorder());
  RunEventsFor(std::chrono::milliseconds(300));
  Form1->Memo4->SetText("CQ");
  Form1->Button1->Click();
  ASSERT_TRUE(boxes.empty()) << boxes[0];
  ASSERT_TRUE(AudioOutputOpen());
  // Two silent blocks, the 66 blocks of C and Q, the idle space, and some slack.
  RunEventsFor(std::chrono::milliseconds((2 + expected.size()) * 256 + 700));
  Form1->Button1->Click();
  RunEventsFor(std::chrono::milliseconds(200));
  std::vector<int16_t> rec = StopRecorder();
  EXPECT_EQ(Form1->Memo1->Text(), "CQ");
  EXPECT_EQ(Form1->Memo4->Text(), "");

  // The first sound is the space tone that opens the C.
  size_t onset = 0;
  while (onset < rec.size() && std::abs(rec[onset]) < 3000) ++onset;
  ASSERT_LT(onset + expected.size() * kBlockLength, rec.size()) << "recording too short";
  // Before it, at least the two silent blocks.
  ASSERT_GE(onset, 2 * kBlockLength);
  for (size_t i = onset - 2 * kBlockLength; i + 8 < onset; ++i) ASSERT_LT(std::abs(rec[i]), 300);

  std::string heard;
  const size_t margin = 300;  // the resampler's smear and a little timing slack
  for (size_t k = 0; k < expected.size(); ++k) {
    size_t from = onset + k * kBlockLength + margin, to = onset + (k + 1) * kBlockLength - margin;
    double mark = Power(rec, from, to, 1000.0), space = Power(rec, from, to, 500.0);
    heard += mark > 10 * space ? 'M' : space > 10 * mark ? 'S' : '?';
  }
  EXPECT_EQ(heard, expected);
}

}  // namespace
