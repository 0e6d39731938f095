// SPDX-License-Identifier: GPL-3.0-or-later
// The serial line that keys the transmitter through DTR and RTS, or one of them.
#pragma once

#include <array>
#include <string>

// Which modem lines key: most interfaces take either, some hold the other one for CW or power.
enum class SerialPttLines { Both, Rts, Dtr };

class SerialLines {
 public:
  virtual ~SerialLines() = default;
  // Opens the device exclusively with DTR and RTS dropped; returns a handle >= 0, or -1 with the
  // reason in OpenFailure(). SetPtt on the handle switches the keying lines chosen here.
  virtual int Open(const std::string& devicePath, SerialPttLines keying) = 0;
  int Open(const std::string& devicePath) { return Open(devicePath, SerialPttLines::Both); }
  // Why the last Open failed, for example "Permission denied" or "not a serial port"; "" when
  // it is not known.
  virtual std::string OpenFailure() const = 0;
  // Raises (on) or drops the keying lines together; false if they did not end up as asked.
  virtual bool SetPtt(int handle, bool on) = 0;
  virtual void Close(int handle) = 0;
};

// Device path behind a port name: "COM1".."COM4" are the four mapped paths, /dev/ttyS0../dev/ttyS3
// unless the machine settings say otherwise. Any other name (a hand-edited file may hold
// anything) names no device and gives "".
std::string SerialDevicePath(const std::string& portName);
// The devices behind COM1..COM4; a USB adapter is /dev/ttyUSB0 rather than a fixed port.
inline constexpr std::array<const char*, 4> kDefaultComPaths = {"/dev/ttyS0", "/dev/ttyS1",
                                                                "/dev/ttyS2", "/dev/ttyS3"};
void SetComDevicePaths(const std::array<std::string, 4>& paths);

SerialLines& CurrentSerialLines();
void UseSerialLines(SerialLines* lines);  // nullptr: back to the POSIX one
