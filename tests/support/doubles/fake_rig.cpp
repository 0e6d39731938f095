// SPDX-License-Identifier: GPL-3.0-or-later
// The test rig: nothing is opened, everything is written down.
#include "tests/support/doubles/fake_rig.h"

// Open and SetPtt log the attempt before deciding its outcome, so refused calls appear in events
// too.
bool FakeRig::Open(int model, const std::string& port, int serialSpeed, std::string& error) {
  Event("open " + std::to_string(model) + " " + port + " " + std::to_string(serialSpeed));
  if (failOpen || silent) {
    // silent takes precedence over failOpen for the error text.
    error = silent ? "Communication timed out" : openError;
    return false;
  }
  open_ = true;
  return true;
}

bool FakeRig::SetPtt(bool on) {
  Event(on ? "ptt on" : "ptt off");
  if (failPtt || silent || !open_) return false;
  keyed = on;
  return true;
}

void FakeRig::Close() {
  // Closing a rig that is not open logs nothing.
  if (!open_) return;
  Event("close");
  open_ = false;
}

void FakeRig::Event(const std::string& what) {
  events.push_back(what);
  if (onEvent) onEvent("rig " + what);
}
