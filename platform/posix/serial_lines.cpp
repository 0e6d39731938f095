// PTT on a serial port: opened exclusively, never as the controlling terminal, DTR and RTS dropped
// at once and then switched together; no other setting is touched, HUPCL included.
#include "platform/posix/serial_lines.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

int RealIoctl(int fd, unsigned long request, int* arg) {
  return ioctl(fd, request, arg);
}

SerialIoctlFn serialIoctl = RealIoctl;

constexpr int kPttLines = TIOCM_DTR | TIOCM_RTS;

// HUPCL stays as the port has it: with it, the kernel drops both lines when the program dies with
// the port open.
class PosixLines final : public SerialLines {
 public:
  int Open(const std::string& devicePath) override {
    // Only absolute device paths: a relative name would open a file in the working directory.
    if (devicePath.empty() || devicePath[0] != '/') return -1;
    // Non-blocking, so the open does not wait for a carrier the radio never raises.
    int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (serialIoctl(fd, TIOCEXCL, nullptr) != 0) {
      close(fd);
      return -1;
    }
    // The kernel raised both lines on open; drop them before anything else can happen.
    int lines = kPttLines;
    serialIoctl(fd, TIOCMBIC, &lines);
    // A port whose lines cannot be read back could not be trusted to unkey.
    lines = 0;
    if (serialIoctl(fd, TIOCMGET, &lines) != 0 || (lines & kPttLines) != 0) {
      serialIoctl(fd, TIOCNXCL, nullptr);
      close(fd);
      return -1;
    }
    return fd;
  }

  bool SetPtt(int handle, bool on) override {
    int lines = kPttLines;
    serialIoctl(handle, on ? TIOCMBIS : TIOCMBIC, &lines);
    lines = 0;
    if (serialIoctl(handle, TIOCMGET, &lines) != 0) return false;
    return (lines & kPttLines) == (on ? kPttLines : 0);
  }

  void Close(int handle) override {
    serialIoctl(handle, TIOCNXCL, nullptr);
    close(handle);
  }
};

}  // namespace

SerialLines& PosixSerialLines() {
  static PosixLines lines;
  return lines;
}

void UseSerialIoctl(SerialIoctlFn fn) {
  serialIoctl = fn ? fn : RealIoctl;
}
