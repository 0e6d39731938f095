// SPDX-License-Identifier: GPL-3.0-or-later
// Tx ON and Tx OFF: the state each switch leaves, the order in which devices and PTT lines move,
// and the cases where a device or the port is missing or changes during a transmission.
#include <algorithm>

#include "tests/support/transmit_fixture.h"

namespace {

using SwitchingTest = TransmitFixture;

TEST_F(SwitchingTest, TxOnLeavesTheTransmitStateWithPttKeyedLast) {
  OpenPort("COM1");
  const int handle = PttHandle;
  journal.clear();
  Form1->Button1->Click();

  ExpectTransmitState();
  EXPECT_FALSE(scriptedInput.IsOpen());
  EXPECT_TRUE(output.IsOpen());
  EXPECT_EQ(output.rate, 8000u);
  // Two silent blocks, buffer 0 first.
  ASSERT_EQ(output.written.size(), 2u);
  EXPECT_EQ(output.written[0].user, 0u);
  EXPECT_EQ(output.written[1].user, 1u);
  EXPECT_EQ(Queued(), "00");
  EXPECT_TRUE(lines.Keyed(handle));
  EXPECT_EQ(lines.LinesOf(handle).dtr, true);
  EXPECT_EQ(lines.LinesOf(handle).rts, true);
  const std::string key = "serial " + std::to_string(handle) + " on";
  EXPECT_EQ(journal, (std::vector<std::string>{"input close", "output open", "output write 0",
                                               "output write 1", key}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SwitchingTest, TxOffLeavesTheReceiveStateWithPttReleasedLast) {
  OpenPort("COM2");
  const int handle = PttHandle;
  Form1->Button1->Click();
  PlayBlock();  // one notice in, so one buffer is queued and one playing
  journal.clear();
  std::vector<uint32_t> queueSeenByOpen;
  journalledInput.onOpen = [&] {
    std::lock_guard<std::mutex> lock(ReadyLock);
    queueSeenByOpen.assign(ReadyQueue, ReadyQueue + kReadyQueueLength);
    queueSeenByOpen.push_back(ReadyCount);
  };
  Form1->Button1->Click();

  ExpectReceiveState();
  EXPECT_FALSE(output.IsOpen());
  EXPECT_EQ(output.Pending(), 0u);
  EXPECT_TRUE(scriptedInput.IsOpen());
  EXPECT_FALSE(lines.Keyed(handle));
  EXPECT_EQ(queueSeenByOpen, std::vector<uint32_t>(kReadyQueueLength + 1, 0));
  const std::string unkey = "serial " + std::to_string(handle) + " off";
  EXPECT_EQ(journal,
            (std::vector<std::string>{"output reset", "output close", "input open", unkey}));
  // The buffers handed back by the reset mark nothing.
  EXPECT_FALSE(OutputBufferDone(0));
  EXPECT_FALSE(OutputBufferDone(1));
}

TEST_F(SwitchingTest, TxOffReleasesPttBeforeSayingTheInputCannotOpen) {
  OpenPort("COM2");
  const int handle = PttHandle;
  Form1->Button1->Click();
  scriptedInput.SetOpenFails(true);
  journal.clear();
  Form1->Button1->Click();

  ExpectReceiveState();
  const std::string unkey = "serial " + std::to_string(handle) + " off";
  EXPECT_EQ(journal, (std::vector<std::string>{"output reset", "output close", "input open", unkey,
                                               "box Cannot Open Audio Input Device"}));
}

TEST_F(SwitchingTest, CaptureNumbersLeftFromTxOnAreDiscardedBeforeCaptureReopens) {
  Form1->Button1->Click();
  // Buffers returned when capture closed put their numbers in the queue.
  StoreReadyBuffer(2);
  StoreReadyBuffer(5);
  size_t entriesWhenOpened = 99;
  journalledInput.onOpen = [&] {
    std::lock_guard<std::mutex> lock(ReadyLock);
    entriesWhenOpened = ReadyCount + ReadyQueue[0] + ReadyQueue[1];
  };
  Form1->Button1->Click();
  EXPECT_EQ(entriesWhenOpened, 0u);
}

TEST_F(SwitchingTest, EveryClickGoesTheOtherWay) {
  for (int i = 0; i < 3; ++i) {
    Form1->Button1->Click();
    ExpectTransmitState();
    Form1->Button1->Click();
    ExpectReceiveState();
  }
  EXPECT_EQ(output.openCalls, 3);
  EXPECT_EQ(output.closeCalls, 3);
}

TEST_F(SwitchingTest, WithoutAPortNoSerialLineIsTouched) {
  ASSERT_EQ(PttOpen, 0);
  Form1->Button1->Click();
  Form1->Button1->Click();
  EXPECT_TRUE(lines.openedPaths.empty());
  EXPECT_TRUE(lines.changes.empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SwitchingTest, APortThatFailedToOpenIsNeverKeyed) {
  lines.failOpen = true;
  OpenPort("COM1");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot open COM Port");
  EXPECT_EQ(PttOpen, 0);
  boxes.clear();
  Form1->Button1->Click();
  Form1->Button1->Click();
  EXPECT_TRUE(lines.changes.empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SwitchingTest, OutputThatCannotOpenIsNeverKeyedAndGoesBackToReceive) {
  OpenPort("COM1");
  const int handle = PttHandle;
  output.failOpen = true;
  Form1->Memo4->SetText("CQ");
  // A flag left from before must not make the refill take anything either.
  OutputDone[0] = 1;
  Form1->Button1->Click();

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (MessageBoxCall{"OSTRAK CW Program", "Cannot Open Audio Output Device",
                                      MessageIcon::Warning, true}));
  ExpectReceiveState();
  EXPECT_FALSE(lines.Keyed(handle));
  for (const std::string& e : journal) EXPECT_EQ(e.find(" on"), std::string::npos) << e;
  EXPECT_TRUE(scriptedInput.IsOpen());
  EXPECT_FALSE(AudioOutputOpen());
  for (int tick = 0; tick < 50; ++tick) Form1->Timer2Timer();
  EXPECT_EQ(Form1->Memo4->Text(), "CQ");
  EXPECT_EQ(Form1->Memo1->Text(), "");
  EXPECT_TRUE(output.written.empty());

  // Once the device is back, Tx ON transmits and keys as ever.
  output.failOpen = false;
  Form1->Button1->Click();
  ExpectTransmitState();
  EXPECT_TRUE(lines.Keyed(handle));
}

TEST_F(SwitchingTest, NoSecondSwitchBeginsWhileOneWaitsOnItsMessage) {
  output.failOpen = true;
  onBox = [] { Form1->Button1Click(); };  // the operator clicks again while the box is open
  Form1->Button1->Click();
  onBox = nullptr;
  // The click while the box was open did nothing: one attempt to transmit, one return to receive.
  ExpectReceiveState();
  EXPECT_EQ(output.openCalls, 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "input open"), 1);
}

TEST_F(SwitchingTest, BufferBookkeepingStartsAfreshAtEveryTxOn) {
  Form1->Button1->Click();
  PlayBlock();  // buffer 0 refilled; buffer 1 is due next
  ASSERT_EQ(OutputIndex, 1u);
  // The device returned buffer 1 just before Tx OFF; its flag stays set.
  output.CompleteNext();
  ASSERT_TRUE(OutputBufferDone(1));
  Form1->Button1->Click();
  ASSERT_EQ(OutputIndex, 1u);

  Form1->Button1->Click();
  EXPECT_EQ(OutputIndex, 0u);
  EXPECT_FALSE(OutputBufferDone(0));
  EXPECT_FALSE(OutputBufferDone(1));
  // Nothing is refilled before the new device returns a buffer, and the first one refilled is
  // buffer 0, the one it returns first.
  const size_t before = output.written.size();
  Form1->Timer2Timer();
  EXPECT_EQ(output.written.size(), before);
  PlayBlock();
  ASSERT_EQ(output.written.size(), before + 1);
  EXPECT_EQ(output.written.back().user, 0u);
}

TEST_F(SwitchingTest, TxOffEndsAnIdentificationInProgress) {
  Form1->Button1->Click();
  Form1->Button11->Click();
  ASSERT_EQ(CwIdActive, 1);
  EXPECT_TRUE(Form1->Button1->Enabled());  // the operator can always unkey
  PlayBlock();
  PlayBlock();
  EXPECT_EQ(Queued(2), "CC");
  EXPECT_TRUE(Form1->Button1->Enabled());
  Form1->Button1->Click();
  EXPECT_EQ(CwIdActive, 0);

  // The next transmission starts with Hell: the idle space after the silence.
  Form1->Button1->Click();
  EXPECT_TRUE(Form1->Button11->Enabled());
  const size_t start = output.written.size();
  for (int i = 0; i < 6; ++i) PlayBlock();
  EXPECT_EQ(Queued(start), "SSSSSS");
}

TEST_F(SwitchingTest, PortChosenWhileTransmittingStartsUnkeyed) {
  OpenPort("COM1");
  const int oldHandle = PttHandle;
  Form1->Button1->Click();
  ASSERT_TRUE(lines.Keyed(oldHandle));
  const size_t changesBefore = lines.changes.size();

  // The setup panel's OK with another port.
  ClosePttPort();
  OpenPort("COM2");
  const int newHandle = PttHandle;
  ASSERT_EQ(PttOpen, 1);
  ASSERT_NE(newHandle, oldHandle);
  // The old port closed as it was, without a switch; the new one opened with both lines off.
  ASSERT_EQ(lines.changes.size(), changesBefore + 1);
  EXPECT_EQ(lines.changes.back().handle, newHandle);
  EXPECT_FALSE(lines.changes.back().dtr);
  EXPECT_FALSE(lines.changes.back().rts);
  EXPECT_FALSE(lines.IsOpen(oldHandle));
  EXPECT_EQ(lines.openedPaths.back(), "/dev/ttyS1");

  // The transmission goes on unkeyed, and Tx OFF switches the new port's lines off again.
  PlayBlock();
  EXPECT_FALSE(lines.Keyed(newHandle));
  Form1->Button1->Click();
  EXPECT_EQ(lines.changes.back().handle, newHandle);
  EXPECT_FALSE(lines.changes.back().dtr);
  EXPECT_EQ(lines.changes.size(), changesBefore + 2);
}

TEST_F(SwitchingTest, ClosingTheWindowWhileTransmittingUnkeysAndClosesThePort) {
  OpenPort("COM3");
  const int handle = PttHandle;
  Form1->Button1->Click();
  PlayBlock();
  journal.clear();
  Form1->Exit1->Click();  // File, Exit: the window closes by the ordinary path

  EXPECT_EQ(Transmitting.load(), 0);
  EXPECT_FALSE(output.IsOpen());
  EXPECT_FALSE(lines.IsOpen(handle));
  EXPECT_EQ(PttOpen, 0);
  EXPECT_FALSE(Form1->Timer2->Enabled());
  const std::string h = std::to_string(handle);
  // The operator is asked first (the harness answers yes); nothing is released before.
  std::vector<std::string> expected = {"question Still transmitting.\nStop transmitting and quit?",
                                       "output reset", "output close", "serial " + h + " off",
                                       "serial close " + h};
  // Capture may be closed on the same path; only the transmitter's order matters here.
  std::vector<std::string> seen;
  for (const std::string& e : journal) {
    if (e.rfind("input", 0) != 0) seen.push_back(e);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SwitchingTest, ClosingTheWindowTwiceOrWhileReceivingIsHarmless) {
  OpenPort("COM4");
  const int handle = PttHandle;
  Form1->Close();
  EXPECT_FALSE(lines.IsOpen(handle));
  EXPECT_EQ(output.closeCalls, 0);
  ShutdownEngine();
  EXPECT_EQ(lines.closed.size(), 1u);
}

TEST_F(SwitchingTest, FailedPttSwitchIsReportedOncePerSwitch) {
  OpenPort("COM3");
  lines.failSwitch = true;
  Form1->Button1->Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "OSTRAK Quintora Program");
  EXPECT_EQ(boxes[0].text, "Cannot switch PTT on COM3");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
  Form1->Button1->Click();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Cannot switch PTT on COM3");
  ExpectReceiveState();
}

}  // namespace
