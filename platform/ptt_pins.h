// SPDX-License-Identifier: GPL-3.0-or-later
// Keying without a serial port: a GPIO pin of a CM108/CM119 USB sound card (through its hidraw
// node), or a line of a Linux GPIO chip (through its character device).
#pragma once

#include <string>

class PttPins {
 public:
  virtual ~PttPins() = default;
  // Open with PTT off; a handle >= 0, or -1 with the reason in error (errno's text).
  virtual int OpenCm108(const std::string& hidrawPath, int gpio, std::string& error) = 0;
  virtual int OpenGpio(const std::string& chipPath, int line, std::string& error) = 0;
  // Keys (on) or releases; false if the device did not take it.
  virtual bool SetPtt(int handle, bool on) = 0;
  // Releases nothing by itself: the caller sets PTT off first.
  virtual void Close(int handle) = 0;
};

PttPins& CurrentPttPins();
void UsePttPins(PttPins* pins);  // nullptr: back to the Linux one
