// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in serial line for tests: no device is opened; every open, DTR/RTS change and close is
// recorded in order, and opening or switching can be made to fail. Each handle switches only the
// lines it was opened to key.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/serial.h"

class FakeSerialLines final : public SerialLines {
 public:
  struct Lines {
    bool dtr = false, rts = false;
  };
  struct Change {
    int handle;
    bool dtr, rts;  // both lines after the change
  };

  // Test controls.
  bool failOpen = false;
  std::string openError;    // OpenFailure() after a refused open
  bool failSwitch = false;  // a switch leaves the lines as they were and reports failure
  // Called with "serial open <path> -> <handle>", "serial <handle> on|off", "serial close
  // <handle>" as they happen; a handle keying one line only says which: "serial <handle> rts on".
  std::function<void(const std::string&)> onEvent;

  // What happened.
  std::vector<std::string> openedPaths;  // every path asked for, refused ones included
  std::vector<Change> changes;           // every DTR/RTS change, in order
  std::vector<int> closed;

  bool IsOpen(int handle) const { return lines_.count(handle) != 0; }
  Lines LinesOf(int handle) const;
  bool Keyed(int handle) const {
    Lines l = LinesOf(handle);
    return l.dtr || l.rts;
  }

  using SerialLines::Open;
  int Open(const std::string& devicePath, SerialPttLines keying) override;
  std::string OpenFailure() const override { return failedOpen_ ? openError : ""; }
  bool SetPtt(int handle, bool on) override;
  void Close(int handle) override;

 private:
  void Event(const std::string& what) {
    if (onEvent) onEvent(what);
  }
  int nextHandle_ = 100;
  bool failedOpen_ = false;
  std::map<int, Lines> lines_;            // open handles
  std::map<int, SerialPttLines> keying_;  // the lines each open handle keys
};
