// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server killed and started again under the program, through PortAudio and ALSA's
// PulseAudio plugin: receiving shows it and resumes by itself; transmitting releases PTT at once.
// The server is a PulseAudio daemon of this test's own, in a folder of its own, so the one the
// other sound tests share is never killed.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/cwid.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "platform/rig.h"
#include "receiver/capture.h"
#include "receiver/controls.h"
#include "station/ptt.h"
#include "station/switching.h"
#include "tests/support/harness.h"
#include "tests/support/rigctld.h"
#include "transmitter/playback.h"
#include "ui/form1.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the event loop (the window's timers) for up to `limit`, or until `stop` says so.
template <typename Stop>
bool RunUntil(Clock::duration limit, Stop stop) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (stop()) return true;
    ProcessEvents();
    std::this_thread::sleep_for(2ms);
  }
  return stop();
}

bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class SoundServerLoss : public ::testing::Test, public Harness {
 protected:
  void SetUp() override {
    if (!Shell("command -v pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    char folder[] = "/tmp/quintor-loss-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    const char* old = std::getenv("PULSE_RUNTIME_PATH");
    if (old) oldRuntime_ = old;
    setenv("PULSE_RUNTIME_PATH", folder_.c_str(), 1);
    // A killed server must stay dead until the test starts it again.
    std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
    setenv("PULSE_CLIENTCONFIG", (folder_ / "client.conf").c_str(), 1);
    ASSERT_TRUE(StartServer()) << "the test's own PulseAudio daemon did not start";

    std::strcpy(Callsign, "Q1ABC");
    std::strcpy(PttPort, "COM1");
    BuildSignalTables();
    BuildCwId(kCwIdHz);
    ResetEngine();
    SetToneBands();
    // The real devices and clocks.
    UseAudioInput(nullptr);
    UseAudioOutput(nullptr);
    UseCaptureClock(nullptr);
    UseTransmitClock(nullptr);
  }

  void TearDown() override {
    ShutdownEngine();
    CloseAudioInput();
    ClearReadyQueue();
    if (!folder_.empty()) {
      Shell("pulseaudio --kill");
      if (oldRuntime_.empty()) {
        unsetenv("PULSE_RUNTIME_PATH");
      } else {
        setenv("PULSE_RUNTIME_PATH", oldRuntime_.c_str(), 1);
      }
      unsetenv("PULSE_CLIENTCONFIG");
      std::error_code ec;
      std::filesystem::remove_all(folder_, ec);
    }
  }

  static bool StartServer() {
    Shell(
        "pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit "
        "--load=module-native-protocol-unix "
        "--load='module-null-sink sink_name=quintor_null'");
    for (int i = 0; i < 50; ++i) {
      if (Shell("pactl info")) {
        return Shell("pactl set-default-sink quintor_null") &&
               Shell("pactl set-default-source quintor_null.monitor");
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  static bool KillServer() {
    Shell("pulseaudio --kill");
    for (int i = 0; i < 50; ++i) {
      if (!Shell("pactl info")) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Something records the null sink, as the other sound tests do, and has begun before the
  // transmission: a stream this small started on a null sink nobody reads stays corked. The
  // recorder ends with the server. Then capture is opened as at startup.
  static bool RecordTheSinkAndOpenCapture() {
    if (std::system("parecord --raw --rate=8000 --channels=1 --format=s16le --latency-msec=50 "
                    "--device=quintor_null.monitor /dev/null >/dev/null 2>&1 &") != 0) {
      return false;
    }
    RunUntil(1s, [] { return false; });
    OpenAudioInput(SampleRate);
    return InputBlock != nullptr;
  }

  // Blocks the capture has handed over, waited for until there are `more` than now.
  bool BlocksArrive(uint32_t more, Clock::duration limit) {
    const uint32_t from = CaptureWriteCount;
    return RunUntil(limit, [&] { return CaptureWriteCount - from >= more; });
  }

  std::filesystem::path folder_;
  std::string oldRuntime_;
};

TEST_F(SoundServerLoss, ReceivingShowsTheLossAndResumesByItself) {
  TForm1& form = OpenWindow();
  OpenAudioInput(SampleRate);
  ASSERT_NE(InputBlock, nullptr) << ::testing::PrintToString(boxes);
  ASSERT_TRUE(BlocksArrive(3, 10s)) << "no sound from the null sink's monitor";
  ASSERT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);

  ASSERT_TRUE(KillServer());
  ASSERT_TRUE(RunUntil(10s, [&] { return !boxes.empty(); })) << "the loss was never noticed";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("Audio Input Device Stopped\n\"", 0), 0u) << boxes[0].text;
  EXPECT_FALSE(boxes[0].modal);
  EXPECT_EQ(InputBlock, nullptr);
  RunUntil(600ms, [] { return false; });  // the status line's own tick
  EXPECT_EQ(form.StatusText().rfind("Not receiving: no audio, trying again in ", 0), 0u)
      << form.StatusText();

  // A while without the server: the retries fail without a word.
  RunUntil(3s, [] { return false; });
  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(RunUntil(40s, [] { return InputBlock != nullptr; })) << "capture never came back";
  EXPECT_TRUE(BlocksArrive(3, 10s)) << "capture reopened, but no sound comes";
  RunUntil(600ms, [] { return false; });
  EXPECT_EQ(form.StatusText(), "Receiving");
  EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
}

TEST_F(SoundServerLoss, TransmittingReleasesPttWithinTwoSeconds) {
  OpenWindow();
  ASSERT_TRUE(RecordTheSinkAndOpenCapture());
  OpenComPort();
  const int handle = PttHandle;
  ASSERT_GE(handle, 0);
  Form1->Button1->Click();
  ASSERT_TRUE(lines.Keyed(handle));
  const uint64_t before = OutputBlocksReturned();
  ASSERT_TRUE(RunUntil(10s, [&] { return OutputBlocksReturned() - before >= 4; }))
      << "the null sink takes no sound " << ::testing::PrintToString(boxes);
  ASSERT_TRUE(lines.Keyed(handle));

  ASSERT_TRUE(KillServer());
  const auto lost = Clock::now();
  RunUntil(10s, [&] { return !lines.Keyed(handle); });
  const auto released = Clock::now() - lost;
  EXPECT_FALSE(lines.Keyed(handle));
  EXPECT_LT(released, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(released).count()
                          << " ms";
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_EQ(Transmitting.load(), 0);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[0].text.rfind("Audio Output Device Stopped\n\"", 0), 0u) << boxes[0].text;
  const std::string key = "serial " + std::to_string(handle) + " on";
  EXPECT_EQ(std::count(journal.begin(), journal.end(), key), 1);

  // Capture, lost with the same server, comes back with it and without a box of its own.
  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(RunUntil(40s, [] { return InputBlock != nullptr; })) << "capture never came back";
  EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_FALSE(lines.Keyed(handle));
}

// A server that freezes (SIGSTOP) rather than dies: the stream just stops taking sound, and the
// watch releases PTT within two seconds all the same. The release is timed where the fake line
// sees it; the server is let go again a few seconds on, whatever the close of its stream waits for.
TEST_F(SoundServerLoss, TransmittingReleasesPttWithinTwoSecondsOfAFrozenServer) {
  OpenWindow();
  ASSERT_TRUE(RecordTheSinkAndOpenCapture());
  OpenComPort();
  const int handle = PttHandle;
  ASSERT_GE(handle, 0);
  const std::string unkey = "serial " + std::to_string(handle) + " off";
  // Shared with the line's event hook, which outlives this test's body.
  auto releasedAt = std::make_shared<std::atomic<int64_t>>(0);
  lines.onEvent = [this, unkey, releasedAt](const std::string& e) {
    journal.push_back(e);
    if (e == unkey) *releasedAt = Clock::now().time_since_epoch().count();
  };
  Form1->Button1->Click();
  ASSERT_TRUE(lines.Keyed(handle));
  const uint64_t before = OutputBlocksReturned();
  ASSERT_TRUE(RunUntil(10s, [&] { return OutputBlocksReturned() - before >= 4; }))
      << "the null sink takes no sound " << ::testing::PrintToString(boxes);

  std::ifstream pidFile(folder_ / "pid");
  pid_t server = 0;
  pidFile >> server;
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  const auto frozen = Clock::now();
  std::thread thaw([server] {
    std::this_thread::sleep_for(5s);
    kill(server, SIGCONT);
  });
  RunUntil(10s, [&] { return releasedAt->load() != 0; });
  thaw.join();
  ASSERT_NE(releasedAt->load(), 0) << "PTT never released";
  const auto released = Clock::time_point(Clock::duration(releasedAt->load())) - frozen;
  EXPECT_LT(released, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(released).count()
                          << " ms";
  RunUntil(3s, [] { return false; });
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_FALSE(lines.Keyed(handle));
}

// The same loss with the transmitter keyed by CAT through a real rigctld (Hamlib's dummy rig), as
// another program on the rig's link sees it.
TEST_F(SoundServerLoss, TransmittingReleasesARigKeyedByCat) {
  rigctld_support::Rigctld daemon;
  if (!daemon.Installed()) GTEST_SKIP() << "rigctld and rigctl not installed";
  ASSERT_TRUE(daemon.Start()) << "rigctld never listened";
  OpenWindow();
  ASSERT_TRUE(RecordTheSinkAndOpenCapture());
  UseRig(nullptr);
  SetPttKeying(PttMethod::Hamlib, kNetRigctlModel, "127.0.0.1:" + std::to_string(daemon.Port()), 0);
  OpenRig();
  ASSERT_TRUE(RunUntil(5s, [] { return RigOpen(); })) << ::testing::PrintToString(boxes);
  Form1->Button1->Click();
  ASSERT_TRUE(RunUntil(5s, [&] { return daemon.ReadPtt() == "1"; }));
  const uint64_t before = OutputBlocksReturned();
  ASSERT_TRUE(RunUntil(10s, [&] { return OutputBlocksReturned() - before >= 4; }))
      << "the null sink takes no sound " << ::testing::PrintToString(boxes);
  ASSERT_EQ(daemon.ReadPtt(), "1");

  ASSERT_TRUE(KillServer());
  const auto lost = Clock::now();
  auto next = lost;
  // rigctl asked every 100 ms, the window's loop running in between.
  const bool released = RunUntil(10s, [&] {
    if (Clock::now() < next) return false;
    next = Clock::now() + 100ms;
    return daemon.ReadPtt() == "0";
  });
  const auto took = Clock::now() - lost;
  EXPECT_TRUE(released);
  EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms";
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[0].text.rfind("Audio Output Device Stopped\n\"", 0), 0u) << boxes[0].text;
  CloseRig();
  UseRig(&rig);
}

}  // namespace
