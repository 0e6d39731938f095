// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in rig for tests: records opens and every PTT change, and can be made to refuse.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/rig.h"

class FakeRig final : public RigControl {
 public:
  bool failOpen = false;
  std::string openError = "IO error";
  bool failPtt = false;
  std::vector<std::string> events;  // "open <model> <port> <speed>", "ptt on", "ptt off", "close"
  // Called with "rig " and each event as it happens, to put it in order with other devices.
  std::function<void(const std::string&)> onEvent;
  bool keyed = false;
  // The rig stopped answering (a cable pulled, rigctld gone): opens and switches fail and it no
  // longer responds. Set between calls; the rig's worker reads it.
  std::atomic<bool> silent{false};

  bool Open(int model, const std::string& port, int serialSpeed, std::string& error) override;
  bool SetPtt(bool on) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  bool Responds() override { return open_ && !silent; }
  // The dial it reports; 0: it has none to say.
  std::atomic<double> dialHz{0};
  bool GetFrequency(double& hz) override {
    if (!open_ || silent || dialHz.load() <= 0) return false;
    hz = dialHz.load();
    return true;
  }

 private:
  void Event(const std::string& what);
  bool open_ = false;
};
