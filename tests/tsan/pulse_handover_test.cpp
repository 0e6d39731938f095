// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-overs between libpulse's main loop thread and ours, on a private PulseAudio: capture's
// ring read by a reader thread, and playback's fill, which a stop must see finished.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/pulse/pulse_system.h"
#include "tests/support/private_pulse.h"

namespace {

using namespace std::chrono_literals;

class PulseHandover : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivatePulse::Installed()) GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_TRUE(pulse_.Start()) << "the test's own PulseAudio daemon did not start";
    devices_ = PulseSoundSystem().Devices();
    ASSERT_FALSE(devices_.empty()) << "no devices from the private server";
  }
  PrivatePulse pulse_;
  std::vector<AudioDeviceInfo> devices_;
};

TEST_F(PulseHandover, CaptureIsReadByAThreadOfItsOwn) {
  SoundSystem& system = PulseSoundSystem();
  const int device = system.DefaultDevice(AudioDirection::Input);
  ASSERT_GE(device, 0);
  std::string reason;
  std::unique_ptr<SoundStream> stream = system.OpenCapture(device, 8000, 512, 0.5, true, &reason);
  ASSERT_TRUE(stream) << reason;
  ASSERT_TRUE(stream->Start());
  std::atomic<bool> stop{false};
  std::atomic<size_t> read{0};
  std::thread reader([&] {
    std::vector<int16_t> buffer(4096);
    while (!stop.load()) {
      const long available = stream->ReadAvailable();
      if (available > 0) {
        const auto n = std::min<size_t>(static_cast<size_t>(available), buffer.size());
        stream->Read(buffer.data(), n);
        read += n;
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  // Meanwhile the opening thread asks after the stream, as the watches do. An idle null sink
  // may take its own time (up to its two-second latency) to start its monitor.
  for (int i = 0; i < 500 && read.load() < 16000; ++i) {
    EXPECT_EQ(stream->Failure(), "");
    std::this_thread::sleep_for(20ms);
  }
  stop.store(true);
  reader.join();
  stream->Stop();
  stream.reset();
  EXPECT_GE(read.load(), 16000u) << "ten seconds of capture gave " << read.load() << " samples";
}

// The fill's own count, kept without a lock of its own: the stream's stop is what orders it.
struct Filled {
  uint64_t frames = 0;
};

void Fill(int16_t* out, unsigned long frames, void* context) {
  for (unsigned long i = 0; i < frames; ++i) out[i] = 0;
  static_cast<Filled*>(context)->frames += frames;
}

TEST_F(PulseHandover, PlaybackFillIsOverOnceStopReturns) {
  SoundSystem& system = PulseSoundSystem();
  const int device = system.DefaultDevice(AudioDirection::Output);
  ASSERT_GE(device, 0);
  Filled filled;
  std::string reason;
  std::unique_ptr<SoundStream> stream =
      system.OpenPlayback(device, 8000, 256, 0.5, true, Fill, &filled, &reason);
  ASSERT_TRUE(stream) << reason;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(stream->Start());
    EXPECT_GT(stream->Latency(), 0.0);
    std::this_thread::sleep_for(700ms);
    stream->Stop();
    const uint64_t atStop = filled.frames;
    EXPECT_GT(atStop, 0u);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(filled.frames, atStop) << "filled after the stop, round " << round;
  }
  EXPECT_EQ(stream->Failure(), "");
}

}  // namespace
