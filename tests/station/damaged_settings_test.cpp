// SPDX-License-Identifier: GPL-3.0-or-later
// A damaged machine settings file: what can be read is kept, what was left out is said once at
// startup, and when it could have said how to key the transmitter nothing is keyed until the
// operator has confirmed the Devices dialog.
#include <string>
#include <vector>

#include "tests/support/devices_fixture.h"

namespace {

using namespace std::string_literals;

struct Damage {
  const char* name;
  std::string file;           // the settings file as found
  std::string station;        // the station file
  std::string expectCom1;     // COM1's device as read
  PttMethod expectMethod;     // the keying as read
  std::string expectLeftOut;  // a word of the message
  bool held;                  // keying waits for Devices OK
};

std::string Long(size_t n) {
  return std::string(n, 'x');
}

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> table = {
      // One line without "=" among good ones: the others stay, the port mapping with them.
      {"SyntaxErrorInOneLine",
       "[audio]\ninput=Radio codec\nthis line is broken\n[ptt]\nmethod=serial\n"
       "com1=/dev/ttyUSB0\n[transmit]\ntimeout_minutes=5\n",
       "Q1ABC COM1", "/dev/ttyUSB0", PttMethod::Serial, "line 3", false},
      // A value of 10 MB is left out, nothing else.
      {"OversizeValue",
       "[audio]\noutput=" + Long(10 << 20) + "\ninput=Radio codec\n[ptt]\ncom1=/dev/ttyUSB0\n",
       "Q1ABC COM1", "/dev/ttyUSB0", PttMethod::Serial, "audio/output: longer than 4096 bytes",
       false},
      // The mapping line itself broken: COM1 would fall back to /dev/ttyS0.
      {"LostMapping", "[ptt]\nmethod=serial\ncom1 /dev/ttyUSB0\n", "Q1ABC COM1", "/dev/ttyS0",
       PttMethod::Serial, "line 3", true},
      // A broken heading: what follows it cannot be placed, the keying method among it.
      {"BrokenHeading", "[audio]\ninput=Radio codec\n[ptt\nmethod=hamlib\ncom1=/dev/ttyUSB0\n",
       "Q1ABC COM1", "/dev/ttyS0", PttMethod::Serial, "section heading without ]", true},
      // An oversize mapping is a lost one too.
      {"OversizeMapping", "[ptt]\ncom1=/dev/" + Long(5000) + "\n", "Q1ABC COM1", "/dev/ttyS0",
       PttMethod::Serial, "ptt/com1: longer than 4096 bytes", true},
      // A method not understood may have meant a rig.
      {"UnknownMethod", "[ptt]\nmethod=hamlb\n", "Q1ABC COM1", "/dev/ttyS0", PttMethod::Serial,
       "ptt/method=hamlb: not understood", true},
      // A NUL or a control character in a keying line: the line goes, reported, and keying waits.
      {"NulInMapping", "[ptt]\nmethod=serial\ncom1=/dev/ttyUSB0\0junk\n"s, "Q1ABC COM1",
       "/dev/ttyS0", PttMethod::Serial,
       "line 3 \"com1=/dev/ttyUSB0\\x00junk\": a control character", true},
      {"ControlCharacterInMethod", "[ptt]\nmethod=serial\x01\ncom1=/dev/ttyUSB0\n", "Q1ABC COM1",
       "/dev/ttyUSB0", PttMethod::Serial, "line 2 \"method=serial\\x01\": a control character",
       true},
      // A mapping that is no device path, and one cut short by a semicolon.
      {"MappingNotAPath", "[ptt]\ncom1=ttyUSB0\n", "Q1ABC COM1", "/dev/ttyS0", PttMethod::Serial,
       "ptt/com1=ttyUSB0: not understood", true},
      {"MethodWithASemicolon", "[ptt]\nmethod=serial; dtr\ncom1=/dev/ttyUSB0\n", "Q1ABC COM1",
       "/dev/ttyUSB0", PttMethod::Serial, "ptt/method=serial; dtr: not understood", true},
      // A sound device named with a comma is read as written; only the broken line is reported.
      {"CommaInDeviceName",
       "[audio]\ninput=USB Audio CODEC: - (hw:1,0)\nbroken\n[ptt]\ncom1=/dev/ttyUSB0\n",
       "Q1ABC COM1", "/dev/ttyUSB0", PttMethod::Serial, "line 3", false},
  };
  return table;
}

class DamagedSettingsTest : public DevicesFixture, public ::testing::WithParamInterface<Damage> {
 protected:
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(ConfigFile().parent_path());
    std::ofstream(ConfigFile(), std::ios::binary) << text;
  }
};

TEST_P(DamagedSettingsTest, KeepsWhatCanBeReadSaysWhatWasLeftOutAndHoldsTheKeying) {
  const Damage& d = GetParam();
  WriteSettings(d.file);
  WriteStationFile(d.station);
  RunStartup();
  const MachineSettings& m = CurrentDeviceSettings();
  EXPECT_EQ(m.comPaths[0], d.expectCom1);
  EXPECT_EQ(m.ptt, d.expectMethod);
  // One message, naming the file and what was left out.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(ConfigFile().string()), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find(d.expectLeftOut), std::string::npos) << boxes[0].text;
  EXPECT_LT(boxes[0].text.size(), 2000u);
  const bool saysHeld =
      boxes[0].text.find("until you check the settings in Devices and press OK") !=
      std::string::npos;
  EXPECT_EQ(saysHeld, d.held);
  if (d.held) {
    EXPECT_TRUE(lines.openedPaths.empty());
    EXPECT_EQ(PttOpen, 0);
    // Neither Tx ON nor Set Up's OK opens the port meanwhile.
    Form1->Button1->Click();
    Form1->Button1->Click();
    OpenComPort();
    EXPECT_TRUE(lines.openedPaths.empty());
    EXPECT_TRUE(lines.changes.empty());
    // The operator looks at the dialog and confirms it: now the port opens.
    SetDevicesDialogDriver([](DevicesDialog&) { return true; });
    Form1->Devices1->Click();
    EXPECT_EQ(lines.openedPaths, std::vector<std::string>{d.expectCom1});
    EXPECT_EQ(PttOpen, 1);
  } else {
    EXPECT_EQ(lines.openedPaths, std::vector<std::string>{d.expectCom1});
  }
  // What was kept is kept on the next read as well; the OK wrote a file that reads cleanly.
  if (d.held) {
    SettingsReport report;
    LoadMachineSettings(nullptr, &report);
    EXPECT_TRUE(report.dropped.empty()) << report.dropped[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedSettingsTest, ::testing::ValuesIn(Damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           return std::string(info.param.name);
                         });

// A pin and a rig are held the same way as a port.
class HeldKeyingTest : public DevicesFixture {
 protected:
  void Check(const std::string& file, const std::vector<std::string>& opened) {
    std::filesystem::create_directories(ConfigFile().parent_path());
    std::ofstream(ConfigFile(), std::ios::binary) << file;
    WriteStationFile("Q1ABC NONE");
    RunStartup();
    ASSERT_EQ(boxes.size(), 1u);
    Form1->Button1->Click();
    Form1->Button1->Click();
    EXPECT_TRUE(pins.events.empty());
    EXPECT_TRUE(rig.events.empty());
    SetDevicesDialogDriver([](DevicesDialog&) { return true; });
    Form1->Devices1->Click();
    EXPECT_EQ(pins.events.empty() ? rig.events : pins.events, opened);
  }
};

TEST_F(HeldKeyingTest, ACm108Pin) {
  Check("[ptt]\nmethod=cm108\ncm108_device=/dev/hidraw5\ncm108_gpio=4\ngarbage\n",
        {"pins open cm108 /dev/hidraw5 gpio 4 -> 200"});
}

// Qt alone reads "2\0junk" as model 2 and the rig would open; the model goes, and is reported.
TEST_F(HeldKeyingTest, ARigModelWithANul) {
  Check("[ptt]\nmethod=hamlib\n[rig]\nmodel=2\0junk\nport=127.0.0.1:4532\n"s,
        {"open 1 127.0.0.1:4532 0", "ptt off"});
  EXPECT_NE(boxes[0].text.find("\\x00junk\": a control character"), std::string::npos)
      << boxes[0].text;
}

TEST_F(HeldKeyingTest, ARigModelWithAComma) {
  Check("[ptt]\nmethod=hamlib\n[rig]\nmodel=2,3\nport=127.0.0.1:4532\n",
        {"open 1 127.0.0.1:4532 0", "ptt off"});
  EXPECT_NE(boxes[0].text.find("rig/model=2,3: not understood"), std::string::npos)
      << boxes[0].text;
}

TEST_F(HeldKeyingTest, ARig) {
  Check("[ptt]\nmethod=hamlib\n[rig]\nmodel=2\nport=127.0.0.1:4532\nspeed=fast\n",
        {"open 2 127.0.0.1:4532 0", "ptt off"});
}

using SoundSettingsTest = DevicesFixture;

TEST_F(SoundSettingsTest, SaysNothingAndKeysAtOnce) {
  MachineSettings m;
  m.comPaths[0] = "/dev/ttyUSB0";
  ASSERT_TRUE(SaveMachineSettings(m));
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(lines.openedPaths, std::vector<std::string>{"/dev/ttyUSB0"});
}

}  // namespace
