// SPDX-License-Identifier: GPL-3.0-or-later
// DTR and RTS of a POSIX serial device, driven through the modem-control ioctls; and the seam
// through which tests stand in for modem lines that a pseudo-terminal does not have.
#pragma once

#include "platform/serial.h"

SerialLines& PosixSerialLines();

// The modem-control and exclusivity requests go through this call (arg may be null).
using SerialIoctlFn = int (*)(int fd, unsigned long request, int* arg);
void UseSerialIoctl(SerialIoctlFn fn);  // nullptr: the real ioctl
