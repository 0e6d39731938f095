// SPDX-License-Identifier: GPL-3.0-or-later
// PTT on a serial port: opened exclusively, never as the controlling terminal, DTR and RTS dropped
// at once and then the keying lines switched together; no other setting is touched, HUPCL included.
#include "platform/posix/serial_lines.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace {

int RealIoctl(int fd, unsigned long request, int* arg) {
  return ioctl(fd, request, arg);
}

SerialIoctlFn serialIoctl = RealIoctl;

constexpr int kPttLines = TIOCM_DTR | TIOCM_RTS;

int KeyingMask(SerialPttLines keying) {
  switch (keying) {
    case SerialPttLines::Rts:
      return TIOCM_RTS;
    case SerialPttLines::Dtr:
      return TIOCM_DTR;
    case SerialPttLines::Both:
      break;
  }
  return kPttLines;
}

std::string ErrnoText(int error) {
  return std::strerror(error);
}

// HUPCL stays as the port has it: with it, the kernel drops both lines when the program dies with
// the port open.
class PosixLines final : public SerialLines {
 public:
  int Open(const std::string& devicePath, SerialPttLines keying) override {
    failure_.clear();
    // Only absolute device paths: a relative name would open a file in the working directory.
    if (devicePath.empty() || devicePath[0] != '/') {
      failure_ = "not a device path";
      return -1;
    }
    // Non-blocking, so the open does not wait for a carrier the radio never raises.
    int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      failure_ = ErrnoText(errno);
      return -1;
    }
    // A file or any other non-terminal has no lines to key; it is told apart before anything is
    // asked of it.
    termios attributes{};
    if (tcgetattr(fd, &attributes) != 0) {
      failure_ = "not a serial port (" + ErrnoText(errno) + ")";
      close(fd);
      return -1;
    }
    if (serialIoctl(fd, TIOCEXCL, nullptr) != 0) {
      failure_ = ErrnoText(errno);
      close(fd);
      return -1;
    }
    // The kernel raised both lines on open; drop them before anything else can happen.
    int lines = kPttLines;
    serialIoctl(fd, TIOCMBIC, &lines);
    // A port whose lines cannot be read back could not be trusted to unkey. A pseudo-terminal
    // ends here: it has no modem lines.
    lines = 0;
    if (serialIoctl(fd, TIOCMGET, &lines) != 0) {
      failure_ = "not a serial port (no modem lines: " + ErrnoText(errno) + ")";
    } else if ((lines & kPttLines) != 0) {
      failure_ = "DTR and RTS do not drop";
    }
    if (!failure_.empty()) {
      serialIoctl(fd, TIOCNXCL, nullptr);
      close(fd);
      return -1;
    }
    keying_[fd] = KeyingMask(keying);
    return fd;
  }

  std::string OpenFailure() const override { return failure_; }

  bool SetPtt(int handle, bool on) override {
    auto it = keying_.find(handle);
    const int mask = it == keying_.end() ? kPttLines : it->second;
    int lines = mask;
    serialIoctl(handle, on ? TIOCMBIS : TIOCMBIC, &lines);
    lines = 0;
    if (serialIoctl(handle, TIOCMGET, &lines) != 0) return false;
    return (lines & mask) == (on ? mask : 0);
  }

  void Close(int handle) override {
    keying_.erase(handle);
    serialIoctl(handle, TIOCNXCL, nullptr);
    close(handle);
  }

 private:
  std::string failure_;
  std::map<int, int> keying_;  // open handles and the lines each keys
};

}  // namespace

SerialLines& PosixSerialLines() {
  static PosixLines lines;
  return lines;
}

void UseSerialIoctl(SerialIoctlFn fn) {
  serialIoctl = fn ? fn : RealIoctl;
}
