// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's device settings in use: loading them before any device opens, and taking a changed
// set into use so that keying, sound and time-out follow the dialog without a restart.
#include "station/device_settings.h"

#include <cstring>

#include "core/ready_queue.h"
#include "core/state.h"
#include "platform/audio_devices.h"
#include "platform/dialogs.h"
#include "platform/rig.h"
#include "platform/serial.h"
#include "receiver/capture.h"
#include "station/ptt.h"
#include "station/switching.h"
#include "transmitter/playback.h"

namespace {

MachineSettings Current;
bool Held = false;  // keying waits for the Devices dialog's OK

void SetKeying(const MachineSettings& m) {
  SetPttKeying(m.ptt, m.rigModel, m.rigPort, m.rigSpeed);
  SetPttPins(m.pins);
}

bool KeysPins(PttMethod m) {
  return m == PttMethod::Cm108 || m == PttMethod::Gpio;
}

constexpr const char* kHeldText =
    "\n\nNothing keys the transmitter (port, pin or rig) until you check the settings in "
    "Devices and press OK.";

std::string LeftOutText(const SettingsReport& report) {
  std::string text =
      "Some settings in " + MachineSettingsPath() + " could not be read and were left out:";
  for (const std::string& what : report.dropped) text += "\n" + what;
  if (report.keyingLost) text += kHeldText;
  return text;
}

bool StationNamesAPort() {
  return std::strcmp(PttPort, "NONE") != 0 && PttPort[0] != '\0';
}

}  // namespace

void LoadDeviceSettings() {
  bool readable = true;
  SettingsReport report;
  Current = LoadMachineSettings(&readable, &report);
  // A keying setting left out falls back to serial PTT on /dev/ttyS0..3: the station file's COM1
  // would then key a port the operator never chose. Nothing is keyed until Devices says so; a
  // file that cannot be read at all may have held any of them.
  Held = report.keyingLost || !readable;
  if (!readable) {
    ShowMessageBox(kQuintoraTitle, "Cannot read file " + MachineSettingsPath() + kHeldText,
                   MessageIcon::Warning);
  }
  if (!report.dropped.empty())
    ShowMessageBox(kQuintoraTitle, LeftOutText(report), MessageIcon::Warning);
  SetComDevicePaths(Current.comPaths);
  ChooseAudioDevices(Current.input, Current.output);
  SetKeying(Current);
  SetTransmitTimeout(Current.txTimeoutMinutes);
  SetTransmitLevel(Current.txLevelDb);
}

void OpenKeyingRig() {
  if (PttKeying() == PttMethod::Hamlib && !Held) OpenRig();
  OpenPttPins();  // opens nothing unless the keying is a CM108 pin or a GPIO line, nor while held
}

bool KeyingHeld() {
  return Held;
}

const MachineSettings& CurrentDeviceSettings() {
  return Current;
}

bool ApplyDeviceSettings(const MachineSettings& next) {
  if (!SaveMachineSettings(next)) {
    ShowMessageBox(kQuintoraTitle, "Cannot create file " + MachineSettingsPath(),
                   MessageIcon::Error);
    return false;
  }
  const MachineSettings before = Current;
  Current = next;
  // Confirmed: whatever was held is opened below as if it had changed.
  const bool wasHeld = Held;
  Held = false;
  SetComDevicePaths(next.comPaths);
  SetTransmitTimeout(next.txTimeoutMinutes);
  SetTransmitLevel(next.txLevelDb);             // from the next block played on
  ChooseAudioDevices(next.input, next.output);  // the same choice again changes nothing there

  // The keying is reopened when it changed, and also when the device it names is not open (a
  // rigctld started since, an adapter plugged in): OK is the operator's way to try again.
  bool keyingChanged = wasHeld || before.ptt != next.ptt;
  if (KeysSerialPort(next.ptt)) {
    keyingChanged =
        keyingChanged || before.comPaths != next.comPaths || (StationNamesAPort() && !PttOpen);
  } else if (KeysPins(next.ptt)) {
    keyingChanged = keyingChanged || before.pins != next.pins || !PttPinsOpen();
  } else if (next.ptt == PttMethod::Hamlib) {
    keyingChanged = keyingChanged || before.rigModel != next.rigModel ||
                    before.rigPort != next.rigPort || before.rigSpeed != next.rigSpeed ||
                    !RigOpen();
  }
  if (keyingChanged) {
    // Lines and rig are let go before anything new is opened: two keyings never overlap.
    ReleasePttPort();
    SetKeying(next);
    if (KeysSerialPort(next.ptt) && StationNamesAPort()) OpenComPort();
    if (KeysPins(next.ptt)) OpenPttPins();
    if (next.ptt == PttMethod::Hamlib) OpenRig();
  } else {
    SetKeying(next);
  }

  // Capture follows a new input at once, the way Tx OFF reopens it; playback takes the new
  // output at the next Tx ON.
  if (before.input != next.input && !Transmitting.load(std::memory_order_acquire)) {
    CloseAudioInput();
    ClearReadyQueue();
    // The operator's new choice starts afresh: its own failure is told, whatever the old one's.
    ResetCaptureWatch();
    OpenAudioInput(SampleRate);
  }
  return true;
}

bool RememberSchedule(const ScheduleChoice& schedule) {
  Current.schedule = schedule;
  if (Held) return true;
  return SaveMachineSettings(Current);
}

bool RememberReceptionLayout(const ReceptionLayoutChoice& layout) {
  if (Current.receptionLayout == layout) return true;
  Current.receptionLayout = layout;
  if (Held) return true;
  return SaveMachineSettings(Current);
}

bool RememberArchiveChoice(const ArchiveChoice& archive) {
  Current.archive = archive;
  if (Held) return true;
  return SaveMachineSettings(Current);
}

bool RememberLogChoice(const LogChoice& log) {
  Current.log = log;
  if (Held) return true;
  return SaveMachineSettings(Current);
}
