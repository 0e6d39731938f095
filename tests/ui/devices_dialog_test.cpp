// SPDX-License-Identifier: GPL-3.0-or-later
// The Devices dialog: its place in the menu and its greying while transmitting, what it offers,
// that it keeps devices by name, and that OK saves and takes the settings into use while Cancel
// changes nothing.
#include "ui/devices_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "tests/support/devices_fixture.h"

namespace {

using DevicesDialogTest = DevicesFixture;

// The list is built to be ambiguous: two entries share the name "USB Audio CODEC: - (hw:1,0)" and
// differ in their host API, so a match by name alone could pick the wrong one. "HDMI 0" has no
// input and "Webcam mic" no output. The JACK entry must stay last, because the JACK test drops it
// with pop_back().
std::vector<AudioDeviceInfo> Devices() {
  return {
      {"HDA Intel PCH: ALC3246 Analog (hw:0,0)", "ALSA", true, true, 48000},
      {"USB Audio CODEC: - (hw:1,0)", "ALSA", true, true, 48000},
      {"HDMI 0", "ALSA", false, true, 48000},
      {"Webcam mic", "ALSA", true, false, 16000},
      {"USB Audio CODEC: - (hw:1,0)", "JACK Audio Connection Kit", true, true, 48000},
  };
}

// The dialog labels these as name and number, so {1035, "Yaesu FT-991"} is looked up below as
// "Yaesu FT-991 (1035)". Changing a name or number here means changing those strings too.
std::vector<RigModel> Models() {
  return {{1, "Hamlib Dummy"}, {2, "Hamlib NET rigctl"}, {1035, "Yaesu FT-991"}};
}

// Collects the texts in the order shown, so one comparison covers both wording and order.
std::vector<std::string> Items(const QComboBox* box) {
  std::vector<std::string> out;
  for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
  return out;
}

// Picks an entry by its exact label. The assertion stops a label that is not there from becoming
// setCurrentIndex(-1), which would clear the selection. It returns from this helper alone: the
// calling test goes on with the old selection, so the first failure reported is the one to read.
void Choose(QComboBox* box, const std::string& text) {
  int i = box->findText(QString::fromStdString(text));
  ASSERT_GE(i, 0) << text;
  box->setCurrentIndex(i);
}

// The whole menu bar is compared, so adding, renaming or moving a menu fails here until this list
// follows.
TEST_F(DevicesDialogTest, SitsBetweenSetUpAndHelp) {
  EXPECT_EQ(Form1->MainMenu1->Captions(),
            (std::vector<std::string>{"&File", "&Set Up", "&Devices", "S&chedule", "&Reception",
                                      "&Log QSO", "&Help", "&About"}));
  EXPECT_TRUE(Form1->Devices1->Enabled());
}

TEST_F(DevicesDialogTest, GreyedWhileTransmittingLikeSetUp) {
  int opened = 0;
  // The driver stands in for the operator: it is handed the dialog and its return value is the
  // button pressed, true for OK and false for Cancel. Counting its calls shows whether a click on
  // the menu entry opened the dialog at all.
  SetDevicesDialogDriver([&](DevicesDialog&) {
    ++opened;
    return false;
  });
  // The first click starts transmitting and the second, below, ends it. A click on the greyed
  // entry in between must leave the count at 0; the same click afterwards brings it to 1.
  Form1->Button1->Click();
  EXPECT_FALSE(Form1->Devices1->Enabled());
  EXPECT_FALSE(Form1->SetUp1->Enabled());
  Form1->Devices1->Click();
  EXPECT_EQ(opened, 0);
  Form1->Button1->Click();
  EXPECT_TRUE(Form1->Devices1->Enabled());
  Form1->Devices1->Click();
  EXPECT_EQ(opened, 1);
}

// From the five devices the input list drops "HDMI 0", which cannot record, and the JACK entry;
// the output list drops "Webcam mic", which cannot play. That leaves three and four entries after
// the default.
TEST_F(DevicesDialogTest, OffersEachDirectionsDevicesWithTheSystemDefaultFirst) {
  DevicesDialog dialog(MachineSettings{}, Devices(), Models());
  EXPECT_EQ(
      Items(dialog.InputBox()),
      (std::vector<std::string>{"System default", "HDA Intel PCH: ALC3246 Analog (hw:0,0) (ALSA)",
                                "USB Audio CODEC: - (hw:1,0) (ALSA)", "Webcam mic (ALSA)"}));
  EXPECT_EQ(
      Items(dialog.OutputBox()),
      (std::vector<std::string>{"System default", "HDA Intel PCH: ALC3246 Analog (hw:0,0) (ALSA)",
                                "USB Audio CODEC: - (hw:1,0) (ALSA)", "HDMI 0 (ALSA)",
                                "USB Audio CODEC: - (hw:1,0) (JACK Audio Connection Kit)"}));
  EXPECT_EQ(dialog.InputBox()->currentIndex(), 0);
  EXPECT_EQ(dialog.OutputBox()->currentIndex(), 0);
  EXPECT_EQ(Items(dialog.MethodBox()),
            (std::vector<std::string>{"Serial port DTR and RTS", "Serial port RTS only",
                                      "Serial port DTR only", "CM108/CM119 sound card GPIO",
                                      "Linux GPIO line", "Hamlib CAT command", "None"}));
  EXPECT_EQ(Items(dialog.RigModelBox()),
            (std::vector<std::string>{"Hamlib Dummy (1)", "Hamlib NET rigctl (2)",
                                      "Yaesu FT-991 (1035)"}));
  EXPECT_EQ(dialog.RigSpeedBox()->currentText().toStdString(), "Rig default");
  EXPECT_EQ(dialog.TimeoutBox()->text().toStdString(), "Off");
  // Box i holds the path for COM(i+1): box 0 is COM1 and starts as /dev/ttyS0, box 3 is COM4 and
  // starts as /dev/ttyS3.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dialog.ComPathBox(i)->currentText().toStdString(), "/dev/ttyS" + std::to_string(i));
  }
  // Nothing changed: the settings come back as they went in.
  EXPECT_EQ(dialog.Result(), MachineSettings{});
}

TEST_F(DevicesDialogTest, EachKeyingMethodShowsItsOwnControlsAndComesBackWithPinsAndLevel) {
  // The flags say which group of controls the method should open; the three serial methods share
  // one group, and None opens none.
  struct Case {
    PttMethod method;
    bool serial, cm108, gpio, rig;
  };
  const Case cases[] = {
      {PttMethod::Serial, true, false, false, false},
      {PttMethod::SerialRts, true, false, false, false},
      {PttMethod::SerialDtr, true, false, false, false},
      {PttMethod::Cm108, false, true, false, false},
      {PttMethod::Gpio, false, false, true, false},
      {PttMethod::Hamlib, false, false, false, true},
      {PttMethod::None, false, false, false, false},
  };
  MachineSettings m;
  // In order: the CM108 device and its GPIO number, then the GPIO chip and its line. The chip
  // differs from the usual /dev/gpiochip0, so a dialog that dropped it and fell back to the
  // default would be caught.
  m.pins = {"/dev/hidraw2", 4, "/dev/gpiochip1", 27};
  m.txLevelDb = -9;
  for (const Case& c : cases) {
    m.ptt = c.method;
    DevicesDialog dialog(m, Devices(), Models());
    // The method's number is printed with each check because the seven cases share these lines,
    // and a failure would not otherwise say which one it was.
    EXPECT_EQ(dialog.SerialGroup()->isEnabled(), c.serial) << static_cast<int>(c.method);
    EXPECT_EQ(dialog.Cm108Group()->isEnabled(), c.cm108) << static_cast<int>(c.method);
    EXPECT_EQ(dialog.GpioGroup()->isEnabled(), c.gpio) << static_cast<int>(c.method);
    EXPECT_EQ(dialog.RigGroup()->isEnabled(), c.rig) << static_cast<int>(c.method);
    // Only the method's own settings are shown.
    EXPECT_EQ(!dialog.SerialGroup()->isHidden(), c.serial) << static_cast<int>(c.method);
    // The dialog is not shown in this test, so isVisible() would be false for each group whatever
    // the method. isHidden() tells whether the group itself was hidden, which is what the method
    // decides.
    EXPECT_EQ(!dialog.Cm108Group()->isHidden(), c.cm108) << static_cast<int>(c.method);
    EXPECT_EQ(!dialog.GpioGroup()->isHidden(), c.gpio) << static_cast<int>(c.method);
    EXPECT_EQ(!dialog.RigGroup()->isHidden(), c.rig) << static_cast<int>(c.method);
    // The whole of m must come back, including the pins and level of methods whose controls are
    // hidden, so switching method does not cost the operator the settings of another.
    EXPECT_EQ(dialog.Result(), m);
  }
  // Worked as the operator would: the CM108 on GPIO 3, the level back to full.
  DevicesDialog dialog(m, Devices(), Models());
  // m still carries the loop's last method, None, so this dialog starts with no group open and the
  // choice of CM108 has to come from the box.
  dialog.MethodBox()->setCurrentIndex(dialog.MethodBox()->findText("CM108/CM119 sound card GPIO"));
  dialog.Cm108DeviceBox()->setCurrentText(" /dev/hidraw7 ");
  dialog.Cm108GpioBox()->setValue(3);
  dialog.GpioChipBox()->setCurrentText("");  // cleared: back to the usual chip
  dialog.LevelBox()->setValue(0);
  const MachineSettings r = dialog.Result();
  EXPECT_EQ(r.ptt, PttMethod::Cm108);
  EXPECT_EQ(r.pins, (PttPinChoice{"/dev/hidraw7", 3, "/dev/gpiochip0", 27}));
  EXPECT_EQ(r.txLevelDb, 0);
  EXPECT_EQ(dialog.LevelBox()->minimum(), kMinTxLevelDb);
  EXPECT_EQ(dialog.LevelBox()->maximum(), 0);
}

// JACK records through PortAudio's reading, which overruns its buffer: JACK devices are offered
// for output only, and the dialog says which it left out and why.
TEST_F(DevicesDialogTest, JackDevicesAreOfferedForOutputOnlyWithTheReasonShown) {
  DevicesDialog dialog(MachineSettings{}, Devices(), Models());
  // findText() gives -1 when no entry matches, so this says the device is absent from the input
  // list, while the next check finds the same label among the outputs.
  EXPECT_EQ(dialog.InputBox()->findText(
                QStringLiteral("USB Audio CODEC: - (hw:1,0) (JACK Audio Connection Kit)")),
            -1);
  EXPECT_GE(dialog.OutputBox()->findText(
                QStringLiteral("USB Audio CODEC: - (hw:1,0) (JACK Audio Connection Kit)")),
            0);
  EXPECT_FALSE(dialog.InputNote()->isHidden());
  const std::string note = dialog.InputNote()->text().toStdString();
  // rfind(text, 0) can match at position 0 alone, so this is a "starts with" test. The fixed part
  // names the device left out; the wording of the reason after it may change without breaking the
  // test.
  EXPECT_EQ(note.rfind("Not offered for input: USB Audio CODEC: - (hw:1,0) (JACK Audio "
                       "Connection Kit).\nJACK is not offered for input: ",
                       0),
            0u)
      << note;

  // Without a JACK device, no note.
  std::vector<AudioDeviceInfo> alsa = Devices();
  alsa.pop_back();
  DevicesDialog plain(MachineSettings{}, alsa, Models());
  EXPECT_TRUE(plain.InputNote()->isHidden());

  // A JACK input stored before stays selected, marked, so saving other changes keeps it.
  MachineSettings m;
  // The host API is set to JACK here, so the stored choice is one the input list does not offer,
  // though the device itself is present. The label therefore ends in "not offered", not in "not
  // present" as for an unplugged device.
  m.input = {"USB Audio CODEC: - (hw:1,0)", kJackHostApi};
  DevicesDialog stored(m, Devices(), Models());
  EXPECT_EQ(stored.InputBox()->currentText().toStdString(),
            "USB Audio CODEC: - (hw:1,0) (JACK Audio Connection Kit) - not offered");
  EXPECT_EQ(stored.Result().input, m.input);
}

// Input and output are stored with the same name and different host APIs. Reversing the list moves
// the ALSA entry from position 1 to 3 and the JACK one from 4 to 0, so a dialog that went by
// position, or by name without the host API, would select the wrong device.
TEST_F(DevicesDialogTest, FindsTheStoredDeviceByNameWhereverItNowStands) {
  MachineSettings m;
  m.input = {"USB Audio CODEC: - (hw:1,0)", "ALSA"};
  m.output = {"USB Audio CODEC: - (hw:1,0)", "JACK Audio Connection Kit"};
  std::vector<AudioDeviceInfo> shuffled = Devices();
  std::reverse(shuffled.begin(), shuffled.end());
  DevicesDialog dialog(m, shuffled, Models());
  EXPECT_EQ(dialog.InputBox()->currentText().toStdString(), "USB Audio CODEC: - (hw:1,0) (ALSA)");
  EXPECT_EQ(dialog.OutputBox()->currentText().toStdString(),
            "USB Audio CODEC: - (hw:1,0) (JACK Audio Connection Kit)");
  EXPECT_EQ(dialog.Result(), m);
}

// The sound server's sinks and sources are shown by its description and kept by its name.
TEST_F(DevicesDialogTest, SoundServerDevicesAreShownByDescriptionAndKeptByName) {
  // The sixth field is the description. With one, the label reads "description (API: name)";
  // without one, as in Devices(), it is "name (API)".
  std::vector<AudioDeviceInfo> devices = {
      {"quintor_null", "PulseAudio", false, true, 44100, "Null Output"},
      {"quintor_null.monitor", "PulseAudio", true, false, 44100, "Monitor of Null Output"},
  };
  // The others are appended, so the sound server's pair stays in front: each is item 1 of its own
  // list, right after "System default". The erase further down also relies on the pair being the
  // first two.
  for (const AudioDeviceInfo& d : Devices()) devices.push_back(d);
  DevicesDialog dialog(MachineSettings{}, devices, Models());
  EXPECT_EQ(Items(dialog.InputBox())[1],
            "Monitor of Null Output (PulseAudio: quintor_null.monitor)");
  EXPECT_EQ(Items(dialog.OutputBox())[1], "Null Output (PulseAudio: quintor_null)");
  Choose(dialog.InputBox(), "Monitor of Null Output (PulseAudio: quintor_null.monitor)");
  Choose(dialog.OutputBox(), "Null Output (PulseAudio: quintor_null)");
  const MachineSettings chosen = dialog.Result();
  EXPECT_EQ(chosen.input, (AudioDeviceChoice{"quintor_null.monitor", "PulseAudio"}));
  EXPECT_EQ(chosen.output, (AudioDeviceChoice{"quintor_null", "PulseAudio"}));

  // Opened again with the sink's module unloaded: kept, by name, until it is back.
  devices.erase(devices.begin(), devices.begin() + 2);
  // The stored choice holds a name and a host API but no description, so with the sink gone the
  // label can show no more than "quintor_null (PulseAudio)".
  DevicesDialog later(chosen, devices, Models());
  EXPECT_EQ(later.OutputBox()->currentText().toStdString(),
            "quintor_null (PulseAudio) - not present");
  EXPECT_EQ(later.Result().output, chosen.output);
}

// The card was stored as hw:3,0 and stands at hw:1,0 today. The rest of the name and the host API
// agree, and that must be enough to select it instead of listing the old name as not present.
TEST_F(DevicesDialogTest, FindsACardThatHasBeenRenumbered) {
  MachineSettings m;
  m.input = {"USB Audio CODEC: - (hw:3,0)", "ALSA"};
  DevicesDialog dialog(m, Devices(), Models());
  EXPECT_EQ(dialog.InputBox()->currentText().toStdString(), "USB Audio CODEC: - (hw:1,0) (ALSA)");
  // Saved again, it is saved by the name it has today.
  EXPECT_EQ(dialog.Result().input, (AudioDeviceChoice{"USB Audio CODEC: - (hw:1,0)", "ALSA"}));
}

// A stored device that matches nothing in the list gets an entry of its own and stays selected, so
// pressing OK for some other change does not reset it to the default.
TEST_F(DevicesDialogTest, KeepsADeviceThatIsNotPluggedInToday) {
  MachineSettings m;
  m.output = {"Radio USB codec", "ALSA"};
  DevicesDialog dialog(m, Devices(), Models());
  EXPECT_EQ(dialog.OutputBox()->currentText().toStdString(),
            "Radio USB codec (ALSA) - not present");
  EXPECT_EQ(dialog.Result().output, m.output);
  // The operator can still go back to the default.
  dialog.OutputBox()->setCurrentIndex(0);
  // Entry 0, "System default", is stored as an empty choice, not as the name of whichever device
  // is the default today.
  EXPECT_EQ(dialog.Result().output, AudioDeviceChoice{});
}

TEST_F(DevicesDialogTest, EverySettingRoundTripsThroughTheControls) {
  MachineSettings m;
  m.input = {"Webcam mic", "ALSA"};
  m.output = {"HDMI 0", "ALSA"};
  m.ptt = PttMethod::Hamlib;
  m.comPaths = {"/dev/ttyUSB0", "/dev/ttyS1", "/dev/serial/by-id/usb-x", "/dev/ttyACM0"};
  m.rigModel = 1035;
  m.rigPort = "/dev/ttyUSB1";
  m.rigSpeed = 38400;
  m.txTimeoutMinutes = 15;
  DevicesDialog dialog(m, Devices(), Models());
  EXPECT_EQ(dialog.Result(), m);
  EXPECT_EQ(dialog.RigModelBox()->currentText().toStdString(), "Yaesu FT-991 (1035)");
  EXPECT_EQ(dialog.TimeoutBox()->text().toStdString(), "15 min");
  // Values no list offers are kept too.
  m.rigModel = 424242;
  m.rigSpeed = 4321;
  // Model 424242 is not in Models(). If the dialog fell back to a listed entry for such a value,
  // opening it and pressing OK would quietly change the rig.
  DevicesDialog odd(m, Devices(), Models());
  EXPECT_EQ(odd.Result(), m);
}

// Here the method changes inside one open dialog, so the groups must follow the box as it is
// worked, not just the settings the dialog was built with.
TEST_F(DevicesDialogTest, OnlyTheChosenMethodsFieldsAreOpen) {
  DevicesDialog dialog(MachineSettings{}, Devices(), Models());
  EXPECT_TRUE(dialog.SerialGroup()->isEnabled());
  EXPECT_FALSE(dialog.RigGroup()->isEnabled());
  Choose(dialog.MethodBox(), "Hamlib CAT command");
  EXPECT_FALSE(dialog.SerialGroup()->isEnabled());
  EXPECT_TRUE(dialog.RigGroup()->isEnabled());
  Choose(dialog.MethodBox(), "None");
  EXPECT_FALSE(dialog.SerialGroup()->isEnabled());
  EXPECT_FALSE(dialog.RigGroup()->isEnabled());
  EXPECT_EQ(dialog.Result().ptt, PttMethod::None);
}

TEST_F(DevicesDialogTest, ClearedOrPaddedEntriesAreTidied) {
  DevicesDialog dialog(MachineSettings{}, Devices(), Models());
  dialog.ComPathBox(0)->setCurrentText("  /dev/ttyUSB0 ");
  // Box 2 is COM3, so the cleared path comes back as /dev/ttyS2: each port has its own default,
  // not a common one. The rig port beside it is trimmed of the tab as well as the space.
  dialog.ComPathBox(2)->setCurrentText("");
  dialog.RigPortBox()->setCurrentText(" 127.0.0.1:4532\t");
  MachineSettings m = dialog.Result();
  EXPECT_EQ(m.comPaths[0], "/dev/ttyUSB0");
  EXPECT_EQ(m.comPaths[2], "/dev/ttyS2");
  EXPECT_EQ(m.rigPort, "127.0.0.1:4532");
}

TEST_F(DevicesDialogTest, OkSavesAndTakesTheSettingsIntoUse) {
  // The station file names COM1, which the default settings map to /dev/ttyS0. The assertion after
  // startup fixes that starting point, without which the later change of path would prove nothing.
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  ASSERT_EQ(lines.openedPaths, std::vector<std::string>{"/dev/ttyS0"});
  // Kept before the dialog runs, because PttHandle stands for the newly opened port afterwards and
  // the old one could no longer be asked about.
  const int oldHandle = PttHandle;
  SetDevicesDialogDriver([&](DevicesDialog& d) {
    EXPECT_EQ(d.parentWidget(), static_cast<QWidget*>(Form1->Window()));
    d.ComPathBox(0)->setCurrentText("/dev/ttyUSB0");
    d.TimeoutBox()->setValue(7);
    return true;
  });
  Form1->Devices1->Click();
  // Built from the defaults plus the two edits, so the comparisons also fail if OK changes a
  // setting the operator did not touch.
  MachineSettings expected;
  expected.comPaths[0] = "/dev/ttyUSB0";
  expected.txTimeoutMinutes = 7;
  // The same settings are checked at three places: in the file, in the program's current settings,
  // and in what they do, the timeout and the path of COM1. Saving without applying, or the
  // reverse, fails one of them.
  EXPECT_EQ(LoadMachineSettings(), expected);
  EXPECT_EQ(CurrentDeviceSettings(), expected);
  EXPECT_EQ(TransmitTimeout(), 7);
  EXPECT_EQ(SerialDevicePath("COM1"), "/dev/ttyUSB0");
  // COM1 now means another device: the old one let go, the new one opened unkeyed.
  EXPECT_FALSE(lines.IsOpen(oldHandle));
  EXPECT_EQ(lines.openedPaths, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}));
  EXPECT_EQ(PttOpen, 1);
  EXPECT_FALSE(lines.Keyed(PttHandle));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Form1->ActiveControl(), Form1->Memo4.get());
  // Capture was left alone: its device did not change.
  EXPECT_EQ(scriptedInput.OpenCalls(), 2);  // the fixture's, and the startup's
}

TEST_F(DevicesDialogTest, CancelChangesNothing) {
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  // Cleared after startup, which opens the port; whatever the journal holds at the end was caused
  // by the dialog.
  journal.clear();
  SetDevicesDialogDriver([](DevicesDialog& d) {
    Choose(d.MethodBox(), "Hamlib CAT command");
    d.ComPathBox(0)->setCurrentText("/dev/ttyUSB0");
    d.TimeoutBox()->setValue(3);
    return false;
  });
  Form1->Devices1->Click();
  // The file must not exist at all, so this also shows that startup does not write one by itself.
  EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
  EXPECT_EQ(CurrentDeviceSettings(), MachineSettings{});
  EXPECT_EQ(TransmitTimeout(), 0);
  EXPECT_EQ(PttKeying(), PttMethod::Serial);
  EXPECT_EQ(SerialDevicePath("COM1"), "/dev/ttyS0");
  EXPECT_EQ(PttOpen, 1);
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(rig.events.empty());
}

TEST_F(DevicesDialogTest, SwitchingToHamlibLetsTheSerialPortGoAndOpensTheRig) {
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  const int handle = PttHandle;
  journal.clear();
  SetDevicesDialogDriver([](DevicesDialog& d) {
    Choose(d.MethodBox(), "Hamlib CAT command");
    Choose(d.RigModelBox(), "Yaesu FT-991 (1035)");
    d.RigPortBox()->setCurrentText("/dev/ttyUSB1");
    Choose(d.RigSpeedBox(), "38400");
    return true;
  });
  Form1->Devices1->Click();
  EXPECT_EQ(PttKeying(), PttMethod::Hamlib);
  // PttOpen speaks for the serial port: it is 0 here although the rig is open and can key.
  EXPECT_EQ(PttOpen, 0);
  EXPECT_FALSE(lines.IsOpen(handle));
  EXPECT_TRUE(rig.IsOpen());
  const std::string h = std::to_string(handle);
  // The order matters: the old port is unkeyed before it is closed, and let go before the rig is
  // opened, so the two never key together. The rig is then switched off explicitly, so it starts
  // unkeyed.
  EXPECT_EQ(journal, (std::vector<std::string>{"serial " + h + " off", "serial close " + h,
                                               "rig open 1035 /dev/ttyUSB1 38400", "rig ptt off"}));
  // With the count unchanged after a full Tx ON and OFF, the keying went through the rig and no
  // serial line was touched.
  const size_t lineChanges = lines.changes.size();
  Form1->Button1->Click();
  EXPECT_TRUE(rig.keyed);
  Form1->Button1->Click();
  EXPECT_FALSE(rig.keyed);
  EXPECT_EQ(lines.changes.size(), lineChanges);

  // And back: the rig let go, the station file's port opened again.
  journal.clear();
  SetDevicesDialogDriver([](DevicesDialog& d) {
    Choose(d.MethodBox(), "Serial port DTR and RTS");
    return true;
  });
  Form1->Devices1->Click();
  EXPECT_FALSE(rig.IsOpen());
  EXPECT_EQ(PttOpen, 1);
  // Asserted before indexing, since a shorter journal would be read past its end. Just the first
  // two entries are fixed: the rig is unkeyed, then closed. What follows belongs to reopening the
  // port.
  ASSERT_GE(journal.size(), 3u);
  EXPECT_EQ(journal[0], "rig ptt off");
  EXPECT_EQ(journal[1], "rig close");
  EXPECT_EQ(lines.openedPaths.back(), "/dev/ttyS0");
}

TEST_F(DevicesDialogTest, OkTriesARigAgainThatCouldNotBeOpened) {
  MachineSettings m;
  m.ptt = PttMethod::Hamlib;
  // Saved before startup so that startup itself tries Hamlib and fails, leaving the rig closed
  // with its settings already in use.
  ASSERT_TRUE(SaveMachineSettings(m));
  rig.failOpen = true;
  RunStartup();
  ASSERT_FALSE(rig.IsOpen());
  rig.failOpen = false;
  // OK with nothing edited: the settings equal those in use, so a test for changes alone would
  // skip the rig. It must be opened because it is closed.
  SetDevicesDialogDriver([](DevicesDialog&) { return true; });
  Form1->Devices1->Click();
  EXPECT_TRUE(rig.IsOpen());
  // An open rig with unchanged settings is left as it is.
  rig.events.clear();
  Form1->Devices1->Click();
  EXPECT_TRUE(rig.events.empty());
}

TEST_F(DevicesDialogTest, ANewInputDeviceReopensCapture) {
  ASSERT_TRUE(scriptedInput.IsOpen());
  MachineSettings m;
  m.input = {"USB Audio CODEC: - (hw:1,0)", "ALSA"};
  journal.clear();
  // Applied directly, without the dialog. The old input is closed before the new one is opened,
  // and both happen within the call.
  ASSERT_TRUE(ApplyDeviceSettings(m));
  EXPECT_EQ(journal, (std::vector<std::string>{"input close", "input open"}));
  EXPECT_TRUE(scriptedInput.IsOpen());
  // A change of output alone waits for the next Tx ON.
  m.output = m.input;
  journal.clear();
  ASSERT_TRUE(ApplyDeviceSettings(m));
  EXPECT_TRUE(journal.empty());
}

TEST_F(DevicesDialogTest, ANewInputThatCannotOpenIsToldEvenWhileTheOldOneWasFailing) {
  // The old input is lost and already told (at a Tx OFF).
  CloseAudioInput();
  // With opening made to fail, the next call puts up the first message box. The second box must
  // come from the new device, so a failure already told does not silence the next.
  scriptedInput.SetOpenFails(true);
  OpenAudioInput(SampleRate);
  ASSERT_EQ(boxes.size(), 1u);
  MachineSettings m;
  m.input = {"USB Audio CODEC: - (hw:1,0)", "ALSA"};
  // True although the input could not open: the result tells whether the settings were saved, and
  // the device's failure is told by its own box.
  ASSERT_TRUE(ApplyDeviceSettings(m));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Cannot Open Audio Input Device");
}

TEST_F(DevicesDialogTest, SettingsThatCannotBeSavedChangeNothing) {
  // A file where the program's folder belongs: no user, root included, can save there.
  std::filesystem::create_directories(dir_ / "config");
  // The temporary stream is closed at the end of the statement, leaving a plain file named
  // quintor2 where a folder is needed, so the folder cannot be created and the save fails.
  std::ofstream(dir_ / "config" / "quintor2") << "in the way";
  MachineSettings m;
  m.txTimeoutMinutes = 4;
  // A save that fails leaves the running settings as they were: the timeout stays 0, not 4, so
  // what is in use never differs from what a restart would load.
  EXPECT_FALSE(ApplyDeviceSettings(m));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot create file " + ConfigFile().string());
  EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
  EXPECT_EQ(TransmitTimeout(), 0);
  EXPECT_EQ(CurrentDeviceSettings(), MachineSettings{});
}

TEST_F(DevicesDialogTest, AnUnreadableSettingsFileIsReportedAndKeysNothingUntilDevicesOk) {
  std::filesystem::create_directories(ConfigFile());  // nobody reads a folder as a file
  WriteStationFile("Q1ABC COM1");
  RunStartup();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot read file " + ConfigFile().string() +
                               "\n\nNothing keys the transmitter (port, pin or rig) until you "
                               "check the settings in Devices and press OK.");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
  EXPECT_EQ(CurrentDeviceSettings(), MachineSettings{});
  // Whatever COM1 meant in the file it could not read, /dev/ttyS0 is not it for certain.
  EXPECT_TRUE(lines.openedPaths.empty());
  // The folder is empty, so remove() can take it away, and the save that follows finds its path
  // free.
  std::filesystem::remove(ConfigFile());
  // These settings equal the current ones, as checked above, yet applying them must open the port:
  // it is the operator's confirmation that lifts the block on keying, not a difference in the
  // settings.
  ASSERT_TRUE(ApplyDeviceSettings(MachineSettings{}));
  EXPECT_EQ(lines.openedPaths, std::vector<std::string>{"/dev/ttyS0"});
}

// The dialog as the operator meets it: run modally over the window until a button ends it.
TEST_F(DevicesDialogTest, RunsModallyOverTheWindowUntilOk) {
  // An ASSERT inside the lambda returns from the lambda alone. This flag lets the test itself
  // notice that the dialog was never reached.
  bool seen = false;
  // Must be set before the click, which does not return until the dialog ends. The timer then
  // fires inside the dialog's own event loop, when it is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* d = dynamic_cast<DevicesDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    seen = true;
    EXPECT_TRUE(d->isModal());
    EXPECT_EQ(d->parentWidget(), static_cast<QWidget*>(Form1->Window()));
    EXPECT_EQ(d->windowTitle().toStdString(), "Devices");
    d->TimeoutBox()->setValue(9);
    d->Buttons()->button(QDialogButtonBox::Ok)->click();
  });
  // Should anything go wrong, the test must not hang on an open dialog.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  // Ten seconds is far more than the test needs. If the guard fires, it closes the dialog without
  // OK, so the click returns and the checks below fail instead of the run hanging.
  guard.start(10000);
  Form1->Devices1->Click();
  EXPECT_TRUE(seen);
  EXPECT_EQ(TransmitTimeout(), 9);
  EXPECT_EQ(LoadMachineSettings().txTimeoutMinutes, 9);
}

TEST_F(DevicesDialogTest, ClosingTheWindowClosesTheDialogWithoutApplyingIt) {
  // A signal closes the window, without asking, also while the dialog runs its own loop.
  QTimer::singleShot(0, [] {
    auto* d = dynamic_cast<DevicesDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->TimeoutBox()->setValue(9);
    // Called from within the dialog's loop, so the window has to end the dialog first for the
    // click below to return. The edited timeout of 9 must be dropped, as on Cancel.
    Form1->ForceClose();
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  guard.start(10000);
  Form1->Devices1->Click();
  // A single-shot timer is no longer active once it has fired, so an active guard means the dialog
  // ended some other way.
  EXPECT_TRUE(guard.isActive());  // ended by the window's close, not by the guard
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(TransmitTimeout(), 0);
  EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
}

TEST_F(DevicesDialogTest, TheRealDialogOffersHamlibsOwnModels) {
  SetDevicesDialogDriver([](DevicesDialog& d) {
    EXPECT_GE(d.RigModelBox()->findText("Hamlib NET rigctl (2)"), 0);
    // A loose lower bound: it tells a real model list from the three of Models() without depending
    // on how many models the installed Hamlib knows.
    EXPECT_GT(d.RigModelBox()->count(), 50);
    EXPECT_EQ(d.InputBox()->itemText(0).toStdString(), "System default");
    EXPECT_EQ(d.OutputBox()->itemText(0).toStdString(), "System default");
    return false;
  });
  Form1->Devices1->Click();
}

}  // namespace

namespace {

// The dial and the spots: what the operator types comes back, what the dialog does not show (the
// log, the archive, the schedule) is kept, and the rig's own settings are shown whenever the dial
// is read from it, keyed by it or not.
TEST_F(DevicesDialogTest, TheDialAndSpotsComeBackAndWhatItDoesNotShowIsKept) {
  MachineSettings m;
  // Serial keying needs no rig, so the rig's group starts hidden and each change in it below comes
  // from the dial box alone.
  m.ptt = PttMethod::Serial;
  m.log.file = "/tmp/contacts.adi";
  m.log.udp = true;
  m.archive.audio = true;
  m.schedule.text = "CQ";
  DevicesDialog dialog(m, Devices(), Models());
  EXPECT_TRUE(dialog.RigGroup()->isHidden());
  dialog.DialFromRigBox()->setChecked(true);
  EXPECT_FALSE(dialog.RigGroup()->isHidden());
  // A dial read from the rig leaves nothing to type, so the manual field is closed. It is opened
  // again by unticking the box, before the frequency is entered.
  EXPECT_FALSE(dialog.DialBox()->isEnabled());
  dialog.DialFromRigBox()->setChecked(false);
  EXPECT_TRUE(dialog.RigGroup()->isHidden());
  dialog.DialBox()->setText(" 10138000 ");
  dialog.LsbBox()->setChecked(true);
  dialog.SpotsBox()->setChecked(true);
  dialog.LocatorBox()->setText("JO22ab");
  dialog.CollectorBox()->setText("");
  MachineSettings r = dialog.Result();
  // The parts are: read from the rig, the frequency in Hz, and LSB. The padded text comes back as
  // the number 10138000.
  EXPECT_EQ(r.dial, (DialChoice{false, 10138000, true}));
  EXPECT_EQ(r.spots, (SpotsChoice{true, "report.pskreporter.info:4739"}));
  // The locator is edited here but stored among the log settings, so the dialog must change that
  // one field and carry the rest of the log, such as its file and UDP switch, through untouched.
  EXPECT_EQ(r.log.locator, "JO22ab");
  EXPECT_EQ(r.log.file, m.log.file);
  EXPECT_TRUE(r.log.udp);
  EXPECT_EQ(r.archive, m.archive);
  EXPECT_EQ(r.schedule, m.schedule);
  // A frequency that is none is no frequency.
  for (const char* typed : {"14 MHz", "-5", "0", ""}) {
    // "14 MHz" is the telling case: a parser that stopped at the first letter would take it as 14
    // Hz. The whole text must be a positive number, otherwise the result is 0, which stands for no
    // frequency.
    dialog.DialBox()->setText(typed);
    EXPECT_EQ(dialog.Result().dial.manualHz, 0) << typed;
  }
}

}  // namespace
