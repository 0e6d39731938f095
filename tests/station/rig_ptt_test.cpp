// SPDX-License-Identifier: GPL-3.0-or-later
// Keying by CAT command through the rig seam: opened at startup from the machine settings alone,
// keyed at the very moment the serial lines would be, released last and at every exit, a rig
// that cannot be opened reported once with the program going on unkeyed, and a lost rig noticed
// and reopened. Also the other two
// choices: no keying at all, and the station file of old with no machine settings beside it.
#include <algorithm>

#include "tests/support/devices_fixture.h"

namespace {

using RigPttTest = DevicesFixture;

MachineSettings HamlibSettings() {
  MachineSettings m;
  m.ptt = PttMethod::Hamlib;
  m.rigModel = kNetRigctlModel;
  m.rigPort = "127.0.0.1:4532";
  return m;
}

// The journal without capture's events, which come and go on paths of their own.
std::vector<std::string> WithoutInput(const std::vector<std::string>& journal) {
  std::vector<std::string> out;
  for (const std::string& e : journal) {
    if (e.rfind("input", 0) != 0) out.push_back(e);
  }
  return out;
}

TEST_F(RigPttTest, StartupOpensTheRigUnkeyedAndNoSerialPort) {
  ASSERT_TRUE(SaveMachineSettings(HamlibSettings()));
  // The station file still names a COM port: with CAT keying it opens nothing.
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  EXPECT_TRUE(boxes.empty());
  EXPECT_STREQ(PttPort, "COM1");
  EXPECT_EQ(PttOpen, 0);
  EXPECT_TRUE(lines.openedPaths.empty());
  EXPECT_TRUE(rig.IsOpen());
  EXPECT_EQ(rig.events, (std::vector<std::string>{"open 2 127.0.0.1:4532 0", "ptt off"}));
  EXPECT_FALSE(rig.keyed);
}

TEST_F(RigPttTest, SetUpOkWithAComPortLeavesTheRigKeying) {
  ASSERT_TRUE(SaveMachineSettings(HamlibSettings()));
  WriteStationFile("Q1ABC NONE");
  RunStartup();
  OpenSetupPanel();
  Form1->RadioGroup1->SetItemIndex(1);
  SaveStationConfig();
  EXPECT_STREQ(PttPort, "COM2");
  EXPECT_TRUE(lines.openedPaths.empty());
  EXPECT_EQ(PttOpen, 0);
  EXPECT_TRUE(rig.IsOpen());
  EXPECT_TRUE(boxes.empty());
  Form1->Button1->Click();
  EXPECT_TRUE(rig.keyed);
  EXPECT_TRUE(lines.changes.empty());
}

TEST_F(RigPttTest, ARigNeedsNoStationFile) {
  ASSERT_TRUE(SaveMachineSettings(HamlibSettings()));
  RunStartup();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No Configuration File !\nRun Set Up if you want to Transmit");
  EXPECT_TRUE(rig.IsOpen());
}

TEST_F(RigPttTest, KeyedAfterPlaybackStartsAndReleasedLast) {
  ASSERT_TRUE(SaveMachineSettings(HamlibSettings()));
  WriteStationFile("Q1ABC NONE");
  RunStartup();
  journal.clear();
  Form1->Button1->Click();
  EXPECT_TRUE(rig.keyed);
  EXPECT_EQ(journal, (std::vector<std::string>{"input close", "output open", "output write 0",
                                               "output write 1", "rig ptt on"}));
  PlayBlock();
  journal.clear();
  Form1->Button1->Click();
  EXPECT_FALSE(rig.keyed);
  EXPECT_EQ(journal, (std::vector<std::string>{"output reset", "output close", "input open",
                                               "rig ptt off"}));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(lines.changes.empty());
}

TEST_F(RigPttTest, ReleasedWhenTheWindowClosesWhileTransmitting) {
  ASSERT_TRUE(SaveMachineSettings(HamlibSettings()));
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  Form1->Button1->Click();
  ASSERT_TRUE(rig.keyed);
  journal.clear();
  // The path SIGINT, SIGTERM and SIGHUP take, and Exit after the operator's yes.
  Form1->ForceClose();
  EXPECT_FALSE(rig.keyed);
  EXPECT_FALSE(rig.IsOpen());
  EXPECT_EQ(WithoutInput(journal),
            (std::vector<std::string>{"output reset", "output close", "rig ptt off", "rig close"}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(RigPttTest, ARigThatCannotBeOpenedIsReportedAndNeverKeyed) {
  ASSERT_TRUE(SaveMachineSettings(HamlibSettings()));
  rig.failOpen = true;
  rig.openError = "IO error";
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "OSTRAK Quintora Program");
  EXPECT_EQ(boxes[0].text, "Cannot open rig Hamlib NET rigctl: IO error");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
  EXPECT_FALSE(rig.IsOpen());
  // The program goes on, transmitting unkeyed, without further messages.
  rig.events.clear();
  Form1->Button1->Click();
  EXPECT_EQ(Form1->Button1->Caption(), "Tx OFF");
  EXPECT_TRUE(output.IsOpen());
  Form1->Button1->Click();
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_TRUE(rig.events.empty());
  EXPECT_TRUE(lines.openedPaths.empty());
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(RigPttTest, AnUnknownModelIsNamedByItsNumber) {
  MachineSettings m = HamlibSettings();
  m.rigModel = 999999;
  ASSERT_TRUE(SaveMachineSettings(m));
  rig.failOpen = true;
  rig.openError = "no such rig model";
  RunStartup();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "Cannot open rig model 999999: no such rig model");
}

TEST_F(RigPttTest, ARigThatRefusesPttIsReportedAtEachSwitch) {
  SetPttKeying(PttMethod::Hamlib, 1, "", 0);
  OpenRig();
  ASSERT_TRUE(boxes.empty());
  rig.failPtt = true;
  Form1->Button1->Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot switch PTT on Hamlib Dummy");
  Form1->Button1->Click();
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
}

TEST_F(RigPttTest, NoKeyingTouchesNeitherLinesNorRig) {
  MachineSettings m;
  m.ptt = PttMethod::None;
  ASSERT_TRUE(SaveMachineSettings(m));
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  EXPECT_TRUE(boxes.empty());
  Form1->Button1->Click();
  Form1->Button1->Click();
  Form1->Close();
  EXPECT_TRUE(lines.openedPaths.empty());
  EXPECT_TRUE(lines.changes.empty());
  EXPECT_TRUE(rig.events.empty());
  // Nor does Set Up's OK, whatever port it names.
  std::strcpy(PttPort, "COM2");
  OpenComPort();
  EXPECT_TRUE(lines.openedPaths.empty());
  EXPECT_EQ(PttOpen, 0);
}

TEST_F(RigPttTest, AnOldStationFileAloneKeysAsItAlwaysDid) {
  // No machine settings at all: serial PTT on the station file's port, /dev/ttyS0 for COM1.
  ASSERT_FALSE(std::filesystem::exists(ConfigFile()));
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  EXPECT_TRUE(boxes.empty());
  EXPECT_STREQ(Callsign, "Q1ABC");
  EXPECT_STREQ(PttPort, "COM1");
  EXPECT_EQ(PttOpen, 1);
  EXPECT_EQ(lines.openedPaths, std::vector<std::string>{"/dev/ttyS0"});
  EXPECT_TRUE(rig.events.empty());
  Form1->Button1->Click();
  EXPECT_TRUE(lines.Keyed(PttHandle));
  Form1->Button1->Click();
  EXPECT_FALSE(lines.Keyed(PttHandle));
  EXPECT_EQ(CurrentDeviceSettings(), MachineSettings{});
  // The program creates no settings file of its own, and leaves the station file as it was.
  EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
  std::ifstream in(kConfigFileName, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "Q1ABC COM1");
}

TEST_F(RigPttTest, AMappedComPortOpensItsDevice) {
  MachineSettings m;
  m.comPaths[1] = "/dev/ttyUSB0";
  ASSERT_TRUE(SaveMachineSettings(m));
  WriteStationFile("Q1ABC COM2");
  RunStartup();
  EXPECT_EQ(lines.openedPaths, std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_EQ(PttOpen, 1);
}

}  // namespace

// A rig that stops answering: noticed by the idle check or a failed switch, said once, shown in
// the status line, reopened with the PTT as last asked, and at once by the Devices dialog's OK.
class LostRigTest : public RigPttTest {
 protected:
  void SetUp() override {
    RigPttTest::SetUp();
    saved_ = RigLink().GetTiming();
    AsyncRig::Timing t = saved_;
    t.check = std::chrono::milliseconds(0);
    t.firstRetry = std::chrono::milliseconds(0);
    t.longestRetry = std::chrono::milliseconds(0);
    RigLink().SetTiming(t);
    ASSERT_TRUE(SaveMachineSettings(HamlibSettings()));
    WriteStationFile("Q1ABC NONE");
    RunStartup();
    ASSERT_TRUE(boxes.empty());
  }
  void TearDown() override {
    RigPttTest::TearDown();
    RigLink().SetTiming(saved_);
  }
  static constexpr const char* kLostText =
      "Lost the link to rig Hamlib NET rigctl; reconnecting. Devices, OK tries at once.";
  AsyncRig::Timing saved_;
};

TEST_F(LostRigTest, AnIdleCheckNoticesItOnceAndItIsReopenedWhenItAnswersAgain) {
  rig.silent = true;
  Form1->Timer4Timer();
  EXPECT_TRUE(RigLinkLost());
  EXPECT_FALSE(RigOpen());
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{kLostText});
  EXPECT_NE(Form1->StatusText().find("rig not answering (reconnecting)"), std::string::npos)
      << Form1->StatusText();
  // Tries again and again, quietly.
  rig.events.clear();
  for (int i = 0; i < 3; ++i) Form1->Timer4Timer();
  EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "open 2 127.0.0.1:4532 0"), 3);
  EXPECT_EQ(boxes.size(), 1u);
  rig.silent = false;
  rig.events.clear();
  Form1->Timer4Timer();
  EXPECT_TRUE(RigOpen());
  EXPECT_EQ(rig.events, (std::vector<std::string>{"open 2 127.0.0.1:4532 0", "ptt off"}));
  EXPECT_EQ(Form1->StatusText().find("rig not answering"), std::string::npos);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(LostRigTest, LostWhileTransmittingItIsKeyedAgainWhenItAnswers) {
  Form1->Button1->Click();
  ASSERT_TRUE(rig.keyed);
  rig.silent = true;
  Form1->Timer4Timer();
  ASSERT_TRUE(RigLinkLost());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kLostText});
  rig.silent = false;
  rig.keyed = false;
  Form1->Timer4Timer();
  EXPECT_TRUE(rig.keyed);  // still transmitting: the rig follows the window
  Form1->Button1->Click();
  EXPECT_FALSE(rig.keyed);
}

TEST_F(LostRigTest, AFailedSwitchFindsItLostAndDevicesOkReopensItAtOnce) {
  rig.silent = true;
  Form1->Button1->Click();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cannot switch PTT on Hamlib NET rigctl"});
  Form1->Timer4Timer();
  EXPECT_EQ(boxes.back().text, kLostText);
  Form1->Button1->Click();
  rig.silent = false;
  rig.events.clear();
  // Not waiting for the next try: the operator's OK opens it now.
  ASSERT_TRUE(ApplyDeviceSettings(CurrentDeviceSettings()));
  EXPECT_TRUE(RigOpen());
  EXPECT_EQ(rig.events, (std::vector<std::string>{"open 2 127.0.0.1:4532 0", "ptt off"}));
}

// The rig dies as Tx OFF unkeys it: one box, and while it waits for the operator (its loop running
// the window's timer) the status line says the station receives, not that a rig keys it.
TEST_F(LostRigTest, DyingAtTxOffGivesOneBoxAndTheStatusLineSaysReceivingMeanwhile) {
  Form1->Button1->Click();
  ASSERT_TRUE(rig.keyed);
  Form1->Timer4Timer();
  ASSERT_NE(Form1->StatusText().find("PTT: Hamlib NET rigctl keyed"), std::string::npos)
      << Form1->StatusText();
  rig.silent = true;
  std::vector<std::string> meanwhile;  // the status line as each box is shown, then under its loop
  onBox = [&meanwhile] {
    meanwhile.push_back(Form1->StatusText());
    Form1->Timer4Timer();
    meanwhile.push_back(Form1->StatusText());
  };
  Form1->Button1->Click();
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  // Dismissed; the timer goes on, and the switches while the rig is away say nothing more.
  for (int i = 0; i < 3; ++i) Form1->Timer4Timer();
  Form1->Button1->Click();
  Form1->Button1->Click();
  Form1->Timer4Timer();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cannot switch PTT on Hamlib NET rigctl"});
  ASSERT_EQ(meanwhile.size(), 2u);
  for (const std::string& text : meanwhile) {
    EXPECT_EQ(text.rfind("Receiving", 0), 0u) << text;
    EXPECT_EQ(text.find("keyed"), std::string::npos) << text;
  }
  EXPECT_NE(meanwhile[1].find("rig not answering (reconnecting)"), std::string::npos)
      << meanwhile[1];
  // Back, and lost again: a new loss is a new box, again only one.
  rig.silent = false;
  Form1->Timer4Timer();
  ASSERT_TRUE(RigOpen());
  boxes.clear();
  meanwhile.clear();
  rig.silent = true;
  Form1->Timer4Timer();
  Form1->Timer4Timer();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kLostText});
  ASSERT_EQ(meanwhile.size(), 2u);
  EXPECT_EQ(meanwhile[0].rfind("Receiving", 0), 0u) << meanwhile[0];
}
