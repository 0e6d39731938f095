// SPDX-License-Identifier: GPL-3.0-or-later
// Port names to device paths, and which serial-line implementation keys the transmitter: the
// POSIX one unless a test has put a fake in its place.
#include "platform/posix/serial_lines.h"
#include "platform/serial.h"

namespace {
SerialLines* chosenLines = nullptr;
std::array<std::string, 4> comPaths = {kDefaultComPaths[0], kDefaultComPaths[1],
                                       kDefaultComPaths[2], kDefaultComPaths[3]};
}  // namespace

std::string SerialDevicePath(const std::string& portName) {
  static const char* const kNames[] = {"COM1", "COM2", "COM3", "COM4"};
  for (size_t i = 0; i < comPaths.size(); ++i) {
    if (portName == kNames[i]) return comPaths[i];
  }
  return "";
}

void SetComDevicePaths(const std::array<std::string, 4>& paths) {
  for (size_t i = 0; i < paths.size(); ++i) {
    // An empty path would open nothing under a name the operator thinks is mapped.
    comPaths[i] = paths[i].empty() ? kDefaultComPaths[i] : paths[i];
  }
}

SerialLines& CurrentSerialLines() {
  return chosenLines ? *chosenLines : PosixSerialLines();
}

void UseSerialLines(SerialLines* lines) {
  chosenLines = lines;
}
