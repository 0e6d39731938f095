// SPDX-License-Identifier: GPL-3.0-or-later
// The startup sequence: the state the engine starts receiving from, the order of its messages,
// and what the configuration decides about macros and the PTT port.
#include "station/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/dialogs.h"
#include "platform/serial.h"
#include "tests/support/doubles/fake_serial.h"
#include "tests/support/doubles/scripted_audio_input.h"
#include "tests/support/doubles/scripted_audio_output.h"
#include "tests/support/harness.h"
#include "ui/form1.h"

namespace fs = std::filesystem;

namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<Harness>(Harness::Window::Later);
    // While a box is open the timers may tick: they must find nothing to do.
    machine_->onBox = [] {
      Form1->Timer1Timer();
      Form1->Timer3Timer();
    };
    machine_->OpenWindow();
  }
  void TearDown() override { machine_.reset(); }
  static void WriteConfig(const std::string& bytes) {
    std::ofstream("OSKTTONE.INI", std::ios::binary) << bytes;
  }

  std::unique_ptr<Harness> machine_;
};

TEST_F(Startup, ReceivingStateRightAfterStartup) {
  WriteConfig("Q1ABC COM1");
  // Leftovers of an earlier run that the sequence must clear.
  OutputIndex = 1;
  OutputDone[0] = OutputDone[1] = 1;
  CaptureWriteCount = 5;
  Form1->FormActivate();
  EXPECT_TRUE(machine_->boxes.empty());
  EXPECT_EQ(SampleRate, 8000u);
  EXPECT_EQ(BlockLength, 2048u);
  EXPECT_EQ(Transmitting, 0);
  EXPECT_EQ(ColumnRow, 12);
  EXPECT_EQ(ColumnX, 0);
  EXPECT_EQ(OutputIndex, 0u);
  EXPECT_EQ(OutputDone[0], 0);
  EXPECT_EQ(OutputDone[1], 0);
  EXPECT_EQ(ReadyQueue[0], 0u);
  EXPECT_EQ(CaptureWriteCount, 0u);
  EXPECT_EQ(CaptureReadCount, 0u);
  EXPECT_EQ(CaptureStarted, 0);
  EXPECT_TRUE(Form1->Button1->Enabled());
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_FALSE(Form1->Button11->Enabled());
  EXPECT_TRUE(Form1->SetUp1->Enabled());
  EXPECT_EQ(Form1->ActiveControl(), Form1->Memo4.get());
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_TRUE(Form1->Timer3->Enabled());
  EXPECT_FALSE(Form1->Timer2->Enabled());
  // Tables built, from the configuration just read.
  EXPECT_EQ(GreyPalette[0], 0x000000u);
  EXPECT_EQ(GreyPalette[128], 0x808080u);
  EXPECT_EQ(GreyPalette[255], 0xFFFFFFu);
  EXPECT_FLOAT_EQ(HannWindow[1023], 1.0f / 32768.0f);
  EXPECT_EQ(MarkTone[2], 31999);
  EXPECT_EQ(CwIdBlockCount, 26u);  // "DE Q1ABC"
  EXPECT_EQ((ScrollSourceRect), (TRect{0, 1, 512, 20}));
  EXPECT_EQ((ScrollDestRect), (TRect{0, 0, 512, 19}));
  EXPECT_EQ((LineSourceRect), (TRect{0, 0, 512, 24}));
  EXPECT_EQ((LineDestRect), (TRect{0, 0, 512, 24}));
  EXPECT_FLOAT_EQ(WaterfallGain, 10.0f);
  EXPECT_FLOAT_EQ(DisplayGain, 300.0f);
  EXPECT_EQ(SpaceBand, (ToneBand{240, 272}));
  EXPECT_EQ(MarkBand, (ToneBand{496, 528}));
  EXPECT_STREQ(CqMacro, "  CQ CQ CQ CQ CQ DE  Q1ABC Q1ABC Q1ABC Q1ABC  PSE K");
  // The port opened, unkeyed; capture opened at 8000 with all eight buffers queued.
  EXPECT_EQ(PttOpen, 1);
  ASSERT_EQ(machine_->lines.openedPaths, std::vector<std::string>{SerialDevicePath("COM1")});
  EXPECT_FALSE(machine_->lines.Keyed(PttHandle));
  EXPECT_TRUE(machine_->input.IsStarted());
  EXPECT_EQ(machine_->input.Rate(), 8000u);
  EXPECT_EQ(machine_->input.QueuedUsers().size(), 8u);
}

TEST_F(Startup, RunsOnceHoweverOftenTheWindowIsActivated) {
  WriteConfig("Q1ABC NONE");
  Form1->FormActivate();
  Form1->FormActivate();
  Form1->FormActivate();
  EXPECT_EQ(machine_->input.OpenCalls(), 1);
  EXPECT_TRUE(Form1->Started());
}

TEST_F(Startup, FirstRunWarnsFirstAndSkipsMacrosAndPort) {
  machine_->input.SetOpenFails(true);
  Form1->FormActivate();
  ASSERT_EQ(machine_->boxes.size(), 2u);
  EXPECT_EQ(machine_->BoxTexts()[0], "No Configuration File !\nRun Set Up if you want to Transmit");
  EXPECT_EQ(machine_->BoxTexts()[1],
            "Cannot Open Audio Input Device");  // the last thing startup shows
  EXPECT_STREQ(Callsign, "");
  EXPECT_STREQ(PttPort, "NONE");
  EXPECT_STREQ(CqMacro, "");
  EXPECT_STREQ(QrzMacro, "");
  EXPECT_EQ(PttOpen, 0);
  EXPECT_TRUE(machine_->lines.openedPaths.empty());
  EXPECT_EQ(CwIdBlockCount, 6u);  // "DE " alone
  // Still in the receiving state.
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_TRUE(Form1->Button1->Enabled());
}

TEST_F(Startup, PortWordDecidesWhatOpens) {
  struct Case {
    const char* file;
    std::vector<std::string> opened;
    bool refused;
  } cases[] = {
      {"Q1ABC NONE", {}, false},
      {"Q1ABC none", {""}, true},  // small letters are not "NONE": an attempt, refused
      {"Q1ABC", {""}, true},       // no port word: the empty name is tried
      {"Q1ABC COM4", {SerialDevicePath("COM4")}, false},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    machine_->boxes.clear();
    machine_->lines.openedPaths.clear();
    WriteConfig(c.file);
    Form1->FormActivate();
    EXPECT_EQ(machine_->lines.openedPaths, c.opened) << c.file;
    bool refused = !machine_->boxes.empty() && machine_->BoxTexts()[0] == "Cannot open COM Port";
    EXPECT_EQ(refused, c.refused) << c.file;
    EXPECT_EQ(PttOpen, !c.opened.empty() && !c.refused ? 1 : 0) << c.file;
  }
}

}  // namespace
