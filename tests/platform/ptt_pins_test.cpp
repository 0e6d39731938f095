// SPDX-License-Identifier: GPL-3.0-or-later
// The CM108 and GPIO-chip keying on Linux, never against a real device: the CM108 reports written
// to a regular file and a pseudo-terminal in its place, and the GPIO requests made through a
// stand-in for the chip's ioctl.
#include "platform/posix/ptt_pins.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/gpio.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened yields no bytes instead of an error, so the comparison with the
// expected reports is what fails.
Bytes FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Keying and releasing differ in the data byte alone: the mask byte names the pin both times, so a
// release drives that pin low and does not merely stop mentioning it.
TEST(Cm108Report, IsReportZeroThenDataThenTheDirectionMask) {
  for (int gpio = 1; gpio <= 8; ++gpio) {
    // Pins count from 1 and bits from 0: pin 3 gives 1 << 2 = 4, pin 8 gives 0x80.
    const unsigned char bit = static_cast<unsigned char>(1 << (gpio - 1));
    const Cm108Report on = Cm108PttReport(gpio, true);
    const Cm108Report off = Cm108PttReport(gpio, false);
    EXPECT_EQ(Bytes(on.bytes, on.bytes + 5), (Bytes{0, 0, bit, bit, 0})) << gpio;
    EXPECT_EQ(Bytes(off.bytes, off.bytes + 5), (Bytes{0, 0, 0, bit, 0})) << gpio;
  }
}

// Each write moves the descriptor's offset on, so the regular file collects the reports one after
// another and its content is the full history of the handle.
TEST(Cm108Pins, WritesTheReleaseAtTheOpenThenOneReportPerSwitch) {
  ScratchDirectory scratch;
  const auto node = scratch.Path() / "hidraw";
  // The file has to exist beforehand, since opening a missing node is refused with ENOENT.
  std::ofstream(node).close();
  PttPins& pins = LinuxPttPins();
  std::string error;
  const int handle = pins.OpenCm108(node.string(), 3, error);
  ASSERT_GE(handle, 0) << error;
  // Read before any SetPtt, so these five bytes can only come from the open itself: pin 3 is
  // driven low from the start.
  EXPECT_EQ(FileBytes(node), (Bytes{0, 0, 0, 4, 0}));
  EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_TRUE(pins.SetPtt(handle, true));
  EXPECT_TRUE(pins.SetPtt(handle, false));
  pins.Close(handle);
  // A closed descriptor makes fcntl fail. Nothing is opened between the close and this check, so
  // the number cannot have been handed out again.
  EXPECT_EQ(fcntl(handle, F_GETFD), -1);
  // Fifteen bytes are three reports: the release at the open, the key, the unkey. Close adds none
  // of its own.
  EXPECT_EQ(FileBytes(node), (Bytes{0, 0, 0, 4, 0, 0, 0, 4, 4, 0, 0, 0, 0, 4, 0}));
}

TEST(Cm108Pins, APseudoTerminalInPlaceOfTheNodeReceivesTheSameBytes) {
  int master = -1, slave = -1;
  char name[64] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // Stops here unless the name is a pseudo-terminal's, so no report can reach a real device.
  ASSERT_EQ(std::string(name).rfind("/dev/pts/", 0), 0u);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);  // the bytes pass as they are
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  PttPins& pins = LinuxPttPins();
  std::string error;
  const int handle = pins.OpenCm108(name, 8, error);
  ASSERT_GE(handle, 0) << error;
  ASSERT_TRUE(pins.SetPtt(handle, true));
  // Two reports of five bytes: the release at the open and the key-down.
  unsigned char got[10] = {};
  size_t n = 0;
  // A read from a terminal may return fewer bytes than asked for, so the reports are gathered
  // until both are whole. The read blocks, so a report that never came would hang here.
  while (n < sizeof got) {
    const ssize_t r = read(master, got + n, sizeof got - n);
    ASSERT_GT(r, 0);
    n += static_cast<size_t>(r);
  }
  EXPECT_EQ(Bytes(got, got + 10), (Bytes{0, 0, 0, 0x80, 0, 0, 0, 0x80, 0x80, 0}));
  pins.Close(handle);
  close(slave);
  close(master);
}

TEST(Cm108Pins, ARefusedOpenSaysWhy) {
  ScratchDirectory scratch;
  const auto folder = scratch.Path();
  PttPins& pins = LinuxPttPins();
  struct Case {
    std::string path;
    int gpio;
    std::string error;
  };
  // The pin rows use a path that does not exist and still expect the pin's message, which fixes
  // the order: the pin number is checked before the node is opened. A folder gets EISDIR because
  // it cannot be opened for writing.
  const Case cases[] = {
      {(folder / "missing").string(), 3, std::strerror(ENOENT)},
      {folder.string(), 3, std::strerror(EISDIR)},
      {"hidraw0", 3, "not a device path"},
      {(folder / "missing").string(), 9, "GPIO 9 is not one of 1 to 8"},
      {(folder / "missing").string(), 0, "GPIO 0 is not one of 1 to 8"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(pins.OpenCm108(c.path, c.gpio, error), -1) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

// The chip as the stand-in sees it: each request, and the values set on the line it handed out.
struct ChipStandIn {
  std::vector<gpio_v2_line_request> requests;
  std::vector<unsigned long long> values;  // bits, one per set
  std::vector<unsigned long long> masks;
  int lineFd = -1;
  int refuse = 0;  // errno for the line request, 0 to grant it
};
ChipStandIn chip;

// It is handed over as a plain function and can carry no state of its own, so it works on the
// global chip. It answers the two requests the keying needs and turns down the rest.
int StandInGpioIoctl(int, unsigned long request, void* arg) {
  if (request == GPIO_V2_GET_LINE_IOCTL) {
    auto* r = static_cast<gpio_v2_line_request*>(arg);
    chip.requests.push_back(*r);
    if (chip.refuse) {
      errno = chip.refuse;
      return -1;
    }
    // A real descriptor, so that closing the handle can be checked with fcntl afterwards.
    chip.lineFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    r->fd = chip.lineFd;
    return 0;
  }
  if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) {
    auto* v = static_cast<gpio_v2_line_values*>(arg);
    chip.values.push_back(v->bits);
    chip.masks.push_back(v->mask);
    return 0;
  }
  // What the kernel answers to an ioctl that a file does not know.
  errno = ENOTTY;
  return -1;
}

class GpioPins : public ::testing::Test {
 protected:
  void SetUp() override {
    // The chip is global and would otherwise carry requests and a refusal over from the test
    // before.
    chip = ChipStandIn{};
    // A regular file stands in for /dev/gpiochipN: it opens, and the stand-in answers for it.
    std::ofstream(chipPath_).close();
  }
  // The replaced ioctl outlives the fixture, so the real one is put back even when an assertion
  // ended the test early.
  void TearDown() override { UseGpioIoctl(nullptr); }
  ScratchDirectory scratch_;
  // Built from scratch_, which must therefore stay declared above it.
  std::filesystem::path chipPath_ = scratch_.Path() / "gpiochip";
};

TEST_F(GpioPins, RequestsTheLineAsALowOutputAndSetsItsValue) {
  UseGpioIoctl(StandInGpioIoctl);
  PttPins& pins = LinuxPttPins();
  std::string error;
  const int handle = pins.OpenGpio(chipPath_.string(), 17, error);
  ASSERT_GE(handle, 0) << error;
  // The handle is the descriptor of the requested line, not that of the chip.
  EXPECT_EQ(handle, chip.lineFd);
  ASSERT_EQ(chip.requests.size(), 1u);
  const gpio_v2_line_request& r = chip.requests[0];
  EXPECT_EQ(r.num_lines, 1u);
  EXPECT_EQ(r.offsets[0], 17u);
  EXPECT_STREQ(r.consumer, "quintor2");
  EXPECT_EQ(r.config.flags, static_cast<__u64>(GPIO_V2_LINE_FLAG_OUTPUT));
  ASSERT_EQ(r.config.num_attrs, 1u);
  EXPECT_EQ(r.config.attrs[0].attr.id, static_cast<__u32>(GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES));
  EXPECT_EQ(r.config.attrs[0].attr.values, 0u);  // low from the request on
  EXPECT_EQ(r.config.attrs[0].mask, 1u);
  // The low level came with the request itself, so no separate set was needed.
  EXPECT_TRUE(chip.values.empty());

  EXPECT_TRUE(pins.SetPtt(handle, true));
  EXPECT_TRUE(pins.SetPtt(handle, false));
  EXPECT_EQ(chip.values, (std::vector<unsigned long long>{1, 0}));
  EXPECT_EQ(chip.masks, (std::vector<unsigned long long>{1, 1}));
  pins.Close(handle);
  EXPECT_EQ(fcntl(handle, F_GETFD), -1);
}

TEST_F(GpioPins, ARefusedRequestSaysWhyAndLeavesNothingOpen) {
  UseGpioIoctl(StandInGpioIoctl);
  chip.refuse = EBUSY;
  std::string error;
  EXPECT_EQ(LinuxPttPins().OpenGpio(chipPath_.string(), 3, error), -1);
  EXPECT_EQ(error, std::strerror(EBUSY));
  // Without the stand-in a regular file is asked for real, and is no chip.
  UseGpioIoctl(nullptr);
  // The regular file opens, but the real ioctl does not know the request; that case gets a text of
  // its own, while a missing path below gets the system's.
  EXPECT_EQ(LinuxPttPins().OpenGpio(chipPath_.string(), 3, error), -1);
  EXPECT_EQ(error, "not a GPIO chip");
  EXPECT_EQ(LinuxPttPins().OpenGpio((scratch_.Path() / "none").string(), 3, error), -1);
  EXPECT_EQ(error, std::strerror(ENOENT));
}

}  // namespace
