// PTT keying over the serial-line and rig seams. The port's name is kept from the open, so a
// failed switch names the port that is actually in use.
#include "station/ptt.h"

#include <cstring>
#include <string>

#include "core/state.h"
#include "platform/dialogs.h"
#include "platform/rig.h"
#include "platform/serial.h"
#include "station/device_settings.h"
#include "station/rig_keying.h"

namespace {

std::string OpenPortName;  // the PttPort the open port was opened by

PttMethod Keying = PttMethod::Serial;
int RigModelId = 1;
std::string RigPort;
int RigSpeed = 0;

void SwitchPtt(bool on) {
  if (!CurrentSerialLines().SetPtt(PttHandle, on)) {
    // Not silent: an adapter pulled out mid-transmission could leave the transmitter keyed.
    ShowMessageBox(kQuintoraTitle, "Cannot switch PTT on " + OpenPortName, MessageIcon::Warning);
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

void OpenComPort() {
  if (Keying != PttMethod::Serial || KeyingHeld()) return;
  std::string name(PttPort, strnlen(PttPort, kPttPortSize));
  int handle = CurrentSerialLines().Open(SerialDevicePath(name));
  if (handle < 0) {
    ShowMessageBox(kQuintoraTitle, kCannotOpenPortText, MessageIcon::Warning);
    return;
  }
  // The serial layer has already dropped both lines, right at the open.
  PttHandle = handle;
  OpenPortName = name;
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

void KeyTransmitter() {
  if (PttOpen) KeyPtt();
  if (RigOpen()) SwitchRig(true);
}

void UnkeyTransmitter() {
  if (PttOpen) UnkeyPtt();
  if (RigOpen()) SwitchRig(false);
}

void ReleasePttPort() {
  if (PttOpen) {
    CurrentSerialLines().SetPtt(PttHandle, false);
    ClosePttPort();
  }
  CloseRig();
}
