// SPDX-License-Identifier: GPL-3.0-or-later
// A sound server that stops answering (SIGSTOP) under the window: the event loop keeps running,
// receiving says so and resumes once the server does, and transmitting still releases PTT.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "core/cwid.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "receiver/capture.h"
#include "receiver/controls.h"
#include "station/ptt.h"
#include "station/switching.h"
#include "tests/support/harness.h"
#include "tests/support/private_pulse.h"
#include "transmitter/playback.h"
#include "ui/form1.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The window's loop for up to `limit` or until `stop` says so, timing each turn: the longest
// one is what a frozen sound server held the window for.
struct Loop {
  Clock::duration longest{};

  template <typename Stop>
  bool RunUntil(Clock::duration limit, Stop stop) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (stop()) return true;
      const auto before = Clock::now();
      ProcessEvents();
      longest = std::max(longest, Clock::now() - before);
      std::this_thread::sleep_for(2ms);
    }
    return stop();
  }
};

long long Ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

class FrozenSoundServer : public ::testing::Test, public Harness {
 protected:
  void SetUp() override {
    if (!PrivatePulse::Installed()) GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_TRUE(pulse_.Start()) << "the test's own PulseAudio daemon did not start";
    std::strcpy(Callsign, "Q1ABC");
    std::strcpy(PttPort, "COM1");
    BuildSignalTables();
    BuildCwId(kCwIdHz);
    ResetEngine();
    SetToneBands();
    UseAudioInput(nullptr);
    UseAudioOutput(nullptr);
    UseCaptureClock(nullptr);
    UseTransmitClock(nullptr);
  }

  void TearDown() override {
    pulse_.Thaw();
    // What the frozen server held finishes now, so the engine closes as it always does.
    Loop().RunUntil(1s, [] { return false; });
    ShutdownEngine();
    CloseAudioInput();
    ClearReadyQueue();
    pulse_.Stop();
  }

  bool BlocksArrive(uint32_t more, Clock::duration limit) {
    const uint32_t from = CaptureWriteCount;
    return loop_.RunUntil(limit, [&] { return CaptureWriteCount - from >= more; });
  }

  // Something records the null sink before the transmission, as in the other sound tests: a
  // small stream on a null sink nobody reads stays corked.
  bool RecordTheSinkAndOpenCapture() {
    if (std::system("parecord --raw --rate=8000 --channels=1 --format=s16le --latency-msec=50 "
                    "--device=quintor_null.monitor /dev/null >/dev/null 2>&1 &") != 0) {
      return false;
    }
    loop_.RunUntil(1s, [] { return false; });
    OpenAudioInput(SampleRate);
    return InputBlock != nullptr;
  }

  PrivatePulse pulse_;
  Loop loop_;
};

TEST_F(FrozenSoundServer, ReceivingWindowKeepsRunningAndResumes) {
  TForm1& form = OpenWindow();
  OpenAudioInput(SampleRate);
  ASSERT_NE(InputBlock, nullptr) << ::testing::PrintToString(boxes);
  ASSERT_TRUE(BlocksArrive(3, 10s)) << "no sound from the null sink's monitor";

  ASSERT_TRUE(pulse_.Freeze());
  Loop frozen;
  ASSERT_TRUE(frozen.RunUntil(15s, [&] { return !boxes.empty(); }))
      << "the stall was never noticed";
  EXPECT_EQ(boxes[0].text.rfind("Audio Input Device Stopped\n\"", 0), 0u) << boxes[0].text;
  EXPECT_EQ(InputBlock, nullptr);
  // Reopening is tried while the server is still frozen; the window is held up by none of it.
  frozen.RunUntil(4s, [] { return false; });
  EXPECT_LT(frozen.longest, 1s) << "the window was held " << Ms(frozen.longest) << " ms";
  EXPECT_NE(form.StatusText(), "Receiving");

  pulse_.Thaw();
  ASSERT_TRUE(loop_.RunUntil(40s, [] { return InputBlock != nullptr; }))
      << "capture never came back";
  EXPECT_TRUE(BlocksArrive(3, 10s)) << "capture reopened, but no sound comes";
  loop_.RunUntil(600ms, [] { return false; });
  EXPECT_EQ(form.StatusText(), "Receiving");
  EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
}

TEST_F(FrozenSoundServer, TransmittingReleasesPttAndTheWindowRuns) {
  OpenWindow();
  ASSERT_TRUE(RecordTheSinkAndOpenCapture());
  OpenComPort();
  const int handle = PttHandle;
  ASSERT_GE(handle, 0);
  Form1->Button1->Click();
  ASSERT_TRUE(lines.Keyed(handle));
  const uint64_t before = OutputBlocksReturned();
  ASSERT_TRUE(loop_.RunUntil(10s, [&] { return OutputBlocksReturned() - before >= 4; }))
      << "the null sink takes no sound " << ::testing::PrintToString(boxes);

  // The moment the line drops, not the end of the loop's turn that dropped it: closing the frozen
  // stream and reopening capture come after the release and take their bounded time.
  Clock::time_point releasedAt{};
  lines.onEvent = [&](const std::string& what) {
    if (releasedAt == Clock::time_point{} && what.ends_with(" off")) releasedAt = Clock::now();
  };
  ASSERT_TRUE(pulse_.Freeze());
  const auto frozenAt = Clock::now();
  Loop frozen;
  frozen.RunUntil(10s, [&] { return !lines.Keyed(handle); });
  lines.onEvent = nullptr;
  ASSERT_FALSE(lines.Keyed(handle));
  ASSERT_NE(releasedAt, Clock::time_point{});
  const auto released = releasedAt - frozenAt;
  // As when the server is killed: the watch's stall time and no more.
  EXPECT_LT(released, 2s) << Ms(released) << " ms";
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_EQ(Transmitting.load(), 0);
  frozen.RunUntil(3s, [] { return false; });
  EXPECT_LT(frozen.longest, 1s) << "the window was held " << Ms(frozen.longest) << " ms";
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].text.rfind("Audio Output Device Stopped\n\"", 0), 0u) << boxes[0].text;

  pulse_.Thaw();
  ASSERT_TRUE(loop_.RunUntil(40s, [] { return InputBlock != nullptr; }))
      << "capture never came back";
  EXPECT_FALSE(lines.Keyed(handle));
}

// The operator ends the transmission while the server is frozen: Tx OFF returns at once and PTT
// is released before it does, without waiting for the watch.
TEST_F(FrozenSoundServer, TxOffWhileFrozenReturnsAndReleasesPtt) {
  OpenWindow();
  ASSERT_TRUE(RecordTheSinkAndOpenCapture());
  OpenComPort();
  const int handle = PttHandle;
  ASSERT_GE(handle, 0);
  Form1->Button1->Click();
  const uint64_t before = OutputBlocksReturned();
  ASSERT_TRUE(loop_.RunUntil(10s, [&] { return OutputBlocksReturned() - before >= 4; }))
      << "the null sink takes no sound " << ::testing::PrintToString(boxes);
  ASSERT_TRUE(lines.Keyed(handle));

  ASSERT_TRUE(pulse_.Freeze());
  const auto clicked = Clock::now();
  Form1->Button1->Click();
  const auto took = Clock::now() - clicked;
  EXPECT_FALSE(lines.Keyed(handle));
  EXPECT_LT(took, 1s) << "Tx OFF took " << Ms(took) << " ms";
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  Loop frozen;
  frozen.RunUntil(3s, [] { return false; });
  EXPECT_LT(frozen.longest, 1s) << "the window was held " << Ms(frozen.longest) << " ms";

  pulse_.Thaw();
  ASSERT_TRUE(loop_.RunUntil(40s, [] { return InputBlock != nullptr; }))
      << "capture never came back";
  EXPECT_FALSE(lines.Keyed(handle));
}

}  // namespace
