// SPDX-License-Identifier: GPL-3.0-or-later
// CM108 keying writes the chip's output report to its hidraw node; GPIO keying requests the line
// as an output, low, from the chip's character device and sets its value. The kernel's own
// interface is used for the GPIO chip rather than libgpiod: one request and one set is all it
// takes, and no library package is added for it.
#include "platform/posix/ptt_pins.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace {

int RealIoctl(int fd, unsigned long request, void* arg) {
  return ioctl(fd, request, arg);
}

GpioIoctlFn gpioIoctl = RealIoctl;

enum class Kind { Cm108, Gpio };
struct Pin {
  Kind kind;
  int number;  // the CM108's GPIO pin
};

bool WriteReport(int fd, int gpio, bool on) {
  const Cm108Report report = Cm108PttReport(gpio, on);
  return write(fd, report.bytes, sizeof report.bytes) == static_cast<ssize_t>(sizeof report.bytes);
}

class LinuxPins final : public PttPins {
 public:
  int OpenCm108(const std::string& path, int gpio, std::string& error) override {
    if (gpio < 1 || gpio > 8) {
      error = "GPIO " + std::to_string(gpio) + " is not one of 1 to 8";
      return -1;
    }
    if (path.empty() || path[0] != '/') {
      error = "not a device path";
      return -1;
    }
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = std::strerror(errno);
      return -1;
    }
    // Released at once: whatever keyed the pin before us, we start receiving.
    if (!WriteReport(fd, gpio, false)) {
      error = std::strerror(errno);
      close(fd);
      return -1;
    }
    pins_[fd] = {Kind::Cm108, gpio};
    return fd;
  }

  int OpenGpio(const std::string& path, int line, std::string& error) override {
    if (path.empty() || path[0] != '/') {
      error = "not a device path";
      return -1;
    }
    int chip = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (chip < 0) {
      error = std::strerror(errno);
      return -1;
    }
    gpio_v2_line_request request{};
    request.offsets[0] = static_cast<__u32>(line);
    request.num_lines = 1;
    std::strncpy(request.consumer, "quintor2", sizeof request.consumer - 1);
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    // Low from the request on, so the line never shows a moment of PTT.
    request.config.num_attrs = 1;
    request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    request.config.attrs[0].attr.values = 0;
    request.config.attrs[0].mask = 1;
    const int status = gpioIoctl(chip, GPIO_V2_GET_LINE_IOCTL, &request);
    const int reason = errno;
    close(chip);  // the line stays ours through its own descriptor
    if (status != 0) {
      error = reason == ENOTTY ? "not a GPIO chip" : std::strerror(reason);
      return -1;
    }
    pins_[request.fd] = {Kind::Gpio, line};
    return request.fd;
  }

  bool SetPtt(int handle, bool on) override {
    auto it = pins_.find(handle);
    if (it == pins_.end()) return false;
    if (it->second.kind == Kind::Cm108) return WriteReport(handle, it->second.number, on);
    gpio_v2_line_values values{};
    values.bits = on ? 1 : 0;
    values.mask = 1;
    return gpioIoctl(handle, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) == 0;
  }

  void Close(int handle) override {
    if (pins_.erase(handle) != 0) close(handle);
  }

 private:
  std::map<int, Pin> pins_;  // open handles
};

}  // namespace

Cm108Report Cm108PttReport(int gpio, bool on) {
  const auto bit = static_cast<unsigned char>(1u << (gpio - 1));
  return {{0, 0, static_cast<unsigned char>(on ? bit : 0), bit, 0}};
}

PttPins& LinuxPttPins() {
  static LinuxPins pins;
  return pins;
}

void UseGpioIoctl(GpioIoctlFn fn) {
  gpioIoctl = fn ? fn : RealIoctl;
}
