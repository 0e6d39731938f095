// SPDX-License-Identifier: GPL-3.0-or-later
// A sound stream lost under a transmission: released within two seconds by the path Tx OFF takes,
// the operator told once which device stopped and why, and the transmitter never keyed without
// playback; capture, gone with the same server, comes back by itself without a second box.
#include <algorithm>
#include <string>

#include "tests/support/devices_fixture.h"

namespace {

using namespace std::chrono_literals;

struct Loss {
  const char* name;
  bool rig;                            // keyed by CAT through the rig, else the serial lines
  std::string streamFailure;           // the backend's reason; empty: the stream just stalls
  std::chrono::milliseconds released;  // after the last block played
  std::string why;
  std::chrono::milliseconds latency{0};  // what the sound system reports for the stream
};

void PrintTo(const Loss& loss, std::ostream* os) {
  *os << loss.name;
}

class StreamLoss : public DevicesFixture, public ::testing::WithParamInterface<Loss> {
 protected:
  void SetUp() override {
    DevicesFixture::SetUp();
    now = std::chrono::steady_clock::time_point{200h};
    if (GetParam().rig) {
      SetPttKeying(PttMethod::Hamlib, kNetRigctlModel, "127.0.0.1:4532", 0);
      OpenRig();
      keyEvent = "rig ptt on";
      unkeyEvent = "rig ptt off";
    } else {
      OpenPort("COM1");
      keyEvent = "serial " + std::to_string(PttHandle) + " on";
      unkeyEvent = "serial " + std::to_string(PttHandle) + " off";
    }
    journal.clear();
  }
  bool Keyed() const { return GetParam().rig ? rig.keyed : lines.Keyed(PttHandle); }
  // The device plays a block and Timer2 comes round, as every 256 ms on the air.
  void PlayFor(std::chrono::milliseconds d) {
    for (auto t = 0ms; t < d; t += 256ms) {
      now += 256ms;
      PlayBlock();
    }
  }

  std::string keyEvent, unkeyEvent;
};

// Keyed only while the device has buffers of this transmission to play: never before it is open
// and written to, never after it is reset or closed.
void ExpectNeverKeyedWithoutPlayback(const std::vector<std::string>& journal,
                                     const std::string& key, const std::string& unkey) {
  bool playing = false, keyed = false;
  for (const std::string& e : journal) {
    if (e.rfind("output write", 0) == 0) playing = true;
    if (e == "output reset" || e == "output close") {
      EXPECT_FALSE(keyed) << "playback stopped with the transmitter keyed";
      playing = false;
    }
    if (e == key) {
      EXPECT_TRUE(playing) << "keyed without playback";
      keyed = true;
    }
    if (e == unkey) keyed = false;
  }
}

TEST_P(StreamLoss, ReleasesWithinTwoSecondsSwitchesToReceiveAndSaysWhyOnce) {
  const Loss& loss = GetParam();
  output.latency = loss.latency;
  Form1->Memo4->SetText("CQ CQ CQ CQ CQ CQ");
  Form1->Button1->Click();
  ASSERT_TRUE(Keyed());
  PlayFor(3s);
  ASSERT_TRUE(Keyed());

  // The sound server goes: the output stops taking sound (or says its stream is dead), and the
  // input cannot open until the server is back.
  output.streamFailure = loss.streamFailure;
  scriptedInput.SetOpenFails(true);
  const auto lost = now;
  while (Keyed() && now - lost < 5s) {
    now += 10ms;
    Form1->Timer2Timer();
  }
  EXPECT_EQ(now - lost, loss.released);
  EXPECT_LE(now - lost, 2s);
  EXPECT_FALSE(Keyed());

  // Tx OFF's own state: the window cannot tell the two apart.
  ExpectReceiveState();
  EXPECT_FALSE(output.IsOpen());
  Form1->Memo4->SetText("");
  Form1->Timer4Timer();
  EXPECT_EQ(Form1->StatusText(), "Not receiving: no audio, trying again in 0:01");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (MessageBoxCall{"OSTRAK CW Program",
                                      "Audio Output Device Stopped\n\"Scripted output\": " +
                                          loss.why + "\nPTT released, switched to receive",
                                      MessageIcon::Warning, true}));

  // Released first, once, and the box only after the switch.
  const auto at = [&](const std::string& e) {
    return std::find(journal.begin(), journal.end(), e) - journal.begin();
  };
  EXPECT_EQ(std::count(journal.begin(), journal.end(), unkeyEvent), 1);
  EXPECT_LT(at(unkeyEvent), at("output reset"));
  EXPECT_LT(at("input open"), at("box " + boxes[0].text));
  ExpectNeverKeyedWithoutPlayback(journal, keyEvent, unkeyEvent);

  // The server comes back: capture reopens by itself, with no box of its own.
  scriptedInput.SetOpenFails(false);
  for (int i = 0; i < 30 && !scriptedInput.IsOpen(); ++i) {
    now += 100ms;
    Form1->Timer3Timer();
  }
  EXPECT_TRUE(scriptedInput.IsStarted());
  EXPECT_EQ(boxes.size(), 1u);
  Form1->Timer4Timer();
  EXPECT_EQ(Form1->StatusText(), "Receiving");

  // And the next Tx ON transmits and keys as ever.
  output.streamFailure.clear();
  Form1->Button1->Click();
  ExpectTransmitState();
  EXPECT_TRUE(Keyed());
  ExpectNeverKeyedWithoutPlayback(journal, keyEvent, unkeyEvent);
}

TEST_P(StreamLoss, ASteadyTransmissionIsNeverCutShort) {
  Form1->Button1->Click();
  PlayFor(60s);
  // A sound card that is late by most of a second now and then is no stall.
  for (int i = 0; i < 10; ++i) {
    for (int tick = 0; tick < 90; ++tick) {
      now += 10ms;
      Form1->Timer2Timer();
    }
    PlayFor(256ms);
  }
  ExpectTransmitState();
  EXPECT_TRUE(Keyed());
  EXPECT_TRUE(boxes.empty());
}

// A sound server that takes its time over the first sound: PulseAudio's idle sink wakes only
// every two seconds or so, and the first buffer comes back only then. The transmission starts
// when the stream does and runs on; a stream that never takes sound is released at
// kOutputStartTime with its own words.
struct Start {
  const char* name;
  std::chrono::milliseconds firstBack;  // when the device finishes its first buffer; 0: never
  std::chrono::milliseconds released;   // 0: never released
  // Blocks the stream takes at once when it opens, as much as its latency holds, before the sink
  // plays any (ALSA's pulse plugin); the first buffer it finishes after those comes at firstBack.
  int held = 0;
  std::chrono::milliseconds latency{0};
};

void PrintTo(const Start& start, std::ostream* os) {
  *os << start.name;
}

class SlowStart : public DevicesFixture, public ::testing::WithParamInterface<Start> {
 protected:
  void SetUp() override {
    DevicesFixture::SetUp();
    now = std::chrono::steady_clock::time_point{200h};
    OpenPort("COM1");
    journal.clear();
  }
};

TEST_P(SlowStart, TheClockRunsFromTheFirstSoundTakenNotFromTxOn) {
  const Start& start = GetParam();
  Form1->Memo4->SetText("CQ CQ CQ");
  // Closing capture and opening playback take their own time, here most of a second.
  output.onEvent = [this](const std::string& e) {
    if (e == "output open") now += 900ms;
  };
  Form1->Button1->Click();
  ASSERT_TRUE(lines.Keyed(PttHandle));
  output.latency = start.latency;
  const auto opened = now;
  for (int i = 0; i < start.held; ++i) {
    now += 10ms;
    PlayBlock();
  }
  auto nextBack = opened + start.firstBack;
  while (lines.Keyed(PttHandle) && now - opened < 25s) {
    now += 10ms;
    if (start.firstBack.count() > 0 && now >= nextBack) {
      PlayBlock();
      nextBack += 256ms;
    } else {
      Form1->Timer2Timer();
    }
  }
  if (start.released.count() == 0) {
    EXPECT_TRUE(lines.Keyed(PttHandle));
    ExpectTransmitState();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    EXPECT_GT(Form1->Memo1->Text().size(), 0u) << "nothing was sent";
    return;
  }
  EXPECT_EQ(now - opened, start.released);
  ExpectReceiveState();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Audio Output Device Stopped\n\"Scripted output\": the sound system accepted no sound "
            "in 4 s\nPTT released, switched to receive");
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SlowStart,
    ::testing::Values(Start{"Prompt", 30ms, 0ms}, Start{"IdleSinkWakes", 1700ms, 0ms},
                      Start{"JustInTime", 3990ms, 0ms}, Start{"NeverStarts", 0ms, 4000ms},
                      // The buffer's blocks back at once are no sign of a running sink.
                      Start{"BufferFilledThenSinkWakes", 2500ms, 0ms, 2, 480ms},
                      Start{"BufferFilledThenNeverStarts", 0ms, 4000ms, 2, 480ms}),
    [](const ::testing::TestParamInfo<Start>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamLoss,
    ::testing::Values(
        Loss{"SerialStall", false, "", 1030ms, "it took no sound for a second"},
        Loss{"SerialDies", false, "Unanticipated host error", 10ms, "Unanticipated host error"},
        Loss{"RigStall", true, "", 1030ms, "it took no sound for a second"},
        // The host's latency is waited out on top: a completion can be that late.
        Loss{"SerialStallBehindLatency", false, "", 1160ms, "it took no sound for a second", 128ms},
        Loss{"RigDies", true, "Stream is stopped", 10ms, "Stream is stopped"}),
    [](const ::testing::TestParamInfo<Loss>& info) { return info.param.name; });

}  // namespace
