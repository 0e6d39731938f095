// SPDX-License-Identifier: GPL-3.0-or-later
// The recording pin keying used by tests: released at the open, as the real one is.
#include "tests/support/doubles/fake_pins.h"

// Both public opens build a description and go through Open, which hands out rising handle numbers
// and enters each in keyed_ as released. Presence in that map is what makes a handle open: SetPtt
// switches only handles found there, and Close removes them.
int FakePttPins::Open(const std::string& what, std::string& error) {
  if (failOpen) {
    error = openError;
    Event("pins open " + what + " -> -1");
    return -1;
  }
  const int handle = nextHandle_++;
  keyed_[handle] = false;
  Event("pins open " + what + " -> " + std::to_string(handle));
  return handle;
}

int FakePttPins::OpenCm108(const std::string& path, int gpio, std::string& error) {
  return Open("cm108 " + path + " gpio " + std::to_string(gpio), error);
}

int FakePttPins::OpenGpio(const std::string& path, int line, std::string& error) {
  return Open("gpio " + path + " line " + std::to_string(line), error);
}

bool FakePttPins::SetPtt(int handle, bool on) {
  auto it = keyed_.find(handle);
  // A failed switch is logged but leaves the recorded state as it was.
  if (it == keyed_.end() || failSwitch) {
    Event("pins " + std::to_string(handle) + (on ? " on" : " off") + " failed");
    return false;
  }
  it->second = on;
  Event("pins " + std::to_string(handle) + (on ? " on" : " off"));
  return true;
}

void FakePttPins::Close(int handle) {
  keyed_.erase(handle);
  Event("pins close " + std::to_string(handle));
}

void FakePttPins::Event(const std::string& what) {
  // Stored before the callback runs, so onEvent already finds it last in events.
  events.push_back(what);
  if (onEvent) onEvent(what);
}
