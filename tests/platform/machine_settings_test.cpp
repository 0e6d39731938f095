// SPDX-License-Identifier: GPL-3.0-or-later
// The machine settings file: where it lives, what a new machine gets, a full round trip, what is
// done with damaged values, and the COM port mapping that follows it.
#include "platform/machine_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/serial.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class MachineSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quintor-machine-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    old_ = config ? config : "";
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    SetComDevicePaths({"", "", "", ""});
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_);
  }
  fs::path File() const { return dir_ / "quintor2" / "quintor2.conf"; }
  std::string FileText() const {
    std::ifstream in(File());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void WriteFile(const std::string& text) {
    fs::create_directories(File().parent_path());
    std::ofstream(File()) << text;
  }

  fs::path dir_;
  std::string old_;
};

TEST_F(MachineSettingsTest, ANewMachineKeysTheSerialLinesOfTheFirstFourPorts) {
  bool readable = false;
  MachineSettings m = LoadMachineSettings(&readable);
  EXPECT_TRUE(readable);
  EXPECT_EQ(m, MachineSettings{});
  EXPECT_EQ(m.input, AudioDeviceChoice{});
  EXPECT_EQ(m.output, AudioDeviceChoice{});
  EXPECT_EQ(m.ptt, PttMethod::Serial);
  EXPECT_EQ(m.comPaths,
            (std::array<std::string, 4>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}));
  EXPECT_EQ(m.txTimeoutMinutes, 0);  // no time-out unless asked for
  EXPECT_EQ(m.rigSpeed, 0);
  EXPECT_EQ(m.rigPort, "");
  // Loading writes nothing.
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(MachineSettingsTest, LivesInTheConfigurationFolderNamedByTheEnvironment) {
  EXPECT_EQ(MachineSettingsPath(), File().string());
  setenv("XDG_CONFIG_HOME", (dir_ / "elsewhere").c_str(), 1);
  EXPECT_EQ(MachineSettingsPath(), (dir_ / "elsewhere" / "quintor2" / "quintor2.conf").string());
  // Without it (or with a relative one, which the rules ignore), ~/.config.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(MachineSettingsPath(), std::string(home) + "/.config/quintor2/quintor2.conf");
}

TEST_F(MachineSettingsTest, EverySettingComesBackAsSaved) {
  MachineSettings m;
  // Names as sound systems give them: commas, colons, brackets, quotes, non-ASCII.
  m.input = {"HDA Intel PCH: ALC3246 Analog (hw:0,0)", "ALSA"};
  m.output = {"USB Audio CODEC, \"Rig\" \xc3\xa9t\xc3\xa9 ; 2", "ALSA"};
  m.ptt = PttMethod::Hamlib;
  m.comPaths = {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/ttyS2",
                "/dev/ttyACM0"};
  m.rigModel = 1035;
  m.rigPort = "127.0.0.1:4532";
  m.rigSpeed = 38400;
  m.txTimeoutMinutes = 10;
  m.log = {"/home/op/Logs, 2026;hell/q.adi", "JO62qm", true, "192.168.1.5:2238"};
  m.dial = {true, 10138000, true};
  m.spots = {true, "127.0.0.1:14739"};
  m.receptionLayout = {"AdnQywADAAAAAAAAAAAAAAAABEsAAAJ/", 4, 2};
  ASSERT_TRUE(SaveMachineSettings(m));
  EXPECT_TRUE(fs::exists(File()));
  EXPECT_EQ(LoadMachineSettings(), m);

  // And again with the other methods, and a second save over the first.
  for (PttMethod method : {PttMethod::None, PttMethod::Serial}) {
    m.ptt = method;
    m.output = {};
    ASSERT_TRUE(SaveMachineSettings(m));
    EXPECT_EQ(LoadMachineSettings(), m);
  }
}

TEST_F(MachineSettingsTest, DevicesAreKeptByNameNeverByPlace) {
  MachineSettings m;
  m.input = {"Radio USB codec", "ALSA"};
  m.output = {"Radio USB codec", "JACK Audio Connection Kit"};
  ASSERT_TRUE(SaveMachineSettings(m));
  const std::string text = FileText();
  EXPECT_NE(text.find("input=Radio USB codec"), std::string::npos) << text;
  EXPECT_NE(text.find("input_api=ALSA"), std::string::npos) << text;
  EXPECT_NE(text.find("output_api=JACK Audio Connection Kit"), std::string::npos) << text;
  EXPECT_EQ(text.find("index"), std::string::npos) << text;
}

TEST_F(MachineSettingsTest, DamagedValuesFallBackOneByOne) {
  WriteFile(
      "[ptt]\nmethod=carrier-pigeon\ncom1=\ncom2=/dev/ttyUSB1\n"
      "[rig]\nmodel=-4\nspeed=fast\nport=/dev/ttyUSB3\n"
      "[transmit]\ntimeout_minutes=100000\n"
      "[audio]\ninput=Some card\n");
  MachineSettings m = LoadMachineSettings();
  EXPECT_EQ(m.ptt, PttMethod::Serial);
  EXPECT_EQ(m.comPaths[0], "/dev/ttyS0");
  EXPECT_EQ(m.comPaths[1], "/dev/ttyUSB1");
  EXPECT_EQ(m.comPaths[2], "/dev/ttyS2");
  EXPECT_EQ(m.rigModel, 1);
  EXPECT_EQ(m.rigSpeed, 0);
  EXPECT_EQ(m.rigPort, "/dev/ttyUSB3");
  EXPECT_EQ(m.txTimeoutMinutes, 0);
  EXPECT_EQ(m.input, (AudioDeviceChoice{"Some card", ""}));
}

TEST_F(MachineSettingsTest, EveryKeyingMethodPinAndLevelComesBackAsSaved) {
  MachineSettings m;
  m.pins = {"/dev/hidraw3", 8, "/dev/gpiochip2", 1023};
  m.txLevelDb = kMinTxLevelDb;
  for (PttMethod method : {PttMethod::Serial, PttMethod::SerialRts, PttMethod::SerialDtr,
                           PttMethod::Cm108, PttMethod::Gpio, PttMethod::Hamlib, PttMethod::None}) {
    m.ptt = method;
    ASSERT_TRUE(SaveMachineSettings(m));
    EXPECT_EQ(LoadMachineSettings(), m) << static_cast<int>(method);
  }
}

TEST_F(MachineSettingsTest, DamagedKeyingAndLevelValuesFallBackToTheDefaults) {
  const MachineSettings defaults;
  struct Case {
    const char* ptt;
    const char* level;
  };
  const Case cases[] = {
      {"method=rts\ncm108_gpio=9\ngpio_line=-1\n", "-31"},
      {"method=SERIAL_RTS\ncm108_gpio=0\ngpio_line=1024\ncm108_device=\ngpio_chip=\n", "1"},
      {"method=\ncm108_gpio=three\ngpio_line=2.5\n", "loud"},
      {"method=gpio2\ngpio_line=99999999999999999999\n", "-6dB"},
  };
  for (const Case& c : cases) {
    WriteFile(std::string("[ptt]\n") + c.ptt + "[transmit]\nlevel_db=" + c.level + "\n");
    const MachineSettings m = LoadMachineSettings();
    EXPECT_EQ(m.ptt, PttMethod::Serial) << c.ptt;
    EXPECT_EQ(m.pins, defaults.pins) << c.ptt;
    EXPECT_EQ(m.txLevelDb, 0) << c.level;
  }
}

// Each line judged alone: what cannot be read is reported and left out, the rest kept.
TEST_F(MachineSettingsTest, UnreadableLinesAreLeftOutOneByOne) {
  struct Case {
    std::string file;
    std::string com1;      // as read
    int timeout;           // as read
    std::string reported;  // the one entry in the report
    bool keyingLost;
  };
  const std::string huge(kMaxSettingLength + 1, 'x');
  const std::vector<Case> cases = {
      {"[ptt]\ncom1=/dev/ttyUSB0\nnonsense\n[transmit]\ntimeout_minutes=5\n", "/dev/ttyUSB0", 5,
       "line 3 \"nonsense\": no key=value", true},
      {"[transmit]\ntimeout_minutes=5\nnonsense\n[ptt]\ncom1=/dev/ttyUSB0\n", "/dev/ttyUSB0", 5,
       "line 3 \"nonsense\": no key=value", false},
      {"[audio]\ninput=" + huge + "\n[ptt]\ncom1=/dev/ttyUSB0\n", "/dev/ttyUSB0", 0,
       "audio/input: longer than 4096 bytes", false},
      {"[ptt]\ncom1=" + huge + "\n", "/dev/ttyS0", 0, "ptt/com1: longer than 4096 bytes", true},
      {"[transmit\ntimeout_minutes=5\n[ptt]\ncom1=/dev/ttyUSB0\n", "/dev/ttyUSB0", 0,
       "line 1 \"[transmit\": a section heading without ]", true},
      {"[rig]\nmodel=many\n[ptt]\ncom1=/dev/ttyUSB0\n", "/dev/ttyUSB0", 0,
       "rig/model=many: not understood", true},
      // A NUL or another control character: Qt alone would read the model as 2.
      {"[rig]\nmodel=2\0junk\n[ptt]\ncom1=/dev/ttyUSB0\n"s, "/dev/ttyUSB0", 0,
       "line 2 \"model=2\\x00junk\": a control character", true},
      {"[ptt]\ncom1=/dev/ttyUSB0\x1b[0m\n[transmit]\ntimeout_minutes=5\n", "/dev/ttyS0", 5,
       "line 2 \"com1=/dev/ttyUSB0\\x1b[0m\": a control character", true},
      {"[transmit]\ntimeout_minutes=5\r7\n[ptt]\ncom1=/dev/ttyUSB0\n", "/dev/ttyUSB0", 0,
       "line 2 \"timeout_minutes=5\\x0d7\": a control character", false},
      {"[audio]\ninput=Card\x7f\n[ptt]\ncom1=/dev/ttyUSB0\n", "/dev/ttyUSB0", 0,
       "line 2 \"input=Card\\x7f\": a control character", false},
      // Keying values of no form they take, commas and semicolons read as written among them.
      {"[ptt]\ncom1=ttyUSB0\n", "/dev/ttyS0", 0, "ptt/com1=ttyUSB0: not understood", true},
      {"[rig]\nspeed=9600,8\n[ptt]\ncom1=/dev/ttyUSB0\n", "/dev/ttyUSB0", 0,
       "rig/speed=9600,8: not understood", true},
      {"[rig]\nport=127.0.0.1:4532; rigctld\n[ptt]\ncom1=/dev/ttyUSB0\n", "/dev/ttyUSB0", 0,
       "rig/port=127.0.0.1:4532; rigctld: not understood", true},
      {"[ptt]\ncom1=/dev/ttyUSB0\nmethod=hamlib ; the rig\n", "/dev/ttyUSB0", 0,
       "ptt/method=hamlib ; the rig: not understood", true},
  };
  for (const Case& c : cases) {
    WriteFile(c.file);
    SettingsReport report;
    bool readable = false;
    MachineSettings m = LoadMachineSettings(&readable, &report);
    const std::string what = c.file.substr(0, 60);
    EXPECT_TRUE(readable) << what;
    EXPECT_EQ(m.comPaths[0], c.com1) << what;
    EXPECT_EQ(m.txTimeoutMinutes, c.timeout) << what;
    ASSERT_FALSE(report.dropped.empty()) << what;
    EXPECT_EQ(report.dropped[0], c.reported) << what;
    EXPECT_EQ(report.keyingLost, c.keyingLost) << what;
    // A save over it keeps what was read and makes a file that reads cleanly.
    m.txTimeoutMinutes = 7;
    ASSERT_TRUE(SaveMachineSettings(m)) << what;
    EXPECT_EQ(LoadMachineSettings(nullptr, &report), m) << what;
    EXPECT_TRUE(report.dropped.empty()) << what;
    EXPECT_LT(FileText().size(), 4096u) << what;
  }
}

// Names and folders as the operator typed them, commas and semicolons and all: QSettings would
// make a list of the one or cut at the other, and the device would silently be the default.
TEST_F(MachineSettingsTest, HandWrittenValuesAreReadAsWritten) {
  struct Case {
    std::string file;
    std::string expected;
    std::string (*read)(const MachineSettings&);
  };
  const auto input = [](const MachineSettings& m) { return m.input.name; };
  const auto output = [](const MachineSettings& m) { return m.output.name; };
  const auto folder = [](const MachineSettings& m) { return m.archive.folder; };
  const auto com1 = [](const MachineSettings& m) { return m.comPaths[0]; };
  const auto port = [](const MachineSettings& m) { return m.rigPort; };
  const std::vector<Case> cases = {
      {"[audio]\ninput=USB Audio CODEC: - (hw:1,0)\n", "USB Audio CODEC: - (hw:1,0)", input},
      {"[audio]\noutput = Card; second, third \n", "Card; second, third", output},
      {"[archive]\nfolder=/home/op/Hell, received;2026\n", "/home/op/Hell, received;2026", folder},
      {"[ptt]\ncom1=/dev/serial/by-id/usb-FTDI,port;0\n", "/dev/serial/by-id/usb-FTDI,port;0",
       com1},
      {"[rig]\nport=/dev/serial/by-path/pci-0000:00:14.0-usb-0:2,1\n",
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2,1", port},
      // What the program wrote itself: quoted, and read by QSettings.
      {"[audio]\ninput=\"Quoted, \\\"as\\\" written; here\"\n", "Quoted, \"as\" written; here",
       input},
  };
  for (const Case& c : cases) {
    WriteFile(c.file);
    SettingsReport report;
    MachineSettings m = LoadMachineSettings(nullptr, &report);
    EXPECT_EQ(c.read(m), c.expected) << c.file;
    EXPECT_TRUE(report.dropped.empty()) << c.file << report.dropped[0];
    // And a save writes it so that it comes back the same.
    ASSERT_TRUE(SaveMachineSettings(m)) << c.file;
    EXPECT_EQ(LoadMachineSettings(nullptr, &report), m) << FileText();
    EXPECT_TRUE(report.dropped.empty()) << FileText();
  }
}

TEST_F(MachineSettingsTest, AFolderThatCannotBeMadeIsRefused) {
  // A file where the program's folder belongs: refused for every user, root included.
  std::ofstream(dir_ / "quintor2") << "in the way";
  EXPECT_FALSE(SaveMachineSettings(MachineSettings{}));
}

TEST_F(MachineSettingsTest, AnUnwritableFolderIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(SaveMachineSettings(MachineSettings{}));
}

TEST_F(MachineSettingsTest, AFileThatCannotBeReadGivesTheDefaultsAndSaysSo) {
  // A folder in the file's place cannot be read by anyone.
  fs::create_directories(File());
  bool readable = true;
  EXPECT_EQ(LoadMachineSettings(&readable), MachineSettings{});
  EXPECT_FALSE(readable);
}

TEST_F(MachineSettingsTest, AnUnreadableFileGivesTheDefaultsAndSaysSo) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads anything";
  MachineSettings m;
  m.ptt = PttMethod::None;
  ASSERT_TRUE(SaveMachineSettings(m));
  fs::permissions(File(), fs::perms::none);
  bool readable = true;
  EXPECT_EQ(LoadMachineSettings(&readable), MachineSettings{});
  EXPECT_FALSE(readable);
  fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(MachineSettingsTest, ComPortsFollowTheMapping) {
  EXPECT_EQ(SerialDevicePath("COM1"), "/dev/ttyS0");
  SetComDevicePaths({"/dev/ttyUSB0", "", "/dev/ttyACM1", "/dev/ttyS3"});
  EXPECT_EQ(SerialDevicePath("COM1"), "/dev/ttyUSB0");
  EXPECT_EQ(SerialDevicePath("COM2"), "/dev/ttyS1");  // an empty entry keeps the port's own
  EXPECT_EQ(SerialDevicePath("COM3"), "/dev/ttyACM1");
  EXPECT_EQ(SerialDevicePath("COM4"), "/dev/ttyS3");
  // Only the four names are mapped, letter case included.
  for (const char* other : {"", "NONE", "com1", "COM5", "/dev/ttyUSB0"}) {
    EXPECT_EQ(SerialDevicePath(other), "") << other;
  }
}

}  // namespace
