// SPDX-License-Identifier: GPL-3.0-or-later
// Scheduled sending in the window: slots made in the Schedule dialog go out through Tx ON and
// Tx OFF on a test clock, PTT keyed only inside them; the operator's Tx OFF and typing win.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/machine_settings.h"
#include "tests/support/harness.h"
#include "ui/form1.h"
#include "ui/schedule.h"
#include "ui/schedule_dialog.h"

namespace {
using namespace std::chrono_literals;

constexpr auto kBlock = 256ms;

class ScheduleWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<Harness>(Harness::Window::Later);
    std::ofstream("OSKTTONE.INI", std::ios::binary) << "Q1ABC COM2";
    // 10:00:05 UTC: the first slot of a one-minute period is at 10:01:00.
    utc_ = std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + 10h + 5s;
    UseScheduleClocks({[this] { return utc_; }, [this] { return elapsed_; }});
    Form1 = new TForm1();
    Form1->Show();
    QApplication::processEvents();
    Form1->FormActivate();
    machine_->boxes.clear();
  }
  void TearDown() override {
    SetScheduleDialogDriver(nullptr);
    machine_.reset();
    UseScheduleClocks({});
  }

  // The dialog as the operator fills it: text, one-minute period, the given copies and count.
  std::string MakeInDialog(const std::string& text, int repeats, int count, int id) {
    std::string note;
    SetScheduleDialogDriver([&](ScheduleDialog& d) {
      d.SourceBox()->setCurrentIndex(0);
      d.TextBox()->setText(QString::fromStdString(text));
      d.PeriodBox()->setValue(1);
      d.OffsetBox()->setText(QStringLiteral("00:00"));
      d.RepeatsBox()->setValue(repeats);
      d.CountBox()->setValue(count);
      d.IdBox()->setCurrentIndex(id);
      d.StartButton()->click();
      note = d.Note()->text().toStdString();
    });
    Form1->Schedule1->Click();
    return note;
  }

  bool Keyed() const { return PttOpen && machine_->lines.Keyed(PttHandle); }

  // One block of time: both clocks move, the device plays a block, the timers run.
  void Step() {
    utc_ += kBlock;
    elapsed_ += kBlock;
    machine_->now += kBlock;
    if (machine_->output.IsOpen() && machine_->output.CompleteNext()) Form1->Timer2Timer();
    CurrentScheduledSending()->Tick();
  }

  std::string SentData() const { return Form1->Memo1->Text(); }
  int KeyUps() const {
    int n = 0;
    for (const std::string& e : machine_->journal) {
      if (e.find("serial") == 0 && e.find(" on") != std::string::npos &&
          e.find("failed") == std::string::npos && e.find("open") == std::string::npos) {
        ++n;
      }
    }
    return n;
  }

  std::unique_ptr<Harness> machine_;
  UtcTime utc_{};
  std::chrono::nanoseconds elapsed_{1h};
};

TEST_F(ScheduleWindow, TwoSlotsGoOutThroughTxOnAndOffKeyedOnlyInside) {
  ASSERT_EQ(MakeInDialog("ee", 2, 2, 1), "");
  ScheduledSending& s = *CurrentScheduledSending();
  ASSERT_TRUE(s.Active());
  // Remembered for the next run, as the dialog held it.
  const ScheduleChoice kept = LoadMachineSettings().schedule;
  EXPECT_EQ(kept.text, "EE");
  EXPECT_EQ(kept.periodMinutes, 1);
  EXPECT_EQ(kept.repeats, 2);
  EXPECT_EQ(kept.count, 2);
  EXPECT_EQ(kept.id, 1);
  EXPECT_EQ(Form1->StatusText().rfind("Receiving. Next slot 10:01:00 UTC (in 0:55), 1 of 2", 0), 0u)
      << Form1->StatusText();

  const UtcTime first = std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + 10h + 1min;
  const auto airTime = s.Current()->AirTime();
  int steps = 0;
  while (s.Active() && steps < 2000) {
    Step();
    ++steps;
    if (Keyed()) {
      // Inside a slot: from its start to its air time and the sound card's last blocks.
      const auto intoPeriod = (utc_ - first) % std::chrono::minutes(1);
      const bool inSlot =
          utc_ >= first && utc_ < first + 2min && intoPeriod <= airTime + 4 * kBlock;
      EXPECT_TRUE(inSlot) << "keyed at " << (utc_ - first).count();
    }
  }
  EXPECT_FALSE(s.Active());
  EXPECT_FALSE(Keyed());
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_EQ(KeyUps(), 2);
  EXPECT_EQ(SentData(), "EE EEEE EE");
  EXPECT_TRUE(machine_->boxes.empty());
}

TEST_F(ScheduleWindow, RefusesASlotLongerThanItsPeriodWithTheScheduleWords) {
  const std::string note = MakeInDialog("A LONG TEXT THAT TAKES MORE THAN A MINUTE", 5, 0, 1);
  EXPECT_NE(note.find("the period is 1 min"), std::string::npos) << note;
  EXPECT_FALSE(CurrentScheduledSending()->Active());
}

TEST_F(ScheduleWindow, OperatorTxOffEndsTheSlotAndTheNextStillGoes) {
  ASSERT_EQ(MakeInDialog("VVV", 1, 2, 0), "");
  ScheduledSending& s = *CurrentScheduledSending();
  while (!Keyed()) Step();
  for (int i = 0; i < 3; ++i) Step();
  Form1->Button1->Click();  // the operator's Tx OFF in the middle of the slot
  EXPECT_FALSE(Keyed());
  Step();
  EXPECT_NE(s.LastEventText().find("slot 1"), std::string::npos) << s.LastEventText();
  EXPECT_TRUE(s.Active());
  int steps = 0;
  while (s.Active() && steps++ < 1000) Step();
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(KeyUps(), 2);
  EXPECT_FALSE(Keyed());
}

TEST_F(ScheduleWindow, TypingBetweenSlotsPausesAndNoSlotStarts) {
  ASSERT_EQ(MakeInDialog("VVV", 1, 0, 0), "");
  ScheduledSending& s = *CurrentScheduledSending();
  Step();
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("k"));
  QApplication::sendEvent(Form1->Memo4->Widget(), &press);
  Step();
  EXPECT_EQ(s.Current()->CurrentState(), Schedule::State::Paused);
  EXPECT_NE(Form1->StatusText().find("Schedule paused"), std::string::npos) << Form1->StatusText();
  for (int i = 0; i < 400; ++i) Step();  // past two slot times
  EXPECT_EQ(KeyUps(), 0);
  EXPECT_EQ(Form1->Memo4->Text(), "K");
}

}  // namespace
