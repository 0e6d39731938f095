// SPDX-License-Identifier: GPL-3.0-or-later
// The dial as the station knows it: read from the rig through its worker (never waited for), or
// set by hand. A rig that stops answering makes the frequency unknown, said once, never a stall.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/async_rig.h"
#include "platform/rig.h"
#include "station/reception/dial.h"

struct DialSettings {
  bool fromRig = false;  // read the dial through Hamlib
  int rigModel = 0;      // Hamlib's model of a rig of our own (e.g. 2, NET rigctl)
  std::string rigPort;   // its port: a serial device or host:port
  int rigSpeed = 0;      // serial speed, 0 for the rig's default
  double manualHz = 0;   // the dial when not read from a rig, Hz; 0: none
  bool lsb = false;
};

class DialWatch {
 public:
  using MakeRig = std::function<std::unique_ptr<RigControl>()>;
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  // A rig of our own that could not be opened is tried again this often.
  static constexpr std::chrono::seconds kReopenEvery{10};
  // shared: the worker of the rig that keys the transmitter, when the dial is that rig's (PTT by
  // CAT); it stays its owner's to open, poll and close. Otherwise a rig of our own is made.
  explicit DialWatch(DialSettings settings, AsyncRig* shared = nullptr,
                     MakeRig makeRig = MakeDialRig, Now now = std::chrono::steady_clock::now);
  ~DialWatch();
  DialWatch(const DialWatch&) = delete;
  DialWatch& operator=(const DialWatch&) = delete;

  // Starts reading (a rig of our own is opened without waiting for it).
  void Start();
  // From the owner's loop, about every 50 ms to a second: our own rig's worker polled, and a line
  // for each change the operator should hear of ("dial: ..."), each kind once per change.
  std::vector<std::string> Poll();
  // The dial now.
  Dial Current() const;
  const DialSettings& Settings() const { return settings_; }

 private:
  DialSettings settings_;
  AsyncRig* shared_;
  MakeRig makeRig_;
  Now now_;
  std::chrono::steady_clock::time_point nextOpen_{};
  std::unique_ptr<RigControl> rig_;
  std::unique_ptr<AsyncRig> own_;
  bool known_ = false;      // the last Poll had a reading
  bool toldLost_ = false;   // "frequency unknown" said since the last reading
};
