// SPDX-License-Identifier: GPL-3.0-or-later
// The transmit time-out: a transmission that has lasted the set minutes switches to receive by
// itself, exactly as Tx OFF, releases PTT and says why; switched off, it never fires.
#include "tests/support/devices_fixture.h"

namespace {

using namespace std::chrono_literals;

class TxTimeoutTest : public DevicesFixture {
 protected:
  void SetUp() override {
    DevicesFixture::SetUp();
    now = std::chrono::steady_clock::time_point{1000h};  // the harness's clock
  }
  // Time passes with the device playing, and Timer2 ticks as it does while transmitting.
  void Pass(std::chrono::steady_clock::duration d) {
    now += d;
    output.CompleteNext();
    Form1->Timer2Timer();
  }
};

TEST_F(TxTimeoutTest, SwitchesToReceiveAndReleasesTheLinesWhenTheTimeIsUp) {
  SetTransmitTimeout(3);
  OpenPort("COM1");
  const int handle = PttHandle;
  Form1->Button1->Click();
  ASSERT_TRUE(lines.Keyed(handle));
  Pass(2min);
  Pass(59s);
  Pass(999ms);
  EXPECT_EQ(Form1->Button1->Caption(), "Tx OFF");
  EXPECT_TRUE(lines.Keyed(handle));
  EXPECT_TRUE(boxes.empty());

  journal.clear();
  Pass(1ms);  // three minutes to the millisecond
  // The refill of the block just played comes first.
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.front().rfind("output write ", 0), 0u) << journal.front();
  journal.erase(journal.begin());
  ExpectReceiveState();
  EXPECT_FALSE(lines.Keyed(handle));
  EXPECT_FALSE(output.IsOpen());
  EXPECT_TRUE(scriptedInput.IsOpen());
  // The steps of Tx OFF, the lines last, and only then the reason.
  const std::string unkey = "serial " + std::to_string(handle) + " off";
  EXPECT_EQ(journal, (std::vector<std::string>{"output reset", "output close", "input open", unkey,
                                               "box " + TransmitTimeoutText(3)}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "OSTRAK Quintora Program");
  EXPECT_EQ(boxes[0].text,
            "Transmit Time-Out !\nSwitched to receive after 3 minutes of transmission");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(boxes[0].modal);

  // The next click goes to transmit again, as after any Tx OFF.
  Form1->Button1->Click();
  EXPECT_EQ(Form1->Button1->Caption(), "Tx OFF");
  EXPECT_TRUE(lines.Keyed(handle));
}

TEST_F(TxTimeoutTest, ReleasesARigKeyedByCat) {
  SetPttKeying(PttMethod::Hamlib, kNetRigctlModel, "127.0.0.1:4532", 0);
  OpenRig();
  SetTransmitTimeout(1);
  Form1->Button1->Click();
  ASSERT_TRUE(rig.keyed);
  Pass(1min);
  ExpectReceiveState();
  EXPECT_FALSE(rig.keyed);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Transmit Time-Out !\nSwitched to receive after 1 minute of transmission");
}

TEST_F(TxTimeoutTest, CountsFromEachTxOn) {
  SetTransmitTimeout(5);
  Form1->Button1->Click();
  Pass(4min);
  Form1->Button1->Click();  // the operator's own Tx OFF
  Pass(10min);
  Form1->Button1->Click();
  Pass(4min);
  EXPECT_EQ(Form1->Button1->Caption(), "Tx OFF");
  Pass(1min);
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_EQ(boxes.size(), 1u);
  // In receive nothing more happens, however long.
  for (int i = 0; i < 5; ++i) {
    now += 1h;
    CheckTransmitTimeout();
  }
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
}

TEST_F(TxTimeoutTest, OffByDefaultAndNeverFiresWhenOff) {
  EXPECT_EQ(TransmitTimeout(), 0);
  OpenPort("COM2");
  Form1->Button1->Click();
  for (int i = 0; i < 48; ++i) Pass(1h);
  EXPECT_EQ(Form1->Button1->Caption(), "Tx OFF");
  EXPECT_TRUE(lines.Keyed(PttHandle));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TxTimeoutTest, TakenFromTheMachineSettingsAtStartup) {
  MachineSettings m;
  m.txTimeoutMinutes = 2;
  ASSERT_TRUE(SaveMachineSettings(m));
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  EXPECT_EQ(TransmitTimeout(), 2);
  Form1->Button1->Click();
  Pass(2min);
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_FALSE(lines.Keyed(PttHandle));
}

TEST_F(TxTimeoutTest, WaitsForASwitchThatIsStillUnderWay) {
  // Playback cannot open: Tx ON shows its message, and Timer2 ticks while the box is open.
  SetTransmitTimeout(1);
  output.failOpen = true;
  onBox = [this] {
    if (boxes.size() == 1) Pass(5min);
  };
  Form1->Button1->Click();
  onBox = nullptr;
  // The tick inside the switch did nothing; the switch itself went back to receive, so no
  // time-out is left to come either.
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  ASSERT_EQ(boxes.size(), 1u);
  Pass(10ms);
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
