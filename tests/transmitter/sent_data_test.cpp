// SPDX-License-Identifier: GPL-3.0-or-later
// Sent Data over a long transmission: it keeps the newest characters, so the memo never grows
// without bound and every echoed character is still there in order.
#include <string>

#include "tests/support/transmit_fixture.h"

namespace {

class SentData : public TransmitFixture {};

TEST_F(SentData, KeepsTheNewestCharactersInOrder) {
  // A long history, as after hours of sending, with the caret left at its end.
  std::string history;
  for (int i = 0; history.size() < 4096; ++i) history += static_cast<char>('A' + i % 26);
  history.resize(4096);
  Form1->Memo1->SetText(history);
  Form1->Memo1->SetSelStart(Form1->Memo1->GetTextLen());
  Form1->Memo4->SetText("!!");
  StartTransmit();
  // The first '!' (12 blocks) is taken at the first refill, the second 12 blocks later.
  for (int i = 0; i < 13; ++i) PlayBlock();
  std::string sent = Form1->Memo1->Text();
  EXPECT_EQ(sent.size(), 4096u + 2 - 1024);
  EXPECT_EQ(sent, history.substr(1024) + "!!");
  EXPECT_EQ(Form1->Memo1->SelStart(), Form1->Memo1->GetTextLen());  // still echoing at the end
  StopTransmit();
}

TEST_F(SentData, ShortHistoryIsLeftAlone) {
  Form1->Memo1->SetText("CQ DE Q1ABC ");
  Form1->Memo1->SetSelStart(Form1->Memo1->GetTextLen());
  Form1->Memo4->SetText("K");
  StartTransmit();
  PlayBlock();
  EXPECT_EQ(Form1->Memo1->Text(), "CQ DE Q1ABC K");
  StopTransmit();
}

}  // namespace
