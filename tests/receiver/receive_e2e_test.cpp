// SPDX-License-Identifier: GPL-3.0-or-later
// The whole receive path on the real sound system: a Hell signal made by the encoder is played
// into the test sound server's null sink, whose monitor is the default input, and the program's
// own capture (PortAudio), analysis and display must paint its columns.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/display.h"
#include "core/signal_tables.h"
#include "receiver_test_support.h"
#include "tests/support/audio_test_tools.h"
#include "tests/support/wav_file.h"
#include "core/encoder.h"

extern char** environ;

namespace {

constexpr char kText[] = " HI ";

// The encoder's blocks for kText, and for each whether it is a mark (black) pixel.
std::vector<int16_t> EncodeText(std::vector<bool>* marks) {
  BuildSignalTables();
  TxWriteCount = 0;
  TxReadCount = 0;
  for (const char* c = kText; *c; ++c) EncodeHellCharacter(static_cast<uint8_t>(*c));
  std::vector<int16_t> samples(TxRing, TxRing + TxWriteCount);
  for (uint32_t b = 0; b < TxWriteCount / kBlockLength; ++b) {
    marks->push_back(std::memcmp(TxRing + b * kBlockLength, MarkTone, sizeof MarkTone) == 0);
  }
  return samples;
}

// Runs the event loop (the window's timers) for `seconds`, or until `stop` says so.
template <typename Stop>
void RunFor(double seconds, Stop stop) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end && !stop()) {
    ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class ReceiveEndToEnd : public ReceiverTest {
 protected:
  AudioInput* InputDevice() override { return nullptr; }  // the PortAudio device
};

TEST_F(ReceiveEndToEnd, PlayedHellTextIsPaintedAsItsColumns) {
  std::vector<bool> markBlocks;
  std::vector<int16_t> signal = EncodeText(&markBlocks);
  char path[] = "/tmp/quintor-rx-XXXXXX.wav";
  int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  close(fd);
  WriteWav(path, signal);

  OpenAudioInput(SampleRate);
  ASSERT_TRUE(boxes.empty()) << boxes[0].text << " (is the test sound server running?)";
  ASSERT_NE(InputBlock, nullptr);
  RunFor(5.0, [] { return CaptureReadCount >= 2; });
  ASSERT_GE(CaptureReadCount, 2u) << "no audio arrives from the default input";

  pid_t player = 0;
  char* argv[] = {const_cast<char*>("paplay"), path, nullptr};
  ASSERT_EQ(posix_spawnp(&player, "paplay", nullptr, nullptr, argv, environ), 0);
  int status = 0;
  bool finished = false;
  const double playSeconds = signal.size() / 8000.0;
  RunFor(playSeconds + 20.0, [&] {
    if (!finished && waitpid(player, &status, WNOHANG) == player) finished = true;
    return finished;
  });
  if (!finished) {
    kill(player, SIGKILL);
    waitpid(player, &status, 0);
  }
  // The window's last half-second and the sound system's buffering still hold the end.
  RunFor(2.5, [] { return false; });
  CloseAudioInput();
  {
    // The close hands every buffer back: those still at the device come through the callback.
    std::lock_guard<std::mutex> lock(ReadyLock);
    EXPECT_EQ(ReadyCount, 8u);
  }
  unlink(path);
  ASSERT_TRUE(finished);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "paplay failed";

  // What was painted, frame by frame in time order, from the upper copies of the current line.
  const uint32_t frames = 2 * CaptureReadCount;
  ASSERT_LT(frames, static_cast<uint32_t>(kFramesPerColumn * kColumnsPerLine));
  const PixelSurface& line = Form1->Image3->Canvas();
  std::vector<bool> dark(frames);
  for (uint32_t f = 0; f < frames; ++f) {
    const uint32_t pixel =
        line.Pixel(f / kFramesPerColumn, kFramesPerColumn - 1 - f % kFramesPerColumn);
    dark[f] = (pixel & 0xFF) < 128;
  }
  // The lower copy is the same frame one column right.
  for (uint32_t f = 0; f < frames; ++f) {
    const uint32_t pixel =
        line.Pixel(f / kFramesPerColumn + 1, 2 * kFramesPerColumn - 1 - f % kFramesPerColumn);
    ASSERT_EQ(dark[f], (pixel & 0xFF) < 128) << f;
  }

  // Two frames a transmitted pixel; find where the signal started in the received frames.
  std::vector<bool> expected;
  for (bool mark : markBlocks) {
    expected.push_back(mark);
    expected.push_back(mark);
  }
  uint32_t bestLag = 0, bestMatches = 0;
  for (uint32_t lag = 0; lag + expected.size() <= frames; ++lag) {
    uint32_t matches = 0;
    for (size_t i = 0; i < expected.size(); ++i) matches += dark[lag + i] == expected[i];
    if (matches > bestMatches) {
      bestMatches = matches;
      bestLag = lag;
    }
  }
  const double agreement = static_cast<double>(bestMatches) / expected.size();
  std::printf("received %u frames, signal at frame %u, agreement %.3f\n", frames, bestLag,
              agreement);
  EXPECT_GE(agreement, 0.9);

  // Every mark column of the characters shows: each transmitted column (12 frames) with marks
  // has dark frames where its marks are, within one frame of smearing by the window.
  uint32_t markFrames = 0, markFramesSeen = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (!expected[i]) continue;
    ++markFrames;
    const size_t at = bestLag + i;
    markFramesSeen += dark[at] || (at > 0 && dark[at - 1]) || (at + 1 < frames && dark[at + 1]);
  }
  EXPECT_EQ(markFrames, 42u);  // H has 12 mark pixels and I has 9
  EXPECT_EQ(markFramesSeen, markFrames);
  // Before the signal and after it, silence leaves the line white.
  for (uint32_t f = 0; f + 4 < bestLag; ++f) EXPECT_FALSE(dark[f]) << f;
  for (uint32_t f = bestLag + expected.size() + 4; f < frames; ++f) EXPECT_FALSE(dark[f]) << f;
}

}  // namespace
