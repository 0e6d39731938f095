// SPDX-License-Identifier: GPL-3.0-or-later
// A radio keyed by CAT command through Hamlib, for rigs whose PTT is not wired to a serial port's
// DTR and RTS lines. Tests put a fake in its place.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct RigModel {
  int id;            // Hamlib's model number
  std::string name;  // "Manufacturer Model"
};

class RigControl {
 public:
  virtual ~RigControl() = default;
  // Opens the rig on port (a serial device, or host:port for a network rigctld) at serialSpeed
  // (0: the rig's default). False with Hamlib's one-line reason.
  virtual bool Open(int model, const std::string& port, int serialSpeed, std::string& error) = 0;
  // Transmit (on) or receive; false if the rig did not take it.
  virtual bool SetPtt(bool on) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Whether the open rig still answers (a light query such as reading its PTT); false once the
  // link is gone, so that it can be reopened.
  virtual bool Responds() { return IsOpen(); }
  // The dial frequency in Hz; false if the rig cannot say.
  virtual bool GetFrequency(double& /*hz*/) { return false; }
};

// Hamlib's models, sorted by name; the name of one model ("" if unknown).
std::vector<RigModel> ListRigModels();
std::string RigModelName(int model);
// The NET rigctl model: a rigctld reached over the network.
inline constexpr int kNetRigctlModel = 2;

RigControl& CurrentRig();
// A Hamlib rig of its own that only reads the dial: it never switches PTT, not even at its close,
// so a radio keyed another way is never unkeyed by it.
std::unique_ptr<RigControl> MakeDialRig();
void UseRig(RigControl* rig);  // nullptr: back to Hamlib
