// SPDX-License-Identifier: GPL-3.0-or-later
// The CM108 and GPIO-chip keying on Linux, and the seam through which tests stand in for the GPIO
// requests that no test may make of a real chip.
#pragma once

#include "platform/ptt_pins.h"

PttPins& LinuxPttPins();

// The GPIO chip and line requests go through this call.
using GpioIoctlFn = int (*)(int fd, unsigned long request, void* arg);
void UseGpioIoctl(GpioIoctlFn fn);  // nullptr: the real ioctl

// The five bytes written to a CM108's hidraw node to set pin gpio (1..8) as an output, high (on)
// or low: report number 0, then the chip's output report: 0, data, direction mask, 0.
struct Cm108Report {
  unsigned char bytes[5];
};
Cm108Report Cm108PttReport(int gpio, bool on);
