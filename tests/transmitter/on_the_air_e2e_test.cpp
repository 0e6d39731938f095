// SPDX-License-Identifier: GPL-3.0-or-later
// Tx ON as an operator meets it: a sound server started with its defaults (PulseAudio, and
// PipeWire's pulse server where it runs), real capture open before the switch, the system default
// and the "pulse" device, idle and with both cores busy. Every Hell block and the whole Morse
// identification must reach the sink's monitor, and the transmission must never stop itself.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cwid.h"
#include "core/encoder.h"
#include "core/ready_queue.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "platform/audio_devices.h"
#include "receiver/capture.h"
#include "receiver/controls.h"
#include "station/ptt.h"
#include "station/switching.h"
#include "tests/support/audio_test_tools.h"
#include "tests/support/harness.h"
#include "tests/support/private_pipewire.h"
#include "transmitter/playback.h"
#include "ui/form1.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void RunEventsFor(Clock::duration span) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    ProcessEvents();
    std::this_thread::sleep_for(2ms);
  }
}

// Started with its output to /dev/null: the servers' own chatter is no part of the test's report.
pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  return error == 0 ? pid : -1;
}

void Stop(pid_t& pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// The 1000 Hz keying of a recording read back as Morse: the shortest tone is a dot, a tone of
// twice that or more a dah, a silence of twice a dot or more ends a letter, of five a word.
std::string ReadMorse(const std::vector<int16_t>& rec, size_t from, size_t to) {
  constexpr size_t kStep = 40;  // 5 ms
  std::vector<bool> on;
  double loudest = 0;
  std::vector<double> power;
  for (size_t i = from; i + kStep * 2 <= to; i += kStep) {
    power.push_back(Power(rec, i, i + kStep * 2, 1000.0));
    loudest = std::max(loudest, power.back());
  }
  for (double p : power) on.push_back(p > loudest / 8);
  std::vector<std::pair<bool, size_t>> runs;  // (tone, length in steps)
  for (bool b : on) {
    if (runs.empty() || runs.back().first != b) runs.push_back({b, 0});
    ++runs.back().second;
  }
  // A click where the idle space tone is cut off is no element: a dot lasts tens of steps.
  std::vector<std::pair<bool, size_t>> kept;
  for (auto [tone, n] : runs) {
    if (tone && n < 4) tone = false;
    if (!kept.empty() && kept.back().first == tone) {
      kept.back().second += n;
    } else {
      kept.push_back({tone, n});
    }
  }
  runs = kept;
  while (!runs.empty() && !runs.front().first) runs.erase(runs.begin());
  while (!runs.empty() && !runs.back().first) runs.pop_back();
  size_t dot = SIZE_MAX;
  for (auto& [tone, n] : runs) {
    if (tone) dot = std::min(dot, n);
  }
  if (runs.empty()) return {};
  std::string text;
  uint32_t count = 0;
  uint8_t pattern = 0;
  auto endLetter = [&] {
    for (char c = kFirstMorse; c <= kLastMorse; ++c) {
      const MorseCode& m = MorseTable[c - kFirstMorse];
      if (count > 0 && m.Count == count && m.Pattern == pattern) {
        text += c;
        count = 0;
        pattern = 0;
        return;
      }
    }
    if (count > 0) text += '?';
    count = 0;
    pattern = 0;
  };
  for (auto& [tone, n] : runs) {
    if (tone) {
      pattern = static_cast<uint8_t>(pattern << 1 | (n >= 2 * dot ? 1 : 0));
      ++count;
    } else if (n >= 5 * dot) {
      endLetter();
      text += ' ';
    } else if (n >= 2 * dot) {
      endLetter();
    }
  }
  endLetter();
  return text;
}

struct OnTheAir {
  const char* name;
  const char*
      server;  // "pulse": the shared PulseAudio of the sound tests; "pipewire": a private one
  const char* device;  // "": the system default
  bool busy;           // both cores loaded by two spinning processes
};

void PrintTo(const OnTheAir& p, std::ostream* os) {
  *os << p.name;
}

class OnTheAirE2e : public ::testing::TestWithParam<OnTheAir>, public Harness {
 protected:
  void SetUp() override {
    const OnTheAir& p = GetParam();
    if (std::string(p.server) == "pipewire") {
      pipewire_ = std::make_unique<PrivatePipeWire>();
      if (!pipewire_->Start()) {
        pipewire_.reset();
        GTEST_SKIP() << "PipeWire cannot run here";
      }
    }
    std::strcpy(Callsign, "Q1ABC");
    std::strcpy(PttPort, "COM1");
    BuildSignalTables();
    BuildCwId(kCwIdHz);
    ResetEngine();
    SetToneBands();
    OpenComPort();
    const AudioDeviceChoice choice{p.device, *p.device ? "ALSA" : ""};
    ChooseAudioDevices(choice, choice);
    UseAudioInput(nullptr);
    UseAudioOutput(nullptr);
    UseCaptureClock(nullptr);
    UseTransmitClock(nullptr);
    SetMessageBoxSink([this](const MessageBoxCall& call) { boxes.push_back(call.text); });
    if (p.busy) {
      for (int i = 0; i < 2; ++i) spinners_.push_back(Spawn({"sh", "-c", "while :; do :; done"}));
    }
    path_ = "/tmp/quintor-on-air-" + std::to_string(getpid()) + ".raw";
  }

  void TearDown() override {
    for (pid_t& pid : spinners_) Stop(pid, SIGKILL);
    Stop(recorder_, SIGINT);
    ShutdownEngine();
    CloseAudioInput();
    ClearReadyQueue();
    ChooseAudioDevices({}, {});
    SetMessageBoxSink(nullptr);
    unlink(path_.c_str());
    pipewire_.reset();
  }

  // The monitor recorded as a user would, with parecord's own latency: nothing asks the sink for
  // a short one, so it idles as on a desktop.
  void StartRecorder() {
    recorder_ = Spawn({"parecord", "--raw", "--rate=8000", "--channels=1", "--format=s16le",
                       "--device=quintor_null.monitor", path_});
    ASSERT_GT(recorder_, 0);
    recordingFrom_ = Clock::now();
    for (int i = 0; i < 100; ++i) {
      struct stat st {};
      if (stat(path_.c_str(), &st) == 0 && st.st_size > 8000) return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "parecord did not start recording";
  }

  std::vector<int16_t> StopRecorder() {
    // The recorder's own latency: what it still holds reaches the file before it goes. On a
    // loaded machine it may be further behind; it is given time to catch up with the clock.
    std::this_thread::sleep_for(2500ms);
    const auto wanted = [&] {
      const double seconds = std::chrono::duration<double>(Clock::now() - recordingFrom_).count();
      return static_cast<off_t>((seconds - 2.5) * 8000 * 2);
    };
    for (auto give_up = Clock::now() + 10s; Clock::now() < give_up;) {
      struct stat st {};
      if (stat(path_.c_str(), &st) == 0 && st.st_size >= wanted()) break;
      std::this_thread::sleep_for(100ms);
    }
    Stop(recorder_, SIGINT);
    std::ifstream f(path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  // Receiving with the real capture, then transmitting for `span` and, when `cwId`, the Morse
  // identification after it; PTT keyed all along, and the transmission never stops by itself.
  void Transmit(Clock::duration span, bool cwId) {
    RunEventsFor(3s);
    ASSERT_NE(InputBlock, nullptr) << "capture did not open";
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    Form1->Button1->Click();
    ASSERT_EQ(Form1->Button1->Caption(), "Tx OFF");
    ASSERT_NO_FATAL_FAILURE(StayOnTheAir(span));
    if (cwId) {
      Form1->Button11->Click();
      ASSERT_NO_FATAL_FAILURE(StayOnTheAir(std::chrono::milliseconds(CwIdBlockCount * 256 + 1500)));
    }
    Form1->Button1->Click();
    EXPECT_FALSE(lines.Keyed(PttHandle));
  }

  void StayOnTheAir(Clock::duration span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      RunEventsFor(100ms);
      ASSERT_TRUE(boxes.empty()) << boxes[0];
      ASSERT_EQ(Form1->Button1->Caption(), "Tx OFF") << "the transmission stopped itself";
      ASSERT_TRUE(lines.Keyed(PttHandle));
    }
  }

  std::unique_ptr<PrivatePipeWire> pipewire_;
  std::vector<pid_t> spinners_;
  std::vector<std::string> boxes;
  std::string path_;
  pid_t recorder_ = -1;
  Clock::time_point recordingFrom_{};
};

// Where the first sound of a recording begins, from `from` on.
size_t Onset(const std::vector<int16_t>& rec, size_t from) {
  while (from < rec.size() && std::abs(rec[from]) < 3000) ++from;
  return from;
}

TEST_P(OnTheAirE2e, HellAndTheMorseIdentificationReachTheSinkWhole) {
  ASSERT_NO_FATAL_FAILURE(StartRecorder());
  OpenAudioInput(SampleRate);
  Form1->Memo4->SetText("CQ");
  ASSERT_NO_FATAL_FAILURE(Transmit(22s, true));
  std::vector<int16_t> rec = StopRecorder();
  EXPECT_EQ(Form1->Memo1->Text(), "CQ");

  // C and Q, then the idle space; the sink may have taken the first sound up to two seconds
  // after Tx ON, so that is what 22 s surely holds.
  const std::string expected = Raster('C') + Raster('Q') + "SS";
  const size_t onset = Onset(rec, 0);
  ASSERT_LT(onset + expected.size() * kBlockLength, rec.size())
      << "recording too short: " << rec.size() / 8000.0 << " s, the sound from " << onset / 8000.0
      << " s";
  std::string heard;
  const size_t margin = 300;  // the resampler's smear and a little timing slack
  for (size_t k = 0; k < expected.size(); ++k) {
    const size_t from = onset + k * kBlockLength + margin;
    const size_t to = onset + (k + 1) * kBlockLength - margin;
    const double mark = Power(rec, from, to, 1000.0), space = Power(rec, from, to, 500.0);
    heard += mark > 10 * space ? 'M' : space > 10 * mark ? 'S' : '?';
  }
  EXPECT_EQ(heard, expected);

  // After the Hell only the idle space is at 500 Hz: the 1000 Hz keying is the identification of
  // the call set on Set Up, every element of it.
  EXPECT_EQ(ReadMorse(rec, onset + expected.size() * kBlockLength, rec.size()), "DE Q1ABC");
}

INSTANTIATE_TEST_SUITE_P(Servers, OnTheAirE2e,
                         ::testing::Values(OnTheAir{"PulseDefault", "pulse", "", false},
                                           OnTheAir{"PulseNamedDevice", "pulse", "pulse", false},
                                           OnTheAir{"PulseDefaultBusy", "pulse", "", true},
                                           OnTheAir{"PulseNamedDeviceBusy", "pulse", "pulse", true},
                                           OnTheAir{"PipeWireDefault", "pipewire", "", false},
                                           OnTheAir{"PipeWireDefaultBusy", "pipewire", "", true}),
                         [](const ::testing::TestParamInfo<OnTheAir>& info) {
                           return info.param.name;
                         });

}  // namespace
