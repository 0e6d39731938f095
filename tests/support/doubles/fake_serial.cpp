// The recording serial line used by tests in place of a real port: lines start off at the open,
// and every switch and close is logged in order.
#include "tests/support/doubles/fake_serial.h"

FakeSerialLines::Lines FakeSerialLines::LinesOf(int handle) const {
  auto it = lines_.find(handle);
  return it == lines_.end() ? Lines{} : it->second;
}

int FakeSerialLines::Open(const std::string& devicePath) {
  openedPaths.push_back(devicePath);
  if (failOpen || devicePath.empty()) {
    Event("serial open " + devicePath + " -> -1");
    return -1;
  }
  int handle = nextHandle_++;
  // As the real line does: the kernel's raise on open is dropped at once.
  lines_[handle] = Lines{};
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
  it->second = {on, on};
  changes.push_back({handle, on, on});
  Event("serial " + std::to_string(handle) + (on ? " on" : " off"));
  return true;
}

void FakeSerialLines::Close(int handle) {
  lines_.erase(handle);
  closed.push_back(handle);
  Event("serial close " + std::to_string(handle));
}
