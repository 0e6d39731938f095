// SPDX-License-Identifier: GPL-3.0-or-later
// The capture hand-over between the sound system's thread and the drain: order, no loss, no
// repeats, and every buffer back in circulation, with a device thread hammering it.
#include "core/ready_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/state.h"
#include "tests/support/ready_queue_view.h"

namespace {

class ReadyQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearReadyQueue();
    CaptureStarted = 0;
  }
};

TEST_F(ReadyQueueTest, FirstBufferBecomesEntryZero) {
  StoreReadyBuffer(0);
  EXPECT_EQ(Entries()[0], 1u);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(CaptureStarted.load(), 1);
  EXPECT_EQ(TakeReadyBuffer(), 1u);
  EXPECT_EQ(Entries()[0], 0u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(TakeReadyBuffer(), 0u);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(ReadyQueueTest, ThreePendingComeOutInCompletionOrder) {
  for (uint32_t user : {2u, 3u, 4u}) StoreReadyBuffer(user);
  std::vector<uint32_t> expected = {3, 4, 5, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(Count(), 3u);
  EXPECT_EQ(TakeReadyBuffer(), 3u);
  EXPECT_EQ(TakeReadyBuffer(), 4u);
  EXPECT_EQ(TakeReadyBuffer(), 5u);
  EXPECT_EQ(TakeReadyBuffer(), 0u);
}

TEST_F(ReadyQueueTest, AllEightBuffersCanWaitWithoutLoss) {
  // Beyond three pending numbers the old queue dropped buffers from circulation.
  const uint32_t order[] = {5, 6, 7, 0, 1, 2, 3, 4};
  for (uint32_t user : order) StoreReadyBuffer(user);
  EXPECT_EQ(Count(), 8u);
  std::vector<uint32_t> entries = Entries();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(entries[i], order[i] + 1) << i;
  EXPECT_EQ(entries[8], 0u);
  for (uint32_t user : order) EXPECT_EQ(TakeReadyBuffer(), user + 1);
  EXPECT_EQ(TakeReadyBuffer(), 0u);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(ReadyQueueTest, RepeatsAndForeignWordsAreIgnored) {
  StoreReadyBuffer(8);
  StoreReadyBuffer(0xFFFFFFFFu);
  EXPECT_EQ(CaptureStarted.load(), 0);
  EXPECT_EQ(Count(), 0u);
  StoreReadyBuffer(1);
  StoreReadyBuffer(1);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(TakeReadyBuffer(), 2u);
  EXPECT_EQ(TakeReadyBuffer(), 0u);
}

TEST_F(ReadyQueueTest, ClearEmptiesEveryEntry) {
  for (uint32_t user = 0; user < 8; ++user) StoreReadyBuffer(user);
  ClearReadyQueue();
  EXPECT_EQ(Count(), 0u);
  for (uint32_t e : Entries()) EXPECT_EQ(e, 0u);
}

TEST_F(ReadyQueueTest, DeviceThreadHammeringKeepsOrderAndCirculation) {
  // The device thread completes buffers in the order the drain gave them back; the drain runs
  // here. Every completion must reach the drain once, in order, and no buffer may vanish.
  constexpr uint32_t kCompletions = 200000;
  std::mutex deviceLock;
  std::deque<uint32_t> deviceQueue;
  for (uint32_t user = 0; user < kCaptureSlots; ++user) deviceQueue.push_back(user);
  std::vector<uint32_t> completed;
  completed.reserve(kCompletions);
  std::atomic<bool> done{false};

  std::thread device([&] {
    while (completed.size() < kCompletions) {
      uint32_t user;
      {
        std::lock_guard<std::mutex> lock(deviceLock);
        if (deviceQueue.empty()) {
          user = kCaptureSlots;
        } else {
          user = deviceQueue.front();
          deviceQueue.pop_front();
        }
      }
      if (user == kCaptureSlots) {
        std::this_thread::yield();
        continue;
      }
      completed.push_back(user);
      StoreReadyBuffer(user);
    }
    done = true;
  });

  std::vector<uint32_t> drained;
  drained.reserve(kCompletions);
  uint64_t idle = 0;
  while (drained.size() < kCompletions) {
    uint32_t number = TakeReadyBuffer();
    if (number == 0) {
      if (++idle % 64 == 0) std::this_thread::yield();
      continue;
    }
    ASSERT_GE(number, 1u);
    ASSERT_LE(number, kCaptureSlots);
    drained.push_back(number - 1);
    // Now and then the drain lags, so several numbers pile up in the queue.
    if (drained.size() % 1000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard<std::mutex> lock(deviceLock);
    deviceQueue.push_back(number - 1);
  }
  device.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(TakeReadyBuffer(), 0u);
  ASSERT_EQ(drained.size(), completed.size());
  EXPECT_TRUE(drained == completed);
  std::vector<uint32_t> circulating(deviceQueue.begin(), deviceQueue.end());
  std::sort(circulating.begin(), circulating.end());
  std::vector<uint32_t> all = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(circulating, all);
  EXPECT_EQ(Count(), 0u);
}

}  // namespace
