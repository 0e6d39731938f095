// SPDX-License-Identifier: GPL-3.0-or-later
// Every keying method through the engine and its fake: opened released at startup, keyed once
// playback runs, released at Tx OFF and when the window closes, and the status line naming what
// keys; a device that will not open is named with its reason, and Tx ON still goes out unkeyed.
#include <algorithm>

#include "station/ptt.h"
#include "station/status_line.h"
#include "tests/support/devices_fixture.h"

namespace {

using PttMethodsTest = DevicesFixture;

// The keying devices' events only: serial lines, pins and rig.
std::vector<std::string> Keying(const std::vector<std::string>& journal) {
  std::vector<std::string> out;
  for (const std::string& e : journal) {
    if (e.rfind("serial", 0) == 0 || e.rfind("pins", 0) == 0 || e.rfind("rig", 0) == 0) {
      out.push_back(e);
    }
  }
  return out;
}

struct MethodCase {
  const char* name;
  PttMethod method;
  std::vector<std::string> opened;    // at startup
  std::string on, off;                // Tx ON, Tx OFF
  std::vector<std::string> released;  // the window closing while keyed
  std::string status;                 // the status line's PTT words while keyed ("": the rig's)
};

const MethodCase kMethodCases[] = {
    {"Serial",
     PttMethod::Serial,
     {"serial open /dev/ttyS0 -> 100"},
     "serial 100 on",
     "serial 100 off",
     {"serial 100 off", "serial close 100"},
     "PTT: COM1 DTR+RTS keyed"},
    {"Rts",
     PttMethod::SerialRts,
     {"serial open /dev/ttyS0 -> 100"},
     "serial 100 rts on",
     "serial 100 rts off",
     {"serial 100 rts off", "serial close 100"},
     "PTT: COM1 RTS keyed"},
    {"Dtr",
     PttMethod::SerialDtr,
     {"serial open /dev/ttyS0 -> 100"},
     "serial 100 dtr on",
     "serial 100 dtr off",
     {"serial 100 dtr off", "serial close 100"},
     "PTT: COM1 DTR keyed"},
    {"Cm108",
     PttMethod::Cm108,
     {"pins open cm108 /dev/hidraw5 gpio 4 -> 200"},
     "pins 200 on",
     "pins 200 off",
     {"pins 200 off", "pins close 200"},
     "PTT: CM108 GPIO4 keyed"},
    {"Gpio",
     PttMethod::Gpio,
     {"pins open gpio /dev/gpiochip1 line 17 -> 200"},
     "pins 200 on",
     "pins 200 off",
     {"pins 200 off", "pins close 200"},
     "PTT: GPIO line 17 keyed"},
    {"Hamlib",
     PttMethod::Hamlib,
     {"rig open 2 127.0.0.1:4532 0", "rig ptt off"},
     "rig ptt on",
     "rig ptt off",
     {"rig ptt off", "rig close"},
     ""},
};

MachineSettings SettingsFor(PttMethod method) {
  MachineSettings m;
  m.ptt = method;
  m.pins.cm108Device = "/dev/hidraw5";
  m.pins.cm108Gpio = 4;
  m.pins.gpioChip = "/dev/gpiochip1";
  m.pins.gpioLine = 17;
  m.rigModel = kNetRigctlModel;
  m.rigPort = "127.0.0.1:4532";
  return m;
}

class EachMethod : public DevicesFixture, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(EachMethod, IsKeyedLastAndReleasedLastAndAtTheEnd) {
  const MethodCase& c = GetParam();
  ASSERT_TRUE(SaveMachineSettings(SettingsFor(c.method)));
  // The station file names COM1 for every method: only the serial ones may open it.
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  EXPECT_EQ(Keying(journal), c.opened);

  journal.clear();
  Form1->Button1->Click();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), c.on);  // once playback runs
  EXPECT_EQ(Keying(journal), std::vector<std::string>{c.on});
  const std::string status =
      c.status.empty() ? "PTT: " + RigModelName(kNetRigctlModel) + " keyed" : c.status;
  EXPECT_EQ(CurrentStatus("").ptt, status);

  journal.clear();
  Form1->Button1->Click();
  EXPECT_EQ(journal.back(), c.off);
  EXPECT_EQ(Keying(journal), std::vector<std::string>{c.off});

  Form1->Button1->Click();
  journal.clear();
  // The path SIGINT, SIGTERM and SIGHUP take, and Exit after the operator's yes.
  Form1->ForceClose();
  EXPECT_EQ(Keying(journal), c.released);
  EXPECT_FALSE(rig.IsOpen());
  EXPECT_EQ(PttOpen, 0);
  EXPECT_FALSE(PttPinsOpen());
  EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(PttMethods, EachMethod, ::testing::ValuesIn(kMethodCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PttMethodsTest, NoKeyingSaysSoAndTouchesNothing) {
  ASSERT_TRUE(SaveMachineSettings(SettingsFor(PttMethod::None)));
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  Form1->Button1->Click();
  EXPECT_EQ(CurrentStatus("").ptt, "PTT: none");
  Form1->Button1->Click();
  EXPECT_TRUE(Keying(journal).empty());
  EXPECT_TRUE(boxes.empty());
}

struct RefusalCase {
  const char* name;
  PttMethod method;
  const char* box;     // the message at startup ("": the rig's own)
  const char* status;  // while transmitting unkeyed
};

const RefusalCase kRefusalCases[] = {
    {"Serial", PttMethod::Serial,
     "Cannot open COM Port\nCOM1 (/dev/ttyS0): not a serial port (no modem lines)",
     "PTT: not keyed (COM1 not open)"},
    {"Dtr", PttMethod::SerialDtr,
     "Cannot open COM Port\nCOM1 (/dev/ttyS0): not a serial port (no modem lines)",
     "PTT: not keyed (COM1 not open)"},
    {"Cm108", PttMethod::Cm108, "Cannot open CM108 GPIO4 on /dev/hidraw5: Permission denied",
     "PTT: not keyed (CM108 not open)"},
    {"Gpio", PttMethod::Gpio, "Cannot open GPIO line 17 of /dev/gpiochip1: Permission denied",
     "PTT: not keyed (GPIO line not open)"},
    {"Hamlib", PttMethod::Hamlib, "", "PTT: not keyed (rig not open)"},
};

class EachRefusal : public DevicesFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EachRefusal, IsNamedWithItsReasonAndTxOnGoesOutUnkeyedSayingSo) {
  const RefusalCase& c = GetParam();
  lines.failOpen = true;
  lines.openError = "not a serial port (no modem lines)";
  pins.failOpen = true;
  rig.failOpen = true;
  ASSERT_TRUE(SaveMachineSettings(SettingsFor(c.method)));
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  ASSERT_EQ(boxes.size(), 1u);
  if (*c.box) {
    EXPECT_EQ(boxes[0].text, c.box);
  }
  boxes.clear();
  Form1->Button1->Click();
  EXPECT_EQ(Transmitting.load(), 1);  // on the air all the same
  EXPECT_TRUE(output.IsOpen());
  EXPECT_EQ(CurrentStatus("").ptt, c.status);
  Form1->Timer4Timer();
  EXPECT_NE(Form1->StatusText().find(c.status), std::string::npos) << Form1->StatusText();
  Form1->Button1->Click();
  EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(PttMethods, EachRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PttMethodsTest, AStationWithoutAPortSaysSoWhileTransmitting) {
  ASSERT_TRUE(SaveMachineSettings(SettingsFor(PttMethod::SerialDtr)));
  WriteStationFile("Q1ABC NONE");
  RunStartup();
  Form1->Button1->Click();
  EXPECT_EQ(CurrentStatus("").ptt, "PTT: not keyed (no port in Set Up)");
}

TEST_F(PttMethodsTest, APinThatDoesNotSwitchIsReportedAndShown) {
  ASSERT_TRUE(SaveMachineSettings(SettingsFor(PttMethod::Cm108)));
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  pins.failSwitch = true;
  Form1->Button1->Click();
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{"Cannot switch PTT on CM108 GPIO4 on /dev/hidraw5"});
  EXPECT_EQ(CurrentStatus("").ptt, "PTT: CM108 GPIO4 did not switch");
}

TEST_F(PttMethodsTest, DevicesOkMovesTheKeyingFromOnePinToAnotherWithoutOverlap) {
  ASSERT_TRUE(SaveMachineSettings(SettingsFor(PttMethod::Cm108)));
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  journal.clear();
  ASSERT_TRUE(ApplyDeviceSettings(SettingsFor(PttMethod::Gpio)));
  EXPECT_EQ(Keying(journal),
            (std::vector<std::string>{"pins 200 off", "pins close 200",
                                      "pins open gpio /dev/gpiochip1 line 17 -> 201"}));
  // The same choice again, with the line open, changes nothing.
  journal.clear();
  ASSERT_TRUE(ApplyDeviceSettings(SettingsFor(PttMethod::Gpio)));
  EXPECT_TRUE(Keying(journal).empty());
  // Back to the serial port: the pin is let go, COM1 opened for its RTS.
  ASSERT_TRUE(ApplyDeviceSettings(SettingsFor(PttMethod::SerialRts)));
  EXPECT_EQ(Keying(journal), (std::vector<std::string>{"pins 201 off", "pins close 201",
                                                       "serial open /dev/ttyS0 -> 100"}));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
