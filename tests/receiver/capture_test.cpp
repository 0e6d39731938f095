// SPDX-License-Identifier: GPL-3.0-or-later
// Capture on the scripted device: opening, the first buffer, pending buffers drained in order, the
// ring's slots and overrun, foreign notices, open failures and blocks left over a transmission.
#include <atomic>
#include <thread>

#include "receiver_test_support.h"

namespace {

using CaptureTest = ReceiverTest;

bool SlotHolds(uint32_t slot, const std::vector<int16_t>& block) {
  return std::memcmp(CaptureRing[slot], block.data(), kBlockLength * sizeof(int16_t)) == 0;
}

TEST_F(CaptureTest, OpenQueuesEightBuffersInOrderAndStarts) {
  OpenAudioInput(SampleRate);
  EXPECT_TRUE(device.IsOpen());
  EXPECT_TRUE(device.IsStarted());
  EXPECT_EQ(device.Rate(), 8000u);
  EXPECT_EQ(device.AddedUsers(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (uint32_t user = 0; user < 8; ++user) EXPECT_EQ(device.QueuedSamples(user), 2048u);
  EXPECT_NE(InputBlock, nullptr);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CaptureTest, FirstFilledBufferIsBufferZeroAndReachesTheRing) {
  OpenAudioInput(SampleRate);
  std::vector<int16_t> block = SineBlock(700.0, 9000.0);
  ASSERT_TRUE(device.DeliverBlock(block.data()));
  EXPECT_EQ(Entries()[0], 1u);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(CaptureStarted.load(), 1);

  Form1->Timer3Timer();
  EXPECT_TRUE(SlotHolds(0, block));
  EXPECT_EQ(CaptureWriteCount, 1u);
  EXPECT_EQ(Entries()[0], 0u);
  EXPECT_EQ(Count(), 0u);
  // Buffer 0 rejoins the end of the recording queue.
  EXPECT_EQ(device.QueuedUsers(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 0}));
  EXPECT_TRUE(Form1->Timer3->Enabled());
}

TEST_F(CaptureTest, ThreePendingBuffersAreDrainedInCompletionOrder) {
  OpenAudioInput(SampleRate);
  std::vector<int16_t> blocks[5];
  for (int i = 0; i < 5; ++i) blocks[i] = FlatBlock(static_cast<int16_t>(100 + i));
  for (int i = 0; i < 2; ++i) {
    device.DeliverBlock(blocks[i].data());
    Form1->Timer3Timer();
  }
  for (int i = 2; i < 5; ++i) device.DeliverBlock(blocks[i].data());
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{3, 4, 5, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Count(), 3u);

  for (int tick = 0; tick < 3; ++tick) Form1->Timer3Timer();
  for (uint32_t slot = 2; slot < 5; ++slot) EXPECT_TRUE(SlotHolds(slot, blocks[slot])) << slot;
  EXPECT_EQ(CaptureWriteCount, 5u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Entries()[0], 0u);
  std::vector<uint32_t> added = device.AddedUsers();
  EXPECT_EQ(std::vector<uint32_t>(added.end() - 3, added.end()), (std::vector<uint32_t>{2, 3, 4}));
  // A tick with nothing ready changes nothing.
  Form1->Timer3Timer();
  EXPECT_EQ(CaptureWriteCount, 5u);
}

TEST_F(CaptureTest, NinthBlockWrapsToSlotZero) {
  OpenAudioInput(SampleRate);
  for (int i = 0; i < 9; ++i) {
    std::vector<int16_t> block = FlatBlock(static_cast<int16_t>(i + 1));
    device.DeliverBlock(block.data());
    Form1->Timer3Timer();
    Form1->Timer1Timer();  // keeps up, so nothing is dropped
  }
  EXPECT_EQ(CaptureWriteCount, 9u);
  EXPECT_EQ(CaptureReadCount, 9u);
  EXPECT_TRUE(SlotHolds(0, FlatBlock(9)));
  EXPECT_TRUE(SlotHolds(1, FlatBlock(2)));
}

TEST_F(CaptureTest, NoticesThatAreNotFilledBuffersChangeNothing) {
  // Opening and starting the device send nothing the engine would take as a block.
  OpenAudioInput(SampleRate);
  EXPECT_EQ(CaptureStarted.load(), 0);
  device.Notify(8);
  device.Notify(0xFFFFFFFFu);
  EXPECT_EQ(CaptureStarted.load(), 0);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Entries()[0], 0u);
  Form1->Timer3Timer();
  EXPECT_EQ(CaptureWriteCount, 0u);
}

TEST_F(CaptureTest, OpenFailureWarnsOncePerFailureAndLeavesCaptureClosed) {
  device.SetOpenFails(true);
  OpenAudioInput(SampleRate);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "OSTRAK CW Program");
  EXPECT_EQ(boxes[0].text, "Cannot Open Audio Input Device");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
  EXPECT_EQ(InputBlock, nullptr);
  EXPECT_FALSE(device.IsOpen());

  // The timers find nothing to do, and a close is harmless.
  Form1->Timer3Timer();
  Form1->Timer1Timer();
  CloseAudioInput();
  EXPECT_EQ(device.CloseCalls(), 0);
  EXPECT_EQ(CaptureWriteCount, 0u);
  EXPECT_EQ(boxes.size(), 1u);

  // The next attempt (the next Tx OFF) tries again, but the same failure is told only once.
  OpenAudioInput(SampleRate);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(device.OpenCalls(), 2);
  device.SetOpenFails(false);
  OpenAudioInput(SampleRate);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(device.IsStarted());

  // Once capture has run again for a while, a new failure is a new message.
  const std::vector<int16_t> block = FlatBlock(100);
  for (int i = 0; i < 45; ++i) {
    now += std::chrono::milliseconds(256);
    ASSERT_TRUE(device.DeliverBlock(block.data()));
    Form1->Timer3Timer();
  }
  EXPECT_EQ(boxes.size(), 1u);
  CloseAudioInput();
  device.SetOpenFails(true);
  OpenAudioInput(SampleRate);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Cannot Open Audio Input Device");
}

TEST_F(CaptureTest, StartupWithoutInputDeviceStillReachesReceiving) {
  device.SetOpenFails(true);
  Form1->FormActivate();
  ASSERT_FALSE(boxes.empty());
  int inputWarnings = 0;
  for (const MessageBoxCall& box : boxes) {
    inputWarnings += box.text == "Cannot Open Audio Input Device";
  }
  EXPECT_EQ(inputWarnings, 1);
  EXPECT_EQ(boxes.back().text, "Cannot Open Audio Input Device");
  EXPECT_EQ(SampleRate, 8000u);
  EXPECT_EQ(ColumnRow, 12);
  EXPECT_EQ(ColumnX, 0);
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_TRUE(Form1->Timer3->Enabled());
  EXPECT_FALSE(Form1->Timer2->Enabled());
  EXPECT_TRUE(Form1->Button1->Enabled());
  EXPECT_EQ(InputBlock, nullptr);
  // A second activation does not open capture again.
  Form1->FormActivate();
  EXPECT_EQ(device.OpenCalls(), 1);
}

TEST_F(CaptureTest, CloseReturnsQueuedBuffersThroughTheCallback) {
  OpenAudioInput(SampleRate);
  std::vector<int16_t> block = FlatBlock(5);
  device.DeliverBlock(block.data());
  CloseAudioInput();
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(InputBlock, nullptr);
  // The filled buffer 0 and the seven returned ones, all in order, none lost.
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
  EXPECT_EQ(Count(), 8u);
  // Nothing drains them into the ring once the buffers are gone.
  Form1->Timer3Timer();
  EXPECT_EQ(CaptureWriteCount, 0u);
  CloseAudioInput();
  EXPECT_EQ(device.CloseCalls(), 1);
}

TEST_F(CaptureTest, DrainFallingBehindKeepsEveryBufferInCirculation) {
  OpenAudioInput(SampleRate);
  std::vector<int16_t> blocks[8];
  for (int i = 0; i < 8; ++i) {
    blocks[i] = FlatBlock(static_cast<int16_t>(-1 - i));
    ASSERT_TRUE(device.DeliverBlock(blocks[i].data()));
  }
  // Every buffer is full and pending; the device has none left to fill.
  EXPECT_EQ(Count(), 8u);
  EXPECT_TRUE(device.QueuedUsers().empty());
  std::vector<int16_t> lost = FlatBlock(99);
  EXPECT_FALSE(device.DeliverBlock(lost.data()));

  for (int tick = 0; tick < 8; ++tick) Form1->Timer3Timer();
  for (uint32_t slot = 0; slot < 8; ++slot) EXPECT_TRUE(SlotHolds(slot, blocks[slot])) << slot;
  EXPECT_EQ(device.QueuedUsers(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Count(), 0u);

  // And recording carries on through all eight.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(device.DeliverBlock(blocks[i].data()));
}

TEST_F(CaptureTest, RingOverrunDropsTheOldestUnreadBlocks) {
  OpenAudioInput(SampleRate);
  for (int i = 0; i < 11; ++i) {
    std::vector<int16_t> block = FlatBlock(static_cast<int16_t>(1000 + i));
    device.DeliverBlock(block.data());
    Form1->Timer3Timer();
  }
  EXPECT_EQ(CaptureWriteCount, 11u);
  EXPECT_EQ(CaptureWriteCount - CaptureReadCount, 8u);

  // The analysis then sees blocks 3..10, each once, in order, and then nothing.
  CaptureStarted = 1;
  for (int i = 3; i < 11; ++i) {
    uint32_t before = CaptureReadCount;
    Form1->Timer1Timer();
    ASSERT_EQ(CaptureReadCount, before + 1);
    EXPECT_EQ(AnalysisWindow[kBlockLength - 1], 1000 + i);
  }
  uint32_t read = CaptureReadCount;
  Form1->Timer1Timer();
  EXPECT_EQ(CaptureReadCount, read);
}

TEST_F(CaptureTest, BlocksPendingAtTxOnAreAnalysedAfterTxOff) {
  OpenAudioInput(SampleRate);
  for (int i = 1; i <= 3; ++i) {
    std::vector<int16_t> block = FlatBlock(static_cast<int16_t>(i));
    device.DeliverBlock(block.data());
    Form1->Timer3Timer();
  }
  // Tx ON: the timers stop, then capture closes.
  Form1->Timer1->SetEnabled(false);
  Form1->Timer3->SetEnabled(false);
  CloseAudioInput();
  EXPECT_EQ(CaptureWriteCount - CaptureReadCount, 3u);
  // Tx OFF: the timers run again, the queue is emptied and capture reopens.
  Form1->Timer1->SetEnabled(true);
  Form1->Timer3->SetEnabled(true);
  ClearReadyQueue();
  OpenAudioInput(SampleRate);
  std::vector<int16_t> fresh = FlatBlock(4);
  device.DeliverBlock(fresh.data());
  Form1->Timer3Timer();

  for (int expected = 1; expected <= 4; ++expected) {
    Form1->Timer1Timer();
    EXPECT_EQ(AnalysisWindow[kBlockLength - 1], expected);
  }
  EXPECT_EQ(CaptureReadCount, CaptureWriteCount);
}

TEST_F(CaptureTest, DeviceThreadDeliveringWhileTheDrainRuns) {
  OpenAudioInput(SampleRate);
  constexpr int kBlocks = 64;
  std::atomic<int> delivered{0};
  std::thread soundThread([&] {
    for (int i = 0; i < kBlocks;) {
      std::vector<int16_t> block = FlatBlock(static_cast<int16_t>(i));
      if (device.DeliverBlock(block.data())) {
        ++i;
        delivered = i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  int analysed = 0;
  while (analysed < kBlocks) {
    Form1->Timer3Timer();
    if (CaptureWriteCount != CaptureReadCount) {
      Form1->Timer1Timer();
      EXPECT_EQ(AnalysisWindow[kBlockLength - 1], analysed);
      ++analysed;
    } else {
      std::this_thread::yield();
    }
  }
  soundThread.join();
  EXPECT_EQ(delivered.load(), kBlocks);
}

}  // namespace
