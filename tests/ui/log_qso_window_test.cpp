// SPDX-License-Identifier: GPL-3.0-or-later
// Log QSO in the window: Alt+L opens the dialog filled from the window (Other Station's call, the
// contact's times from our transmission and the line heard, the dial), Enter appends a record a
// strict ADIF reader takes, tells the log program when asked, and a log that cannot be written is
// said in a box with the dialog left open.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/machine_settings.h"
#include "tests/station/reception_test_support.h"
#include "tests/support/adif_reader.h"
#include "tests/support/harness.h"
#include "tests/support/wsjtx_listener.h"
#include "tests/ui/window_playback.h"
#include "ui/form1.h"
#include "ui/log_qso_dialog.h"
#include "ui/logbook.h"
#include "ui/reception.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the Log QSO dialog through the real main window, on a clock the tests move by hand and
// audio they play in. A test sets up a contact, hands SetLogQsoDialogDriver a function that fills
// and confirms the dialog, then opens it; the driver has run by the time the opening call returns.
// Results are read back from the log file, the message boxes and the saved settings. ClockFirst
// comes before Harness in the base list, so it is built first and destroyed last.
class LogQsoWindow : public ::testing::Test, public ClockFirst, public Harness {
 protected:
  // Window::Later holds the window back until the call, clock and frequency it reads are in place.
  // The unnamed stream closes at the end of its statement, so the settings file is complete before
  // OpenWindow.
  LogQsoWindow() : Harness(Window::Later) {
    std::ofstream("OSKTTONE.INI", std::ios::binary) << "Q9XYZ COM2";
    UseReceptionClock(clock.Clock());
    // In hertz: the dialog shows this as 14.070750 MHz, and the record's BAND becomes 20m.
    UseLogFrequency([] { return 14'070'750.0; });
    OpenWindow();
    Form1->Show();
    Settle();
    Form1->FormActivate();
    // Boxes shown during startup do not count, so a test can expect none at all or exactly its
    // own.
    boxes.clear();
  }
  // These hooks are global and would outlive the fixture. The driver refers to locals of a
  // finished test and the reception clock to this fixture's clock, so they are dropped here,
  // before the base classes go.
  ~LogQsoWindow() override {
    SetLogQsoDialogDriver(nullptr);
    UseLogFrequency(nullptr);
    UseReceptionClock(nullptr);
  }

  static void Settle() {
    // Handling one event may post others, so a single pass could return with work still queued.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  // sendEvent delivers straight to the target and returns when it has been handled, so the
  // keyboard state of the desktop plays no part.
  static void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
    Settle();
  }
  // Alt+L where the operator types, as the operator would.
  void AltL() {
    Form1->Memo4->SetFocus();
    Settle();
    QWidget* focus = QApplication::focusWidget();
    // focusWidget() is null when no widget of the application has the focus; the key then goes to
    // the window itself.
    Press(focus ? focus : static_cast<QWidget*>(Form1->Window()), Qt::Key_L, Qt::AltModifier);
  }
  // Tx ON for `seconds` with Timer4 ticking twice a second, then Tx OFF.
  void Transmit(int seconds) {
    // Button1 toggles, so this must start from Tx OFF. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    Form1->Button1->Click();
    ASSERT_TRUE(Transmitting.load());
    // Each tick comes before its half second: Transmit(40) ticks 80 times, at 0, 0.5 and so on to
    // 39.5 s.
    for (int i = 0; i < seconds * 2; ++i) {
      Form1->Timer4Timer();
      clock.Advance(0.5);
    }
    // One more tick at the final time, 40 s in the example, which the loop reaches but does not
    // tick at.
    Form1->Timer4Timer();
    Form1->Button1->Click();
    ASSERT_FALSE(Transmitting.load());
  }
  void Play(const std::vector<int16_t>& audio) { PlayThroughWindow(clock, input, audio); }
  fs::path LogFile() const { return scratch.Path() / "data" / "quintor2" / "quintor2.adi"; }
  // ASSERT macros need a void function, so a bad log is only reported here and the caller still
  // gets a result. Check the record count before indexing.
  AdifText ReadLog() const {
    const AdifText read = ReadAdifStrictly(ReadText(LogFile()));
    EXPECT_TRUE(read.ok) << read.error << "\n" << ReadText(LogFile());
    return read;
  }
  // Our call, then the other station heard calling CQ; the heard line's end.
  UtcTime WorkQ1abc() {
    Form1->Memo6->SetText("Q1ABC");
    Transmit(40);
    Play(NoisyMessage("CQ Q1ABC", 10, 12, 150));
    const auto& lines = CurrentReception()->History().TextLines();
    EXPECT_FALSE(lines.empty());
    // back() on an empty list is undefined; the failure is already recorded above.
    if (lines.empty()) return {};
    EXPECT_EQ(lines.back().text, "CQ Q1ABC");
    return lines.back().end;
  }
};

TEST_F(LogQsoWindow, AltLOpensItFilledFromTheWindowAndEnterAppendsTheRecord) {
  const UtcTime txOn = clock.now;
  const UtcTime heardEnd = WorkQ1abc();
  // Moves the present away from the heard line's end, so an end time taken from the clock by
  // mistake would not match.
  clock.Advance(90);
  // The checks below sit inside the driver; if the dialog never opened they would be skipped in
  // silence, so the count is asserted afterwards.
  int opened = 0;
  SetLogQsoDialogDriver([&](LogQsoDialog& d) {
    ++opened;
    EXPECT_EQ(d.CallBox()->text().toStdString(), "Q1ABC");
    EXPECT_EQ(d.StartBox()->text().toStdString(), DialogUtcText(txOn));
    EXPECT_EQ(d.EndBox()->text().toStdString(), DialogUtcText(heardEnd));
    EXPECT_EQ(d.FrequencyBox()->text().toStdString(), "14.070750");
    EXPECT_EQ(d.ModeLabel()->text().toStdString(), "HELL");
    EXPECT_EQ(d.RstSentBox()->text().toStdString(), "599");
    EXPECT_EQ(d.RstRcvdBox()->text().toStdString(), "599");
    EXPECT_FALSE(d.UdpCheck()->isChecked());  // off until the operator turns it on
    // Edits over the offered values: 599 becomes 339, the locator is to come out as JO62qm, and
    // the two UTF-8 bytes of the o with umlaut as a plain o.
    d.RstRcvdBox()->setText(QStringLiteral("339"));
    d.LocatorBox()->setText(QStringLiteral("jo62qm"));
    d.CommentBox()->setText(QString::fromUtf8("tropo, sch\xC3\xB6n"));
    d.show();
    d.CommentBox()->setFocus();
    Press(d.CommentBox(), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted) << d.Note()->text().toStdString();
  });
  AltL();
  ASSERT_EQ(opened, 1);

  const AdifText read = ReadLog();
  ASSERT_TRUE(read.hasHeader);
  ASSERT_EQ(read.records.size(), 1u);
  const std::string onTime = UtcHhmmss(txOn), offTime = UtcHhmmss(heardEnd);
  // The whole record is compared, so a field too many fails as well as a wrong or absent one.
  EXPECT_EQ(read.records[0], (AdifFields{{"CALL", "Q1ABC"},
                                         {"QSO_DATE", "20261217"},
                                         {"TIME_ON", onTime},
                                         {"QSO_DATE_OFF", "20261217"},
                                         {"TIME_OFF", offTime},
                                         {"FREQ", "14.070750"},
                                         {"BAND", "20m"},
                                         {"MODE", "HELL"},
                                         {"RST_SENT", "599"},
                                         {"RST_RCVD", "339"},
                                         {"STATION_CALLSIGN", "Q9XYZ"},
                                         {"MY_GRIDSQUARE", "JO62qm"},
                                         {"COMMENT", "tropo, schon"}}));
  EXPECT_TRUE(boxes.empty());
  // The locator is kept for the next contact; the contact logged is not the next one's start.
  EXPECT_EQ(LoadMachineSettings().log.locator, "JO62qm");
  const QsoRecord next = CurrentLogbook()->Filled();
  EXPECT_EQ(next.start, clock.now);
  EXPECT_EQ(next.ownLocator, "JO62qm");
}

// Checks the messages in the order they arrive: the heartbeat first, then the contact. Both must
// be taken from the listener in turn, or the second check would look at the wrong message.
TEST_F(LogQsoWindow, WithTheLogProgramOnItGetsTheContactAsLoggedAdif) {
  WsjtxListener listener;
  ASSERT_TRUE(listener.Ready());
  Form1->Memo6->SetText("Q1ABC");
  Transmit(10);
  SetLogQsoDialogDriver([&](LogQsoDialog& d) {
    d.UdpCheck()->setChecked(true);
    d.UdpAddressBox()->setText(QString::fromStdString(listener.Address()));
    d.show();
    // The keypad's Enter, where the other tests press Return; both must confirm the dialog.
    Press(d.CommentBox(), Qt::Key_Enter);
    EXPECT_EQ(d.result(), QDialog::Accepted) << d.Note()->text().toStdString();
  });
  AltL();

  std::optional<WsjtxMessage> m = listener.Next(2);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, 0u);  // the heartbeat of a sender just opened
  m = listener.Next(2);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->magic, 0xADBCCBDAu);
  // Type 12 is the message that carries the logged contact as ADIF text, read from it below.
  EXPECT_EQ(m->type, 12u);
  EXPECT_EQ(m->id, "Quintor2");
  const AdifText sent = ReadAdifStrictly(m->adif);
  ASSERT_TRUE(sent.ok) << sent.error;
  ASSERT_EQ(sent.records.size(), 1u);
  // What the log program gets is what the file holds.
  EXPECT_EQ(sent.records[0], ReadLog().records.at(0));
  const LogChoice kept = LoadMachineSettings().log;
  EXPECT_TRUE(kept.udp);
  EXPECT_EQ(kept.udpAddress, listener.Address());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(LogQsoWindow, ALogThatCannotBeWrittenIsSaidAndTheDialogStaysOpen) {
  fs::create_directories(LogFile().parent_path());
  // The link's target does not exist. A writer that followed the link would create it, which the
  // last check of this test would notice. The parent directory has to exist before the link can be
  // made.
  fs::create_symlink(scratch.Path() / "elsewhere.adi", LogFile());
  Form1->Memo6->SetText("Q1ABC");
  SetLogQsoDialogDriver([&](LogQsoDialog& d) {
    d.show();
    Press(d.CommentBox(), Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
  });
  AltL();
  const std::string why = "cannot write the log " + LogFile().string() +
                          ": it is a symbolic link, which the log does not follow";
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{why});
  EXPECT_FALSE(fs::exists(scratch.Path() / "elsewhere.adi"));
}

// Each case spoils one field and expects the note for that field. The dialog is filled afresh
// every round, so a call cleared in the first case is back in the second.
TEST_F(LogQsoWindow, WhatTheDialogRefusesIsNeverLogged) {
  struct Case {
    const char* what;
    std::function<void(LogQsoDialog&)> change;
    std::string note;
  };
  // The bad values are near misses: a time without its date, a band in place of a number, and a
  // locator whose second letter, Z, lies beyond the R where Maidenhead fields end.
  const std::vector<Case> cases = {
      {"no call", [](LogQsoDialog& d) { d.CallBox()->clear(); },
       "The other station's call is missing"},
      {"an end before the start",
       [](LogQsoDialog& d) { d.EndBox()->setText(QStringLiteral("2026-12-17 06:00:00")); },
       "The contact ends before it starts"},
      {"no time", [](LogQsoDialog& d) { d.StartBox()->setText(QStringLiteral("06:10")); },
       "Times are UTC, YYYY-MM-DD HH:MM:SS"},
      {"a frequency that is none",
       [](LogQsoDialog& d) { d.FrequencyBox()->setText(QStringLiteral("20m")); },
       "The frequency is in MHz, such as 14.0707; empty if unknown"},
      {"a locator that is none",
       [](LogQsoDialog& d) { d.LocatorBox()->setText(QStringLiteral("JZ62")); },
       "My locator is a Maidenhead locator such as JO62qm, or empty"},
  };
  Form1->Memo6->SetText("Q1ABC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again each round because it captures the current case by reference; it runs inside the
    // Click below, while that case is still in scope.
    SetLogQsoDialogDriver([&](LogQsoDialog& d) {
      // Nothing known of the contact: it starts and ends now.
      EXPECT_EQ(d.StartBox()->text().toStdString(), DialogUtcText(clock.now));
      EXPECT_EQ(d.EndBox()->text().toStdString(), DialogUtcText(clock.now));
      c.change(d);
      d.show();
      Press(d.CommentBox(), Qt::Key_Return);
      EXPECT_EQ(d.Note()->text().toStdString(), c.note);
      EXPECT_NE(d.result(), QDialog::Accepted);
    });
    // Opens the dialog by the menu item, the other way in besides Alt+L.
    Form1->LogQso1->Click();
  }
  // Checked once after all the rounds: not even an empty log may have been created by a refused
  // contact.
  EXPECT_FALSE(fs::exists(LogFile()));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
