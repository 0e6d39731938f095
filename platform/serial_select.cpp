// Port names to device paths, and which serial-line implementation keys the transmitter.
#include "platform/posix/serial_lines.h"
#include "platform/serial.h"

namespace {
SerialLines* chosenLines = nullptr;
}

std::string SerialDevicePath(const std::string& portName) {
  static const char* const kPorts[][2] = {{"COM1", "/dev/ttyS0"},
                                          {"COM2", "/dev/ttyS1"},
                                          {"COM3", "/dev/ttyS2"},
                                          {"COM4", "/dev/ttyS3"}};
  for (const auto& port : kPorts) {
    if (portName == port[0]) return port[1];
  }
  return "";
}

SerialLines& CurrentSerialLines() {
  return chosenLines ? *chosenLines : PosixSerialLines();
}

void UseSerialLines(SerialLines* lines) {
  chosenLines = lines;
}
