// SPDX-License-Identifier: GPL-3.0-or-later
// The playback hand-over with a real second thread standing in for the sound system, while this
// thread polls, refills and queues as Timer2 does; ThreadSanitizer reports any unordered access.
#include "core/output_flags.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/state.h"
#include "platform/output_queue.h"

namespace {

constexpr uint32_t kSamples = 64;  // short blocks, many hand-overs
OutputQueue queue;

TEST(OutputFlagsThreads, EveryBlockIsPlayedOnceInOrderAndNoCompletionIsLost) {
  static int16_t buffers[2][kSamples];  // written here, read by the sound thread
  constexpr int kBlocks = 20000;
  Transmitting = 1;
  ResetOutputFlags();
  for (uint32_t b = 0; b < 2; ++b) {
    for (int16_t& s : buffers[b]) s = 0;
    queue.Push(buffers[b], kSamples, b);
  }

  std::atomic<bool> stop{false};
  std::vector<int16_t> played;
  played.reserve(kBlocks + 16);
  std::thread sound([&] {
    int16_t out[kSamples / 2];
    while (!stop.load(std::memory_order_relaxed)) {
      // Only whole halves of queued blocks, so every pull lines up with a block.
      if (queue.Empty()) {
        std::this_thread::yield();
        continue;
      }
      queue.Pull(out, kSamples / 2, WaveOutCallback);
      // Two pulls per block; the first sample of every block is its number.
      static bool first = true;
      if (first) played.push_back(out[0]);
      first = !first;
      std::this_thread::yield();
    }
  });

  int16_t next = 1;
  while (next <= kBlocks) {
    if (!OutputBufferDone(OutputIndex)) {
      std::this_thread::yield();
      continue;
    }
    for (int16_t& s : buffers[OutputIndex]) s = next;
    ClearOutputDone(OutputIndex);
    ASSERT_TRUE(queue.Push(buffers[OutputIndex], kSamples, OutputIndex));
    OutputIndex ^= 1;
    ++next;
  }
  // Let the last blocks play, then stop the thread and stop marking.
  while (!queue.Empty()) std::this_thread::yield();
  Transmitting = 0;
  stop = true;
  sound.join();
  queue.Drain(WaveOutCallback);

  // Two silent blocks, then 1..kBlocks each exactly once, then silence.
  ASSERT_GE(played.size(), static_cast<size_t>(kBlocks + 2));
  EXPECT_EQ(played[0], 0);
  EXPECT_EQ(played[1], 0);
  for (int i = 1; i <= kBlocks; ++i) ASSERT_EQ(played[i + 1], i) << "block " << i;
  ResetOutputFlags();
}

TEST(OutputFlagsThreads, CompletionsAfterTransmitEndsMarkNothing) {
  Transmitting = 1;
  ResetOutputFlags();
  std::atomic<bool> go{true};
  std::thread sound([&] {
    while (go.load()) WaveOutCallback(1);
  });
  while (!OutputBufferDone(1)) std::this_thread::yield();
  Transmitting = 0;
  go = false;
  sound.join();
  ResetOutputFlags();
  std::thread late([] {
    for (int i = 0; i < 1000; ++i) {
      WaveOutCallback(0);
      WaveOutCallback(1);
    }
  });
  late.join();
  EXPECT_FALSE(OutputBufferDone(0));
  EXPECT_FALSE(OutputBufferDone(1));
}

}  // namespace
