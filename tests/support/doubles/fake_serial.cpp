// SPDX-License-Identifier: GPL-3.0-or-later
// The recording serial line used by tests in place of a real port: lines start off at the open,
// and every switch and close is logged in order.
#include "tests/support/doubles/fake_serial.h"

FakeSerialLines::Lines FakeSerialLines::LinesOf(int handle) const {
  auto it = lines_.find(handle);
  return it == lines_.end() ? Lines{} : it->second;
}

int FakeSerialLines::Open(const std::string& devicePath, SerialPttLines keying) {
  openedPaths.push_back(devicePath);
  failedOpen_ = failOpen || devicePath.empty();
  if (failedOpen_) {
    Event("serial open " + devicePath + " -> -1");
    return -1;
  }
  int handle = nextHandle_++;
  // As the real line does: the kernel's raise on open is dropped at once.
  lines_[handle] = Lines{};
  keying_[handle] = keying;
  changes.push_back({handle, false, false});
  Event("serial open " + devicePath + " -> " + std::to_string(handle));
  return handle;
}

bool FakeSerialLines::SetPtt(int handle, bool on) {
  auto it = lines_.find(handle);
  if (it == lines_.end() || failSwitch) {
    Event("serial " + std::to_string(handle) + (on ? " on" : " off") + " failed");
    return false;
  }
  const SerialPttLines keying = keying_[handle];
  if (keying != SerialPttLines::Rts) it->second.dtr = on;
  if (keying != SerialPttLines::Dtr) it->second.rts = on;
  changes.push_back({handle, it->second.dtr, it->second.rts});
  const char* which = keying == SerialPttLines::Rts   ? " rts"
                      : keying == SerialPttLines::Dtr ? " dtr"
                                                      : "";
  Event("serial " + std::to_string(handle) + which + (on ? " on" : " off"));
  return true;
}

void FakeSerialLines::Close(int handle) {
  lines_.erase(handle);
  keying_.erase(handle);
  closed.push_back(handle);
  Event("serial close " + std::to_string(handle));
}
