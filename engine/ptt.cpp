// PTT port handling over the serial-line seam. The port's name is kept from the open, so a
// failed switch names the port that is actually in use.
#include "engine/ptt.h"

#include <cstring>
#include <string>

#include "engine/state.h"
#include "platform/dialogs.h"
#include "platform/serial.h"

namespace {

std::string OpenPortName;  // the PttPort the open port was opened by

void SwitchPtt(bool on) {
  if (!CurrentSerialLines().SetPtt(PttHandle, on)) {
    // Not silent: an adapter pulled out mid-transmission could leave the transmitter keyed.
    ShowMessageBox(kQuintoraTitle, "Cannot switch PTT on " + OpenPortName, MessageIcon::Warning);
  }
}

}  // namespace

void OpenComPort() {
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

void ReleasePttPort() {
  if (!PttOpen) return;
  CurrentSerialLines().SetPtt(PttHandle, false);
  ClosePttPort();
}
