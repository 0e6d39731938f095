// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the flows see it: each call one control of the window.
#include "ui/form1.h"

void TForm1::SetTimerEnabled(Timer timer, bool enabled) {
  switch (timer) {
    case Timer::Analysis:
      Timer1->SetEnabled(enabled);
      break;
    case Timer::Playback:
      Timer2->SetEnabled(enabled);
      break;
    case Timer::Capture:
      Timer3->SetEnabled(enabled);
      break;
  }
}

std::string TForm1::TxCaption() const {
  return Button1->Caption();
}

void TForm1::SetTxCaption(std::string_view caption) {
  Button1->SetCaption(caption);
}

void TForm1::RefreshStatusLine() {
  UpdateStatusLine();
}

void TForm1::SetTxEnabled(bool enabled) {
  Button1->SetEnabled(enabled);
}

void TForm1::SetCwIdEnabled(bool enabled) {
  Button11->SetEnabled(enabled);
}

void TForm1::SetSetupMenusEnabled(bool enabled) {
  SetUp1->SetEnabled(enabled);
  Devices1->SetEnabled(enabled);
}

void TForm1::SelectPortChoice(int index) {
  RadioGroup1->SetItemIndex(index);
}

void TForm1::FocusTransmitBuffer() {
  Memo4->SetFocus();
}

void TForm1::ActivateTransmitBuffer() {
  SetActiveControl(Memo4.get());
}

bool TForm1::TakeTransmitCharacter(uint8_t& c) {
  // Straight from memo to memo: the system clipboard stays the operator's.
  TMemo& tx = *Memo4;
  const std::string taken = tx.TakeFront(1);
  if (taken.empty()) return false;
  // Typing goes on at the end, while the view shows the characters that go next.
  tx.SetSelStart(tx.GetTextLen());
  tx.ScrollToStart();
  c = static_cast<uint8_t>(taken[0]);
  return true;
}

namespace {
// Sent Data keeps the newest characters only. It has no scroll bar, so text hours old is out of
// sight, and re-laying it out at every character would soon cost more than the rest of a refill.
constexpr int kSentDataKeep = 3072;  // about six hours of sending
constexpr int kSentDataTrim = 1024;  // dropped at a time, so trimming is rare
}  // namespace

void TForm1::EchoSentCharacter(char c) {
  // At the end whatever the operator's caret or selection there, which stay as they were.
  TMemo& sent = *Memo1;
  sent.Append(std::string(1, c));
  if (sent.GetTextLen() > kSentDataKeep + kSentDataTrim) sent.TakeFront(kSentDataTrim);
}

ReceiveView TForm1::View() {
  // Image3 is repainted at once after every column, so the line grows as the operator watches.
  return {Image1->Canvas(), Image3->Canvas(), Image2->Canvas(), [this] { Image3->Repaint(); },
          [this] {
            Image2->Invalidate();
            Image3->Invalidate();
          }};
}

void TForm1::WaterfallPainted() {
  Image1->Invalidate();
}

int TForm1::WaterfallSensitivity() const {
  return TrackBar1->Position();
}

int TForm1::DisplaySensitivity() const {
  return TrackBar2->Position();
}

int TForm1::BandwidthChoice() const {
  return RadioGroup2->ItemIndex();
}
