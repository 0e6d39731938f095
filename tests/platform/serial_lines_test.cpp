// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX serial lines against pseudo-terminals (never a real port): open flags, refusal without
// modem lines, exclusivity, and the exact modem requests, with a pty's missing lines stood in for.
#include "platform/posix/serial_lines.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The modem lines a real port would have, and every request that reached them.
struct ModemStandIn {
  // TIOCM_* bits that are up at the moment.
  int lines = 0;
  bool switchTakes = true;  // false: an adapter that no longer answers to BIS/BIC
  // When false, TIOCMGET fails with EIO.
  bool readWorks = true;
  struct Call {
    unsigned long request;
    // The value passed in, 0 for a null pointer. For TIOCMGET that is the caller's variable before
    // it is filled in.
    int arg;
  };
  std::vector<Call> calls;
};
ModemStandIn modem;

// Every request is logged before it is answered, so the ones that fail or go on to the kernel
// count too, and tests can check the exact sequence.
int StandInIoctl(int fd, unsigned long request, int* arg) {
  modem.calls.push_back({request, arg ? *arg : 0});
  switch (request) {
    case TIOCMBIS:
      // Success is returned even when the line does not move, so only reading the lines back can
      // reveal it.
      if (modem.switchTakes) modem.lines |= *arg;
      return 0;
    case TIOCMBIC:
      if (modem.switchTakes) modem.lines &= ~*arg;
      return 0;
    case TIOCMGET:
      if (!modem.readWorks) {
        errno = EIO;
        return -1;
      }
      *arg = modem.lines;
      return 0;
    default:
      return ioctl(fd, request, arg);  // exclusivity goes to the real pty
  }
}

// The count includes the entries "." and ".." and the descriptor of the listing itself. These are
// the same at each call, so only the difference between two counts means anything.
int OpenFds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

class SerialLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both ends stay open for the whole test, so the terminal's settings and its exclusive mark
    // can still be read after the port under test is closed.
    ASSERT_EQ(openpty(&master_, &slave_, name_, nullptr, nullptr), 0);
    path_ = name_;
    ASSERT_EQ(path_.rfind("/dev/pts/", 0), 0u);  // a pseudo-terminal, never a real port
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    modem = ModemStandIn{};
    modem.lines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS;  // as the kernel leaves them on open
  }
  void TearDown() override {
    // The replacement is not tied to the fixture, and some tests need the real ioctl.
    UseSerialIoctl(nullptr);
    close(slave_);
    close(master_);
  }
  // Compares against the settings saved in SetUp. An ASSERT in here leaves only this helper, not
  // the calling test.
  void ExpectTermiosUnchanged() {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);  // HUPCL among them
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before_));
  }
  // Exclusivity belongs to the terminal, not to a descriptor, so it can be asked for through
  // slave_ whichever descriptor set it.
  bool Exclusive() {
    int excl = 0;
    EXPECT_EQ(ioctl(slave_, TIOCGEXCL, &excl), 0);
    return excl != 0;
  }

  int master_ = -1, slave_ = -1;
  char name_[64] = {};
  std::string path_;
  termios before_{};
  SerialLines& serial = PosixSerialLines();
};

TEST_F(SerialLinesTest, APtyHasNoModemLinesAndIsRefused) {
  const int fds = OpenFds();
  EXPECT_EQ(serial.Open(path_), -1);
  EXPECT_EQ(OpenFds(), fds);  // nothing left open
  EXPECT_FALSE(Exclusive());  // nor left exclusive
  ExpectTermiosUnchanged();
}

TEST_F(SerialLinesTest, NamesThatAreNoDeviceAreRefusedWithoutOpening) {
  const int fds = OpenFds();
  EXPECT_EQ(serial.Open(""), -1);
  EXPECT_EQ(serial.Open("pts/0"), -1);
  EXPECT_EQ(serial.Open("/dev/quintor-no-such-port"), -1);
  EXPECT_EQ(OpenFds(), fds);
}

TEST_F(SerialLinesTest, OpensReadWriteNonBlockingCloseOnExecAndDropsBothLinesAtOnce) {
  UseSerialIoctl(StandInIoctl);
  int fd = serial.Open(path_);
  ASSERT_GE(fd, 0);
  int flags = fcntl(fd, F_GETFL);
  // The access mode is a small number within the flags, not a bit of its own, so it has to be
  // masked out before comparing.
  EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
  EXPECT_NE(flags & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  // Exclusive, then one drop of both lines, then the read-back.
  ASSERT_EQ(modem.calls.size(), 3u);
  EXPECT_EQ(modem.calls[0].request, static_cast<unsigned long>(TIOCEXCL));
  EXPECT_EQ(modem.calls[1].request, static_cast<unsigned long>(TIOCMBIC));
  // One request for both lines, so neither stays up for a moment after the other.
  EXPECT_EQ(modem.calls[1].arg, TIOCM_DTR | TIOCM_RTS);
  EXPECT_EQ(modem.calls[2].request, static_cast<unsigned long>(TIOCMGET));
  // DTR, RTS and CTS were up; clearing the first two leaves CTS, an input that is not ours to
  // switch.
  EXPECT_EQ(modem.lines, TIOCM_CTS);
  EXPECT_TRUE(Exclusive());
  ExpectTermiosUnchanged();
  serial.Close(fd);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  // slave_ still holds the terminal open, so closing the descriptor alone would not have lifted
  // the exclusive mark.
  EXPECT_FALSE(Exclusive());
}

TEST_F(SerialLinesTest, AnOpenPortCannotBeOpenedByAnotherProgram) {
  UseSerialIoctl(StandInIoctl);
  int fd = serial.Open(path_);
  ASSERT_GE(fd, 0);
  // The superuser passes TIOCEXCL, so the other program runs as an ordinary user.
  ASSERT_EQ(fchmod(slave_, 0666), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the user id is given up, the process may no longer change its
    // group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    int other = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The child reports by exit status: 0 for EBUSY alone, 1 for an open that worked or failed
    // otherwise, 3 if it could not drop its rights. _exit keeps it from running the test program's
    // own exit handlers.
    _exit(other < 0 && errno == EBUSY ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a second open was not refused with EBUSY";
  serial.Close(fd);
}

TEST_F(SerialLinesTest, OpeningDoesNotMakeThePortTheControllingTerminal) {
  UseSerialIoctl(StandInIoctl);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A session leader without a terminal acquires the first one it opens without O_NOCTTY, so
    // this child would show a missing flag.
    if (setsid() < 0) _exit(3);  // a session without a terminal, ready to acquire one
    int fd = PosixSerialLines().Open(path_);
    if (fd < 0) _exit(4);
    // /dev/tty opens only for a process that has a controlling terminal, so failing here is the
    // good result.
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    _exit(tty < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Two ways to distrust a port: the read-back fails, or it works and shows the lines still up after
// the drop. Either way the exclusive mark must be gone again.
TEST_F(SerialLinesTest, RefusedWhenTheLinesCannotBeReadOrStayUp) {
  UseSerialIoctl(StandInIoctl);
  modem.readWorks = false;
  EXPECT_EQ(serial.Open(path_), -1);
  EXPECT_FALSE(Exclusive());
  modem = ModemStandIn{};
  modem.lines = TIOCM_DTR | TIOCM_RTS;
  modem.switchTakes = false;
  EXPECT_EQ(serial.Open(path_), -1);
  EXPECT_FALSE(Exclusive());
}

TEST_F(SerialLinesTest, KeysWithOneSetAndUnkeysWithOneClearOfBothLines) {
  UseSerialIoctl(StandInIoctl);
  int fd = serial.Open(path_);
  ASSERT_GE(fd, 0);
  // Forgets the three requests made by the open, so the indexes below count from the first switch.
  modem.calls.clear();
  EXPECT_TRUE(serial.SetPtt(fd, true));
  EXPECT_EQ(modem.lines & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
  EXPECT_TRUE(serial.SetPtt(fd, false));
  EXPECT_EQ(modem.lines & (TIOCM_DTR | TIOCM_RTS), 0);
  // Each switch is one change followed by one read-back.
  ASSERT_EQ(modem.calls.size(), 4u);
  EXPECT_EQ(modem.calls[0].request, static_cast<unsigned long>(TIOCMBIS));
  EXPECT_EQ(modem.calls[0].arg, TIOCM_DTR | TIOCM_RTS);
  EXPECT_EQ(modem.calls[1].request, static_cast<unsigned long>(TIOCMGET));
  EXPECT_EQ(modem.calls[2].request, static_cast<unsigned long>(TIOCMBIC));
  EXPECT_EQ(modem.calls[2].arg, TIOCM_DTR | TIOCM_RTS);
  EXPECT_EQ(modem.calls[3].request, static_cast<unsigned long>(TIOCMGET));
  ExpectTermiosUnchanged();
  serial.Close(fd);
}

TEST_F(SerialLinesTest, ASwitchThatDoesNotTakeIsReported) {
  UseSerialIoctl(StandInIoctl);
  int fd = serial.Open(path_);
  ASSERT_GE(fd, 0);
  modem.switchTakes = false;  // the adapter was pulled out
  EXPECT_FALSE(serial.SetPtt(fd, true));
  modem.switchTakes = true;
  // A failed switch does not spoil the handle: it works again as soon as the lines answer.
  EXPECT_TRUE(serial.SetPtt(fd, true));
  modem.switchTakes = false;
  EXPECT_FALSE(serial.SetPtt(fd, false));  // still keyed: must not pass unnoticed
  modem.readWorks = false;
  modem.switchTakes = true;
  // The clear takes this time, but the lines cannot be read, and an unconfirmed release counts as
  // a failure.
  EXPECT_FALSE(serial.SetPtt(fd, false));
  serial.Close(fd);
}

TEST_F(SerialLinesTest, ARefusedPortSaysWhy) {
  // The process id keeps test programs running side by side apart.
  const std::string file = "/tmp/quintor-serial-" + std::to_string(getpid());
  // A failed open gives -1, and closing that fails too, so one check covers both calls.
  ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  struct Case {
    std::string path;
    std::string reasonStart;
  };
  // The first two rows fail at different points: a pseudo-terminal is a terminal without modem
  // lines, a regular file is no terminal at all.
  const Case cases[] = {
      {path_, "not a serial port (no modem lines: "},  // a pseudo-terminal has none
      {file, "not a serial port (" + std::string(std::strerror(ENOTTY)) + ")"},
      {"/dev/quintor-no-such-port", std::strerror(ENOENT)},
      {"ttyS0", "not a device path"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serial.Open(c.path), -1) << c.path;
    // Searching backwards from position 0 can only match at the start, so this tests a prefix; the
    // system's text after "no modem lines: " is left open.
    EXPECT_EQ(serial.OpenFailure().rfind(c.reasonStart, 0), 0u)
        << c.path << ": " << serial.OpenFailure();
  }
  unlink(file.c_str());
  UseSerialIoctl(StandInIoctl);
  const int fd = serial.Open(path_);
  EXPECT_GE(fd, 0);
  // A successful open wipes the reason left by the last refusal.
  EXPECT_EQ(serial.OpenFailure(), "");
  serial.Close(fd);
}

TEST_F(SerialLinesTest, OneLineAloneIsSwitchedAndTheOtherLeftDown) {
  struct Case {
    SerialPttLines keying;
    int mask;
  };
  for (const Case& c : {Case{SerialPttLines::Rts, TIOCM_RTS}, Case{SerialPttLines::Dtr, TIOCM_DTR},
                        Case{SerialPttLines::Both, TIOCM_DTR | TIOCM_RTS}}) {
    modem = ModemStandIn{};
    modem.lines = TIOCM_DTR | TIOCM_RTS;
    UseSerialIoctl(StandInIoctl);
    const int fd = serial.Open(path_, c.keying);
    ASSERT_GE(fd, 0);
    // Both dropped at the open, whichever keys.
    EXPECT_EQ(modem.lines & (TIOCM_DTR | TIOCM_RTS), 0);
    modem.calls.clear();
    EXPECT_TRUE(serial.SetPtt(fd, true));
    // Masked with both lines and compared with one, so the line that does not key is shown to stay
    // down.
    EXPECT_EQ(modem.lines & (TIOCM_DTR | TIOCM_RTS), c.mask);
    EXPECT_TRUE(serial.SetPtt(fd, false));
    EXPECT_EQ(modem.lines & (TIOCM_DTR | TIOCM_RTS), 0);
    ASSERT_EQ(modem.calls.size(), 4u);
    // Calls 0 and 2 are the set and the clear; 1 and 3 are the read-backs between them.
    EXPECT_EQ(modem.calls[0].arg, c.mask);
    EXPECT_EQ(modem.calls[2].arg, c.mask);
    serial.Close(fd);
  }
}

// The descriptor goes straight to SetPtt without an Open. The kernel refuses the modem requests on
// it, so releasing must report failure just as keying does.
TEST_F(SerialLinesTest, SwitchingAPtyCannotBeConfirmed) {
  EXPECT_FALSE(serial.SetPtt(slave_, true));
  EXPECT_FALSE(serial.SetPtt(slave_, false));
  ExpectTermiosUnchanged();
}

}  // namespace
