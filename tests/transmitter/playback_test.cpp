// SPDX-License-Identifier: GPL-3.0-or-later
// Playback and pacing on the scripted device: leading silence, one character taken per character
// played, idle space, characters without audio, identification mid-character, the NOCALL refusal.
#include <QClipboard>
#include <QGuiApplication>

#include "tests/support/transmit_fixture.h"

namespace {

class PlaybackTest : public TransmitFixture {
 protected:
  void TxOn() { Form1->Button1->Click(); }
  // Plays blocks until n more have been queued after the two silent ones.
  void PlayBlocks(int n) {
    for (int i = 0; i < n; ++i) PlayBlock();
  }
};

TEST_F(PlaybackTest, EveryTransmissionStartsWithTwoSilentBlocks) {
  Form1->Memo4->SetText("E");
  TxOn();
  EXPECT_EQ(Queued(), "00");
  PlayBlock();
  EXPECT_EQ(Queued(), "00" + Raster('E').substr(0, 1));
  EXPECT_EQ(output.written[2].user, 0u);
}

TEST_F(PlaybackTest, QIsTakenThirtyBlocksAfterC) {
  Form1->Memo4->SetText("CQ");
  TxOn();
  // Nothing is taken before the device returns a buffer.
  for (int i = 0; i < 5; ++i) Form1->Timer2Timer();
  EXPECT_EQ(Form1->Memo4->Text(), "CQ");

  PlayBlock();
  EXPECT_EQ(Form1->Memo4->Text(), "Q");
  EXPECT_EQ(Form1->Memo1->Text(), "C");
  EXPECT_EQ(TxWriteCount, 30 * kBlockLength);
  EXPECT_EQ(TxReadCount, 1 * kBlockLength);
  // The other 29 blocks of the C go out without anything taken.
  for (int i = 1; i < 30; ++i) {
    PlayBlock();
    EXPECT_EQ(Form1->Memo4->Text(), "Q") << "block " << i;
  }
  EXPECT_EQ(TxReadCount, TxWriteCount);
  // The refill after the C's last block takes the Q.
  PlayBlock();
  EXPECT_EQ(Form1->Memo4->Text(), "");
  EXPECT_EQ(Form1->Memo1->Text(), "CQ");
  EXPECT_EQ(TxWriteCount, 66 * kBlockLength);
  PlayBlocks(35);
  // Then the idle space, echoing nothing.
  PlayBlocks(6);
  EXPECT_EQ(Form1->Memo1->Text(), "CQ");
  EXPECT_EQ(Queued(), "00" + Raster('C') + Raster('Q') + "SSSSSS");
  // The buffers alternate 0, 1, 0, 1 from the first.
  for (size_t i = 0; i < output.written.size(); ++i) EXPECT_EQ(output.written[i].user, i % 2);
}

TEST_F(PlaybackTest, AnEmptyBufferSendsTheIdleSpaceAndEchoesNothing) {
  Form1->Memo1->SetText("OLD");
  TxOn();
  PlayBlock();
  EXPECT_EQ(TxWriteCount, 6 * kBlockLength);
  PlayBlocks(11);
  EXPECT_EQ(TxWriteCount, 12 * kBlockLength);
  EXPECT_EQ(Queued(), "00" + std::string(12, 'S'));
  EXPECT_EQ(Form1->Memo1->Text(), "OLD");
}

TEST_F(PlaybackTest, CharactersWithoutAudioAreEchoedAndTheNextIsTakenInTheSameRefill) {
  Form1->Memo4->SetText("\nx[E");
  TxOn();
  PlayBlock();
  EXPECT_EQ(Form1->Memo1->Text(), "\nx[E");
  EXPECT_EQ(Form1->Memo4->Text(), "");
  EXPECT_EQ(TxWriteCount, 30 * kBlockLength);
  EXPECT_EQ(Queued(), "00" + Raster('E').substr(0, 1));
}

TEST_F(PlaybackTest, TheCaretEndsAtTheEndOfTheTransmitBuffer) {
  Form1->Memo4->SetText("ABC DE");
  Form1->Memo4->SetSelStart(2);
  Form1->Memo4->SetSelLength(2);
  TxOn();
  PlayBlock();
  EXPECT_EQ(Form1->Memo4->Text(), "BC DE");
  EXPECT_EQ(Form1->Memo4->SelStart(), Form1->Memo4->GetTextLen());
  EXPECT_EQ(Form1->Memo4->SelLength(), 0);
}

TEST_F(PlaybackTest, TheSentCharacterGoesToSentDataWithoutTheClipboard) {
  QGuiApplication::clipboard()->setText(QStringLiteral("the operator's copy"));
  Form1->Memo4->SetText("QRZ");
  TxOn();
  PlayBlock();
  EXPECT_EQ(Form1->Memo1->Text(), "Q");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the operator's copy"));
}

TEST_F(PlaybackTest, IdentificationDuringAnEResumesTheE) {
  ASSERT_EQ(CwIdBlockCount, 26u);  // Q1ABC
  Form1->Memo4->SetText("E");
  TxOn();
  PlayBlocks(10);  // ten of the E's 30 blocks queued
  Form1->Button11->Click();
  EXPECT_EQ(CwIdActive, 1);
  EXPECT_FALSE(Form1->Button11->Enabled());
  EXPECT_TRUE(Form1->Button1->Enabled());
  const uint32_t paused = TxReadCount;

  for (int i = 0; i < 27; ++i) {
    EXPECT_FALSE(Form1->Button11->Enabled()) << "block " << i;
    PlayBlock();
    EXPECT_EQ(TxReadCount, paused);
  }
  // Disabled from the press until the last identification block has been copied.
  EXPECT_EQ(CwIdActive, 0);
  EXPECT_TRUE(Form1->Button11->Enabled());
  EXPECT_TRUE(Form1->Button1->Enabled());
  // The identification blocks are blocks 0..26 of the rendered audio.
  for (int i = 0; i < 27; ++i) {
    const std::vector<int16_t>& b = output.written[12 + i].samples;
    EXPECT_EQ(std::memcmp(b.data(), &CwIdSamples[i * kBlockLength], kBlockLength * 2), 0) << i;
  }
  PlayBlocks(20);
  const std::string e = Raster('E');
  EXPECT_EQ(Queued(), "00" + e.substr(0, 10) + Queued(12).substr(0, 27) + e.substr(10));
  EXPECT_EQ(Queued(12).substr(0, 27).find_first_not_of("C0"), std::string::npos);
  EXPECT_EQ(Form1->Memo1->Text(), "E");
}

TEST_F(PlaybackTest, NoCallsignRefusesTheIdentification) {
  std::strcpy(Callsign, "NOCALL");
  TxOn();
  PlayBlock();
  boxes.clear();  // Tx ON's reminder to run Set Up
  Form1->Button11->Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "OSTRAK Quintora Program");
  EXPECT_EQ(boxes[0].text, "No Callsign !\nRun Set Up if you want to Transmit");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
  EXPECT_EQ(CwIdActive, 0);
  EXPECT_TRUE(Form1->Button11->Enabled());
  PlayBlocks(3);
  EXPECT_EQ(Queued(), "00SSSS");
}

TEST_F(PlaybackTest, AnEmptyCallsignStillIdentifies) {
  std::strcpy(Callsign, "");
  BuildCwId(1000.0f);
  TxOn();
  boxes.clear();  // Tx ON's reminder to run Set Up
  Form1->Button11->Click();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(CwIdActive, 1);
  EXPECT_EQ(CwIdLastBlock, CwIdBlockCount);
  PlayBlocks(static_cast<int>(CwIdBlockCount) + 1);
  EXPECT_EQ(CwIdActive, 0);
}

TEST_F(PlaybackTest, NoticesOutsideTransmissionMarkNothing) {
  WaveOutCallback(0);
  WaveOutCallback(1);
  EXPECT_FALSE(OutputBufferDone(0));
  EXPECT_FALSE(OutputBufferDone(1));
  Transmitting = 1;
  WaveOutCallback(7);  // no such buffer
  EXPECT_FALSE(OutputBufferDone(0));
  EXPECT_FALSE(OutputBufferDone(1));
  WaveOutCallback(1);
  EXPECT_TRUE(OutputBufferDone(1));
  ResetOutputFlags();
  Transmitting = 0;
}

TEST_F(PlaybackTest, BlocksAcrossTheEndOfTheRing) {
  TxOn();
  // Counts as after a long transmission: the next character starts two blocks before the end.
  TxReadCount = TxWriteCount = kTxRingSize - 2 * kBlockLength;
  Form1->Memo4->SetText("E");
  PlayBlocks(4);
  EXPECT_EQ(Queued(2), Raster('E').substr(0, 4));
  EXPECT_EQ(TxReadCount, kTxRingSize + 2 * kBlockLength);
}

TEST_F(PlaybackTest, Timer2PausesWhileRefillingAndRunsAgainAfter) {
  TxOn();
  EXPECT_TRUE(Form1->Timer2->Enabled());
  bool enabledDuringWrite = true;
  output.onEvent = [&](const std::string& e) {
    if (e.rfind("output write", 0) == 0) enabledDuringWrite = Form1->Timer2->Enabled();
  };
  PlayBlock();
  EXPECT_FALSE(enabledDuringWrite);
  EXPECT_TRUE(Form1->Timer2->Enabled());
}

}  // namespace
