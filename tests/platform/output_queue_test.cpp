// SPDX-License-Identifier: GPL-3.0-or-later
// The playback queue between the program and the sound callback: order, a notice per finished
// buffer, silence when nothing is queued, and what a stop hands back.
#include "platform/output_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> notices;
void Record(uint32_t user) {
  notices.push_back(user);
}

class OutputQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { notices.clear(); }
  OutputQueue queue;
};

TEST_F(OutputQueueTest, PlaysBuffersInOrderAndReportsEachAtItsEnd) {
  std::vector<int16_t> a(100, 1), b(100, 2);
  ASSERT_TRUE(queue.Push(a.data(), 100, 0));
  ASSERT_TRUE(queue.Push(b.data(), 100, 1));
  std::vector<int16_t> out(64);
  queue.Pull(out.data(), 64, Record);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(out, std::vector<int16_t>(64, 1));
  queue.Pull(out.data(), 64, Record);  // 36 of a, 28 of b
  EXPECT_EQ(notices, std::vector<uint32_t>{0});
  EXPECT_EQ(out[35], 1);
  EXPECT_EQ(out[36], 2);
  queue.Pull(out.data(), 64, Record);  // the last 72 of b... 64 of them
  EXPECT_EQ(notices, std::vector<uint32_t>{0});
  queue.Pull(out.data(), 64, Record);  // 8 of b, then silence
  EXPECT_EQ(notices, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(out[7], 2);
  EXPECT_EQ(out[8], 0);
  EXPECT_EQ(out[63], 0);
  EXPECT_TRUE(queue.Empty());
}

TEST_F(OutputQueueTest, UnderrunIsSilence) {
  std::vector<int16_t> out(32, 99);
  queue.Pull(out.data(), 32, Record);
  EXPECT_EQ(out, std::vector<int16_t>(32, 0));
  EXPECT_TRUE(notices.empty());
}

TEST_F(OutputQueueTest, DrainHandsBackEveryQueuedBufferOldestFirst) {
  std::vector<int16_t> a(100, 1), b(100, 2);
  queue.Push(a.data(), 100, 0);
  queue.Push(b.data(), 100, 1);
  std::vector<int16_t> out(50);
  queue.Pull(out.data(), 50, Record);  // a half played
  queue.Drain(Record);
  EXPECT_EQ(notices, (std::vector<uint32_t>{0, 1}));
  EXPECT_TRUE(queue.Empty());
  // Playing again starts a new buffer from its first sample.
  std::vector<int16_t> c(10, 3);
  queue.Push(c.data(), 10, 0);
  queue.Pull(out.data(), 10, Record);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(notices.back(), 0u);
}

TEST_F(OutputQueueTest, AFullRingRefusesMore) {
  std::vector<int16_t> a(4, 1);
  for (uint32_t i = 0; i < OutputQueue::kSlots; ++i) EXPECT_TRUE(queue.Push(a.data(), 4, i));
  EXPECT_FALSE(queue.Push(a.data(), 4, 99));
  std::vector<int16_t> out(4);
  queue.Pull(out.data(), 4, Record);
  EXPECT_TRUE(queue.Push(a.data(), 4, 8));
}

}  // namespace
