// SPDX-License-Identifier: GPL-3.0-or-later
// The status line's words: the transmit times for given facts, and the facts gathered from the
// engine while it transmits, by the harness's clock.
#include "station/status_line.h"

#include <chrono>
#include <string>

#include "tests/support/transmit_fixture.h"

namespace {

using namespace std::chrono_literals;
constexpr std::chrono::sys_days kDay{std::chrono::year{2026} / 12 / 17};

TEST(StatusLineText, SaysWhatTheFactsAre) {
  struct Case {
    StatusFacts facts;
    std::string text;
  };
  const Case cases[] = {
      {{.transmitting = false}, "Receiving"},
      {{.transmitting = false, .soundInput = false}, "Not receiving: no sound input"},
      {{.transmitting = false, .blocksLeft = 72}, "Receiving, 0:19 of text queued"},
      // Capture lost, tried again by itself: the wait to the next try, rounded up.
      {{.transmitting = false, .soundInput = false, .inputRetryIn = 3200ms, .blocksLeft = 72},
       "Not receiving: no audio, trying again in 0:04, 0:19 of text queued"},
      {{.transmitting = true}, "Transmitting for 0:00, buffer empty"},
      // 1 block is 0.256 s, shown as a whole second; elapsed time is counted down to the second.
      {{.transmitting = true, .onAir = 59999ms, .blocksLeft = 1},
       "Transmitting for 0:59, 0:01 left"},
      // A CQ of 1400 blocks: 358.4 s.
      {{.transmitting = true, .onAir = 61s, .blocksLeft = 1400},
       "Transmitting for 1:01, 5:59 left"},
      {{.transmitting = true, .onAir = 3723s, .blocksLeft = 15000},
       "Transmitting for 1:02:03, 1:04:00 left"},
      {{.transmitting = true, .onAir = 90s, .blocksLeft = 40, .identifying = true},
       "Transmitting for 1:30, CW ID, 0:11 left"},
      {{.transmitting = true, .onAir = 12500ms, .blocksLeft = 6, .timeoutMinutes = 10},
       "Transmitting for 0:12, 0:02 left, time-out in 9:48"},
      // Past the time-out (before the next tick switches) it does not count below zero.
      {{.transmitting = true, .onAir = 601s, .timeoutMinutes = 10},
       "Transmitting for 10:01, buffer empty, time-out in 0:00"},
      // What keys comes last, and only while transmitting.
      {{.transmitting = true, .blocksLeft = 4, .timeoutMinutes = 10, .ptt = "PTT: COM1 RTS keyed"},
       "Transmitting for 0:00, 0:02 left, time-out in 10:00, PTT: COM1 RTS keyed"},
      {{.transmitting = true, .ptt = "PTT: not keyed (rig not open)"},
       "Transmitting for 0:00, buffer empty, PTT: not keyed (rig not open)"},
      {{.transmitting = false, .ptt = "PTT: none"}, "Receiving"},
      // Between scheduled slots: the next one's UTC start, the wait rounded up, and the count.
      {{.transmitting = false,
        .schedule = ScheduleStatus{.nextStart = kDay + 10h + 12min + 30s,
                                   .startsIn = 191200ms,
                                   .number = 4,
                                   .count = 12}},
       "Receiving. Next slot 10:12:30 UTC (in 3:12), 4 of 12"},
      {{.transmitting = false,
        .blocksLeft = 72,
        .schedule = ScheduleStatus{.nextStart = kDay + 23h + 59min, .startsIn = 2h, .number = 7}},
       "Receiving, 0:19 of text queued. Next slot 23:59:00 UTC (in 2:00:00), slot 7"},
      {{.transmitting = false, .schedule = ScheduleStatus{.paused = true}},
       "Receiving. Schedule paused"},
      // A slot on the air shows the transmission alone.
      {{.transmitting = true, .schedule = ScheduleStatus{.number = 2, .count = 3}},
       "Transmitting for 0:00, buffer empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusLineText(c.facts), c.text);
}

class StatusFromEngine : public TransmitFixture {
 protected:
  void TearDown() override {
    SetTransmitTimeout(0);
    TransmitFixture::TearDown();
  }
};

TEST_F(StatusFromEngine, CountsTheBufferTheCharacterUnderWayAndTheClock) {
  now = std::chrono::steady_clock::time_point{500h};
  SetTransmitTimeout(5);
  StatusFacts receive = CurrentStatus("CQ");
  EXPECT_FALSE(receive.transmitting);
  EXPECT_TRUE(receive.soundInput);
  EXPECT_EQ(receive.blocksLeft, 66u);
  EXPECT_EQ(receive.onAir, 0ms);

  Form1->Memo4->SetText("CQ");
  StartTransmit();
  PlayBlock();  // C taken, its first block gone
  now += 1500ms;
  StatusFacts facts = CurrentStatus(Form1->Memo4->Text());
  EXPECT_TRUE(facts.transmitting);
  EXPECT_EQ(facts.onAir, 1500ms);
  EXPECT_EQ(facts.blocksLeft, 29u + 36u);
  EXPECT_EQ(facts.timeoutMinutes, 5);
  EXPECT_FALSE(facts.identifying);

  // Once the buffer is empty, the idle space is no text left to send.
  for (int i = 0; i < 29 + 36 + 3; ++i) PlayBlock();
  EXPECT_EQ(Form1->Memo4->Text(), "");
  EXPECT_EQ(CurrentStatus("").blocksLeft, 0u);

  // The identification holds the Hell stream: its blocks come first.
  StartCwId();
  PlayBlock();
  facts = CurrentStatus("");
  EXPECT_TRUE(facts.identifying);
  EXPECT_EQ(facts.blocksLeft, CwIdLastBlock + 1 - CwIdBlockIndex);
  EXPECT_GT(facts.blocksLeft, 0u);
  StopTransmit();
  EXPECT_EQ(CurrentStatus("").onAir, 0ms);
}

TEST(UtcClockText, HoursMinutesAndSecondsOfTheUtcDay) {
  EXPECT_EQ(UtcClockText(kDay), "00:00:00 UTC");
  EXPECT_EQ(UtcClockText(kDay + 11h + 36min + 59s + 999ms), "11:36:59 UTC");
  EXPECT_EQ(UtcClockText(kDay + 23h + 59min + 59s), "23:59:59 UTC");
}

TEST(ClockText, MinutesAndSecondsThenHours) {
  EXPECT_EQ(ClockText(0s), "0:00");
  EXPECT_EQ(ClockText(9s), "0:09");
  EXPECT_EQ(ClockText(600s), "10:00");
  EXPECT_EQ(ClockText(3599s), "59:59");
  EXPECT_EQ(ClockText(3600s), "1:00:00");
  EXPECT_EQ(ClockText(-5s), "0:00");
}

}  // namespace
