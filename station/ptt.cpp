// SPDX-License-Identifier: GPL-3.0-or-later
// PTT keying over the serial-line, pin and rig seams. The port's name is kept from the open, so a
// failed switch names the port that is actually in use.
#include "station/ptt.h"

#include <cstring>
#include <string>

#include "core/state.h"
#include "platform/dialogs.h"
#include "platform/ptt_pins.h"
#include "platform/rig.h"
#include "platform/serial.h"
#include "station/device_settings.h"
#include "station/rig_keying.h"

namespace {

std::string OpenPortName;                      // the PttPort the open port was opened by
PttMethod OpenPortKeying = PttMethod::Serial;  // and the lines it keys

PttMethod Keying = PttMethod::Serial;
int RigModelId = 1;
std::string RigPort;
int RigSpeed = 0;

PttPinChoice Pins;
int PinsHandle = -1;
PttMethod PinsKeying = PttMethod::None;  // what the open pin is, kept from its open
PttPinChoice OpenPins;

// Whether the last switch of the serial port or the pins took, for the status line.
bool SerialSwitchTook = true;
bool PinsSwitchTook = true;

SerialPttLines KeyingLines(PttMethod method) {
  return method == PttMethod::SerialRts   ? SerialPttLines::Rts
         : method == PttMethod::SerialDtr ? SerialPttLines::Dtr
                                          : SerialPttLines::Both;
}

const char* LinesWord(PttMethod method) {
  return method == PttMethod::SerialRts   ? "RTS"
         : method == PttMethod::SerialDtr ? "DTR"
                                          : "DTR+RTS";
}

void SwitchPtt(bool on) {
  SerialSwitchTook = CurrentSerialLines().SetPtt(PttHandle, on);
  if (!SerialSwitchTook) {
    // Not silent: an adapter pulled out mid-transmission could leave the transmitter keyed.
    ShowMessageBox(kQuintoraTitle, "Cannot switch PTT on " + OpenPortName, MessageIcon::Warning);
  }
}

std::string PinsName(PttMethod method, const PttPinChoice& pins) {
  if (method == PttMethod::Cm108) {
    return "CM108 GPIO" + std::to_string(pins.cm108Gpio) + " on " + pins.cm108Device;
  }
  return "GPIO line " + std::to_string(pins.gpioLine) + " of " + pins.gpioChip;
}

void SwitchPins(bool on) {
  PinsSwitchTook = CurrentPttPins().SetPtt(PinsHandle, on);
  if (!PinsSwitchTook) {
    ShowMessageBox(kQuintoraTitle, "Cannot switch PTT on " + PinsName(PinsKeying, OpenPins),
                   MessageIcon::Warning);
  }
}

std::string RigName() {
  std::string name = RigModelName(RigModelId);
  return name.empty() ? "model " + std::to_string(RigModelId) : name;
}

void SwitchRig(bool on) {
  SwitchRigLink(on);
}

}  // namespace

void SetPttKeying(PttMethod method, int rigModel, const std::string& rigPort, int rigSpeed) {
  Keying = method;
  RigModelId = rigModel;
  RigPort = rigPort;
  RigSpeed = rigSpeed;
}

PttMethod PttKeying() {
  return Keying;
}

void SetPttPins(const PttPinChoice& pins) {
  Pins = pins;
}

void OpenComPort() {
  if (!KeysSerialPort(Keying) || KeyingHeld()) return;
  std::string name(PttPort, strnlen(PttPort, kPttPortSize));
  const std::string path = SerialDevicePath(name);
  int handle = CurrentSerialLines().Open(path, KeyingLines(Keying));
  if (handle < 0) {
    // The classic words first; the device and its reason under them, when there is a device.
    std::string text = kCannotOpenPortText;
    const std::string why = path.empty() ? "" : CurrentSerialLines().OpenFailure();
    if (!why.empty()) text += "\n" + name + " (" + path + "): " + why;
    ShowMessageBox(kQuintoraTitle, text, MessageIcon::Warning);
    return;
  }
  // The serial layer has already dropped both lines, right at the open.
  PttHandle = handle;
  OpenPortName = name;
  OpenPortKeying = Keying;
  SerialSwitchTook = true;
  PttOpen = 1;
}

void ClosePttPort() {
  if (!PttOpen) return;
  PttOpen = 0;
  CurrentSerialLines().Close(PttHandle);
  PttHandle = -1;
}

void KeyPtt() {
  SwitchPtt(true);
}

void UnkeyPtt() {
  SwitchPtt(false);
}

void OpenRig() {
  // The rig answers on its worker; the window waits for it a bounded time only.
  OpenRigLink(RigModelId, RigPort, RigSpeed, RigName());
}

void CloseRig() {
  CloseRigLink();
}

bool RigOpen() {
  return RigLinkOpen();
}

void OpenPttPins() {
  if ((Keying != PttMethod::Cm108 && Keying != PttMethod::Gpio) || KeyingHeld()) return;
  ClosePttPins();
  std::string error;
  const int handle = Keying == PttMethod::Cm108
                         ? CurrentPttPins().OpenCm108(Pins.cm108Device, Pins.cm108Gpio, error)
                         : CurrentPttPins().OpenGpio(Pins.gpioChip, Pins.gpioLine, error);
  if (handle < 0) {
    ShowMessageBox(kQuintoraTitle, "Cannot open " + PinsName(Keying, Pins) + ": " + error,
                   MessageIcon::Warning);
    return;
  }
  // Released by the open itself, as the serial port's lines are.
  PinsHandle = handle;
  PinsKeying = Keying;
  OpenPins = Pins;
  PinsSwitchTook = true;
}

void ClosePttPins() {
  if (PinsHandle < 0) return;
  // A CM108 pin keeps its level after the node is closed: it is released first, silently.
  CurrentPttPins().SetPtt(PinsHandle, false);
  CurrentPttPins().Close(PinsHandle);
  PinsHandle = -1;
}

bool PttPinsOpen() {
  return PinsHandle >= 0;
}

void KeyTransmitter() {
  if (PttOpen) KeyPtt();
  if (PinsHandle >= 0) SwitchPins(true);
  if (RigOpen()) SwitchRig(true);
}

void UnkeyTransmitter() {
  if (PttOpen) UnkeyPtt();
  if (PinsHandle >= 0) SwitchPins(false);
  if (RigOpen()) SwitchRig(false);
}

void ReleasePttPort() {
  if (PttOpen) {
    CurrentSerialLines().SetPtt(PttHandle, false);
    ClosePttPort();
  }
  ClosePttPins();
  CloseRig();
}

std::string PttStateText() {
  if (PttOpen) {
    return "PTT: " + OpenPortName + " " + LinesWord(OpenPortKeying) +
           (SerialSwitchTook ? " keyed" : " did not switch");
  }
  if (PinsHandle >= 0) {
    const std::string pin = PinsKeying == PttMethod::Cm108
                                ? "CM108 GPIO" + std::to_string(OpenPins.cm108Gpio)
                                : "GPIO line " + std::to_string(OpenPins.gpioLine);
    return "PTT: " + pin + (PinsSwitchTook ? " keyed" : " did not switch");
  }
  if (RigOpen()) return "PTT: " + RigName() + " keyed";
  switch (Keying) {
    case PttMethod::None:
      return "PTT: none";
    case PttMethod::Hamlib:
      return "PTT: not keyed (rig not open)";
    case PttMethod::Cm108:
      return "PTT: not keyed (CM108 not open)";
    case PttMethod::Gpio:
      return "PTT: not keyed (GPIO line not open)";
    case PttMethod::Serial:
    case PttMethod::SerialRts:
    case PttMethod::SerialDtr:
      break;
  }
  const std::string name(PttPort, strnlen(PttPort, kPttPortSize));
  if (name.empty() || name == "NONE") return "PTT: not keyed (no port in Set Up)";
  return "PTT: not keyed (" + name + " not open)";
}
