// The serial line that keys the transmitter through DTR and RTS.
#pragma once

#include <string>

class SerialLines {
 public:
  virtual ~SerialLines() = default;
  // Opens the device exclusively with DTR and RTS dropped; returns a handle >= 0, or -1.
  virtual int Open(const std::string& devicePath) = 0;
  // Raises (on) or drops both lines together; false if the lines did not end up as asked.
  virtual bool SetPtt(int handle, bool on) = 0;
  virtual void Close(int handle) = 0;
};

// Device path behind a port name: "COM1".."COM4" are /dev/ttyS0../dev/ttyS3. Any other name
// (a hand-edited file may hold anything) names no device and gives "".
std::string SerialDevicePath(const std::string& portName);

SerialLines& CurrentSerialLines();
void UseSerialLines(SerialLines* lines);  // nullptr: back to the POSIX one
