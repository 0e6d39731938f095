// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the CM108 and GPIO-chip keying: nothing is opened; opens, switches and closes
// are recorded in order, and opening or switching can be made to fail.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ptt_pins.h"

class FakePttPins final : public PttPins {
 public:
  bool failOpen = false;
  std::string openError = "Permission denied";
  bool failSwitch = false;
  // "pins open cm108 <path> gpio <n> -> <handle>", "pins open gpio <path> line <n> -> <handle>",
  // "pins <handle> on|off", "pins close <handle>", as they happen.
  std::function<void(const std::string&)> onEvent;
  std::vector<std::string> events;

  bool IsOpen(int handle) const { return keyed_.count(handle) != 0; }
  bool Keyed(int handle) const {
    auto it = keyed_.find(handle);
    return it != keyed_.end() && it->second;
  }

  int OpenCm108(const std::string& path, int gpio, std::string& error) override;
  int OpenGpio(const std::string& path, int line, std::string& error) override;
  bool SetPtt(int handle, bool on) override;
  void Close(int handle) override;

 private:
  int Open(const std::string& what, std::string& error);
  void Event(const std::string& what);
  int nextHandle_ = 200;
  std::map<int, bool> keyed_;  // open handles
};
