// SPDX-License-Identifier: GPL-3.0-or-later
// The watch over a receiving capture: a stream that dies or stalls is shown as no audio, told once,
// and reopened by itself with a growing wait once the device is back; a healthy one is left alone.
#include <string>

#include "receiver_test_support.h"
#include "station/status_line.h"

namespace {

using namespace std::chrono_literals;
using CaptureWatchTest = ReceiverTest;

class CaptureWatch : public CaptureWatchTest {
 protected:
  void SetUp() override {
    CaptureWatchTest::SetUp();
    now = std::chrono::steady_clock::time_point{100h};
    OpenAudioInput(SampleRate);
  }
  // Time passes in Timer3's steps of the test (coarser than the real 2 ms, which changes nothing
  // the watch measures), with no sound coming in.
  void Pass(std::chrono::milliseconds d, std::chrono::milliseconds step = 100ms) {
    for (auto t = 0ms; t < d; t += step) {
      now += step;
      Form1->Timer3Timer();
    }
  }
  // One block arrives and Timer3 takes it.
  void Block() {
    ASSERT_TRUE(device.DeliverBlock(block.data()));
    Form1->Timer3Timer();
  }
  std::string Status() { return StatusLineText(CurrentStatus("")); }

  std::vector<int16_t> block = SineBlock(1000.0, 8000.0);
};

TEST_F(CaptureWatch, AHealthyCaptureIsLeftAlone) {
  // A stream that is slow to start is not lost yet.
  Pass(5900ms);
  EXPECT_TRUE(device.IsStarted());
  for (int i = 0; i < 100; ++i) {
    Block();
    Pass(256ms, 128ms);
  }
  EXPECT_EQ(device.OpenCalls(), 1);
  EXPECT_TRUE(device.IsStarted());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Status(), "Receiving");
}

struct Loss {
  const char* name;
  std::string streamFailure;          // the backend's reason; empty: the stream just stalls
  std::chrono::milliseconds noticed;  // how long after the last block the watch closes it
  std::string why;                    // as the message gives it
};

void PrintTo(const Loss& loss, std::ostream* os) {
  *os << loss.name;
}

class CaptureLoss : public CaptureWatch, public ::testing::WithParamInterface<Loss> {};

TEST_P(CaptureLoss, IsShownToldOnceAndReopenedWithGrowingWaitsOnceTheDeviceIsBack) {
  const Loss& loss = GetParam();
  Block();
  Block();
  // The sound server goes: the stream dies or stalls, and nothing opens until it is back.
  device.SetStreamFailure(loss.streamFailure);
  device.SetOpenFails(true);
  const auto lost = now;
  while (device.IsOpen() && now - lost < 10s) Pass(100ms);
  EXPECT_EQ(now - lost, loss.noticed);
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(InputBlock, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            (MessageBoxCall{"OSTRAK CW Program",
                            "Audio Input Device Stopped\n\"Scripted input\": " + loss.why +
                                "\nReceiving resumes by itself once the device is back",
                            MessageIcon::Warning, false}));
  EXPECT_EQ(Status(), "Not receiving: no audio, trying again in 0:01");

  // Tries after 1, 2, 4, 8, 16 s, then every 30 s; each failure silent.
  std::vector<long long> tries;
  const auto closed = now;
  int opens = device.OpenCalls();
  while (now - closed < 92s) {
    Pass(100ms);
    if (device.OpenCalls() != opens) {
      opens = device.OpenCalls();
      tries.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - closed).count());
    }
  }
  EXPECT_EQ(tries, (std::vector<long long>{1000, 3000, 7000, 15000, 31000, 61000, 91000}));
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Status(), "Not receiving: no audio, trying again in 0:29");

  // The server is back: the next try opens it, and blocks flow again.
  device.SetOpenFails(false);
  Pass(30s);
  EXPECT_TRUE(device.IsStarted());
  EXPECT_EQ(Status(), "Receiving");
  const uint32_t before = CaptureWriteCount;
  Block();
  EXPECT_EQ(CaptureWriteCount, before + 1);
  EXPECT_EQ(boxes.size(), 1u);

  // Lost again before it has settled: the same failure, no new box, and the waits go on.
  opens = device.OpenCalls();
  device.SetStreamFailure(loss.streamFailure);
  device.SetOpenFails(true);
  Pass(loss.noticed + 30s);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(device.OpenCalls(), opens + 1);  // one try in the 30 s, not five
  device.SetOpenFails(false);
  Pass(30s);
  ASSERT_TRUE(device.IsStarted());
  opens = device.OpenCalls();

  // Once it has run for ten seconds, a later loss is a new failure: told again, and the waits
  // start afresh.
  for (int i = 0; i < 40; ++i) {
    Block();
    Pass(256ms, 128ms);
  }
  device.SetStreamFailure(loss.streamFailure);
  device.SetOpenFails(true);
  Pass(loss.noticed + 1s);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(device.OpenCalls(), opens + 1);
}

TEST_F(CaptureWatch, AStreamThatNeverStartsIsLostAfterSixSeconds) {
  Pass(5900ms);
  EXPECT_TRUE(device.IsStarted());
  Pass(100ms);
  EXPECT_FALSE(device.IsOpen());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("Audio Input Device Stopped\n", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CaptureLoss,
    ::testing::Values(Loss{"Stalls", "", 2000ms, "no sound for 2 s"},
                      Loss{"Dies", "Unanticipated host error", 100ms, "Unanticipated host error"}),
    [](const ::testing::TestParamInfo<Loss>& info) { return info.param.name; });

TEST_F(CaptureWatch, TxOffWhileTheInputStaysAwaySaysSoOnlyOnce) {
  device.SetOpenFails(true);
  for (int i = 0; i < 3; ++i) {
    SwitchTransmitReceive();  // Tx ON
    SwitchTransmitReceive();  // Tx OFF: capture cannot open
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot Open Audio Input Device");
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  // It is tried again by itself, and found once it is back.
  device.SetOpenFails(false);
  Pass(5s);
  EXPECT_TRUE(device.IsStarted());
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(CaptureWatch, NothingIsWatchedWhileTransmitting) {
  SwitchTransmitReceive();
  Pass(60s);
  EXPECT_EQ(device.OpenCalls(), 1);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
