// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program as an operator meets it: first start, Set Up, a CQ call on the air with its
// characters leaving the transmit buffer as they are played, a Morse identification, Tx OFF, quit,
// and a second start that finds the station file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cwid.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "platform/dialogs.h"
#include "platform/serial.h"
#include "station/startup.h"
#include "tests/support/doubles/fake_serial.h"
#include "tests/support/doubles/scripted_audio_input.h"
#include "tests/support/doubles/scripted_audio_output.h"
#include "tests/support/harness.h"
#include "ui/form1.h"

namespace fs = std::filesystem;

namespace {

class Walkthrough : public ::testing::Test {
 protected:
  void SetUp() override { machine_ = std::make_unique<Harness>(Harness::Window::Later); }
  void TearDown() override { machine_.reset(); }

  void Start() {
    Form1 = new TForm1();
    Form1->Show();
    ProcessEvents();  // the window's first activation runs the startup sequence
    Form1->FormActivate();
  }
  static void Type(TMemo& memo, const std::string& text) {
    for (char c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(memo.Widget(), &press);
    }
  }
  // Lets the output device finish one block and the transmit timer refill it.
  const std::vector<int16_t>& PlayOneBlock() {
    EXPECT_TRUE(machine_->output.CompleteNext());
    Form1->Timer2Timer();
    return machine_->output.written.back().samples;
  }
  bool Keyed() const { return PttOpen && machine_->lines.Keyed(PttHandle); }

  std::unique_ptr<Harness> machine_;
};

TEST_F(Walkthrough, FirstRunSetupCqIdentificationAndSecondStart) {
  // First start: no station file.
  Start();
  ASSERT_EQ(
      machine_->BoxTexts(),
      std::vector<std::string>{"No Configuration File !\nRun Set Up if you want to Transmit"});
  EXPECT_TRUE(Form1->Started());
  Form1->Button7->Click();
  EXPECT_EQ(Form1->Memo4->GetTextLen(), 0);  // no macros before the first Set Up

  // Set Up: call sign typed in small letters, COM2, OK.
  Form1->SetUp1->Click();
  ASSERT_TRUE(Form1->Panel1->Visible());
  Type(*Form1->Memo3, "q1abc");
  Form1->RadioGroup1->ClickItem(1);
  Form1->BitBtn1->Click();
  EXPECT_FALSE(Form1->Panel1->Visible());
  {
    std::ifstream in("OSKTTONE.INI", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "Q1ABC COM2");
  }
  ASSERT_EQ(machine_->lines.openedPaths, std::vector<std::string>{SerialDevicePath("COM2")});
  EXPECT_FALSE(Keyed());

  // CQ with the setup wording, then Tx ON.
  Form1->Button7->Click();
  const std::string cq = "  CQ CQ CQ CQ CQ DE  Q1ABC Q1ABC Q1ABC Q1ABC  AR PSE KKKKK";
  ASSERT_EQ(Form1->Memo4->Text(), cq);
  Form1->Button1->Click();
  EXPECT_EQ(Form1->Button1->Caption(), "Tx OFF");
  EXPECT_FALSE(Form1->SetUp1->Enabled());
  EXPECT_TRUE(Form1->Button11->Enabled());
  EXPECT_TRUE(Keyed());
  ASSERT_EQ(machine_->output.written.size(), 2u);  // two silent blocks first

  // Characters leave the transmit buffer one by one as their blocks are played: the first
  // refill takes the leading blank (6 blocks), the seventh the second blank, the thirteenth "C".
  PlayOneBlock();
  EXPECT_EQ(Form1->Memo1->Text(), " ");
  EXPECT_EQ(Form1->Memo4->Text(), cq.substr(1));
  for (int i = 0; i < 12; ++i) PlayOneBlock();
  EXPECT_EQ(Form1->Memo1->Text(), "  C");
  EXPECT_EQ(Form1->Memo4->Text(), cq.substr(3));

  // CW ID in the middle of the C: the identification of the call just set up (never "DE "
  // alone, though the program started without a call) plays, then the C goes on where it stopped.
  std::vector<int16_t> expected(kCwIdCapacity, 0);
  const uint32_t rendered = RenderMorse("DE Q1ABC", kCwIdHz, EdgeRamp, expected.data());
  ASSERT_EQ(CwIdBlockCount, rendered / kBlockLength + 1);
  ASSERT_EQ(CwIdBlockCount, 26u);
  Form1->Button11->Click();
  EXPECT_FALSE(Form1->Button11->Enabled());
  EXPECT_TRUE(Form1->Button1->Enabled());
  for (uint32_t b = 0; b <= CwIdBlockCount; ++b) {
    const std::vector<int16_t>& block = PlayOneBlock();
    EXPECT_EQ(std::memcmp(block.data(), &expected[b * kBlockLength], kBlockLength * 2), 0)
        << "identification block " << b;
  }
  EXPECT_TRUE(Form1->Button11->Enabled());
  EXPECT_EQ(Form1->Memo1->Text(), "  C");  // no character was taken meanwhile

  // Tx OFF: playback stops, capture reopens, the transmitter is released.
  Form1->Button1->Click();
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_FALSE(Keyed());
  EXPECT_FALSE(machine_->output.IsOpen());
  EXPECT_TRUE(machine_->input.IsStarted());

  // Quit: the window closes, the port is released.
  Form1->Exit1->Click();
  ProcessEvents();
  EXPECT_EQ(PttOpen, 0);
  delete Form1;
  Form1 = nullptr;

  // Second start: the file is read and the startup wording is in force.
  machine_->boxes.clear();
  machine_->lines.openedPaths.clear();
  Start();
  EXPECT_TRUE(machine_->boxes.empty());
  EXPECT_STREQ(Callsign, "Q1ABC");
  EXPECT_STREQ(PttPort, "COM2");
  EXPECT_EQ(machine_->lines.openedPaths, std::vector<std::string>{SerialDevicePath("COM2")});
  EXPECT_EQ(CwIdBlockCount, 26u);  // now "DE Q1ABC"
  Form1->Memo4->Clear();
  Form1->Button8->Click();
  EXPECT_EQ(Form1->Memo4->Text(), "  QRZ QRZ QRZ DE  Q1ABC  Q1ABC K");
  ShutdownEngine();
}

}  // namespace
