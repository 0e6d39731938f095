// SPDX-License-Identifier: GPL-3.0-or-later
// The PTT port through the engine: names to devices, the refusal message, closing without a
// switch, and a switch that does not take.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/transmit_fixture.h"

namespace {

using PttTest = TransmitFixture;

TEST_F(PttTest, PortNamesMapToTheFirstFourSerialDevices) {
  EXPECT_EQ(SerialDevicePath("COM1"), "/dev/ttyS0");
  EXPECT_EQ(SerialDevicePath("COM2"), "/dev/ttyS1");
  EXPECT_EQ(SerialDevicePath("COM3"), "/dev/ttyS2");
  EXPECT_EQ(SerialDevicePath("COM4"), "/dev/ttyS3");
  for (const char* other : {"", "NONE", "none", "com1", "COM5", "COM", "XY", "COM1 "}) {
    EXPECT_EQ(SerialDevicePath(other), "") << other;
  }
}

TEST_F(PttTest, OpeningAPortLeavesBothLinesOff) {
  OpenPort("COM2");
  EXPECT_EQ(PttOpen, 1);
  EXPECT_GE(PttHandle, 0);
  EXPECT_EQ(lines.openedPaths, std::vector<std::string>{"/dev/ttyS1"});
  EXPECT_TRUE(lines.IsOpen(PttHandle));
  EXPECT_FALSE(lines.Keyed(PttHandle));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PttTest, APortThatCannotBeOpenedIsReported) {
  for (const char* name : {"none", "COM9", ""}) {
    boxes.clear();
    OpenPort(name);
    ASSERT_EQ(boxes.size(), 1u) << name;
    EXPECT_EQ(boxes[0].title, "OSTRAK Quintora Program");
    EXPECT_EQ(boxes[0].text, "Cannot open COM Port");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
    EXPECT_EQ(PttOpen, 0);
  }
  lines.failOpen = true;  // a mapped name whose device is missing or busy
  boxes.clear();
  OpenPort("COM1");
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(PttOpen, 0);
}

TEST_F(PttTest, APseudoTerminalOrAFileAsThePortIsRefusedSayingWhy) {
  int master = -1, slave = -1;
  char pty[64] = {};
  ASSERT_EQ(openpty(&master, &slave, pty, nullptr, nullptr), 0);
  ASSERT_EQ(std::string(pty).rfind("/dev/pts/", 0), 0u);  // never a real port
  const std::string file = (scratch.Path() / "not-a-port").string();
  ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  // The real serial lines, with COM1 and COM2 pointed at the stand-ins; COM3 and COM4 are never
  // opened here.
  UseSerialLines(nullptr);
  SetComDevicePaths({pty, file, "", ""});
  OpenPort("COM1");
  OpenPort("COM2");
  UseSerialLines(&lines);
  SetComDevicePaths({"", "", "", ""});
  close(slave);
  close(master);
  ASSERT_EQ(boxes.size(), 2u);
  const std::string ptyText =
      "Cannot open COM Port\nCOM1 (" + std::string(pty) + "): not a serial port (no modem lines: ";
  EXPECT_EQ(boxes[0].text.rfind(ptyText, 0), 0u) << boxes[0].text;
  EXPECT_EQ(boxes[1].text, "Cannot open COM Port\nCOM2 (" + file + "): not a serial port (" +
                               std::strerror(ENOTTY) + ")");
  EXPECT_EQ(PttOpen, 0);
}

TEST_F(PttTest, ClosingDoesNotSwitchTheLinesFirst) {
  OpenPort("COM1");
  const int handle = PttHandle;
  KeyPtt();
  const size_t changes = lines.changes.size();
  ClosePttPort();
  EXPECT_EQ(PttOpen, 0);
  EXPECT_FALSE(lines.IsOpen(handle));
  EXPECT_EQ(lines.changes.size(), changes);
  ClosePttPort();  // nothing open: nothing happens
  EXPECT_EQ(lines.closed.size(), 1u);
}

TEST_F(PttTest, KeyAndUnkeySwitchBothLinesTogether) {
  OpenPort("COM4");
  const int h = PttHandle;
  KeyPtt();
  UnkeyPtt();
  ASSERT_EQ(lines.changes.size(), 3u);  // the drop at the open, on, off
  EXPECT_TRUE(lines.changes[1].dtr && lines.changes[1].rts);
  EXPECT_FALSE(lines.changes[2].dtr || lines.changes[2].rts);
  for (const auto& c : lines.changes) EXPECT_EQ(c.handle, h);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PttTest, ASwitchThatDoesNotTakeNamesThePort) {
  OpenPort("COM2");
  lines.failSwitch = true;
  KeyPtt();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot switch PTT on COM2");
  UnkeyPtt();
  EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(PttTest, TheEndOfTheProgramDropsTheLinesSilently) {
  OpenPort("COM1");
  const int h = PttHandle;
  KeyPtt();
  ReleasePttPort();
  EXPECT_FALSE(lines.Keyed(h));
  EXPECT_FALSE(lines.IsOpen(h));
  EXPECT_EQ(PttOpen, 0);
  // Even when the switch cannot be confirmed, closing goes on without a box in the way.
  OpenPort("COM1");
  lines.failSwitch = true;
  ReleasePttPort();
  EXPECT_EQ(PttOpen, 0);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
