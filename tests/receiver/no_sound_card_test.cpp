// SPDX-License-Identifier: GPL-3.0-or-later
// Startup on a machine without any sound input: no sound server answers and PortAudio finds
// nothing to open; the program warns once, saying why, and still reaches the receiving state,
// with a still waterfall.
#include <unistd.h>

#include <cstdlib>

#include "receiver_test_support.h"

namespace {

TEST(NoSoundCard, StartupWarnsOnceAndReachesReceiving) {
  // An ALSA configuration whose only device names a card that is not there, and no sound
  // server: PortAudio sees no input device at all, whatever the machine has.
  char config[] = "/tmp/quintor-alsa-XXXXXX";
  int fd = mkstemp(config);
  ASSERT_GE(fd, 0);
  const char text[] = "pcm.!default { type hw card 99 }\n";
  ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
  close(fd);
  setenv("ALSA_CONFIG_PATH", config, 1);
  setenv("PULSE_SERVER", "unix:/nonexistent/quintor", 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  std::vector<MessageBoxCall> boxes;
  SetMessageBoxSink([&](const MessageBoxCall& call) { boxes.push_back(call); });
  UseAudioInput(nullptr);
  Form1 = new TForm1();

  Form1->FormActivate();
  // The usual words first, then the default and the sound server's reason.
  const std::string expected =
      "Cannot Open Audio Input Device\n\"System default\": the sound server cannot be reached: "
      "Connection refused";
  int inputWarnings = 0;
  for (const MessageBoxCall& box : boxes) {
    if (box.text.rfind("Cannot Open Audio Input Device", 0) != 0) continue;
    ++inputWarnings;
    EXPECT_EQ(box.title, "OSTRAK CW Program");
    EXPECT_EQ(box.icon, MessageIcon::Warning);
  }
  EXPECT_EQ(inputWarnings, 1);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, expected);
  EXPECT_EQ(InputBlock, nullptr);
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_TRUE(Form1->Timer3->Enabled());
  EXPECT_TRUE(Form1->Button1->Enabled());
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");

  // The timers tick on and find nothing to do.
  for (int i = 0; i < 20; ++i) {
    Form1->Timer3Timer();
    Form1->Timer1Timer();
  }
  EXPECT_EQ(CaptureWriteCount, 0u);
  EXPECT_EQ(CaptureStarted.load(), 0);
  for (int x = 0; x < 512; ++x) ASSERT_EQ(Form1->Image1->Canvas().Pixel(x, 19), kWhite);

  CloseAudioInput();
  SetMessageBoxSink(nullptr);
  delete Form1;
  Form1 = nullptr;
  unlink(config);
}

}  // namespace
