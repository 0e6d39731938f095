// SPDX-License-Identifier: GPL-3.0-or-later
// The window by keyboard and mouse as an operator meets it: setup panel keys, Sent Data, capitals
// in the buffer, the status line, tooltips, closing while transmitting, the Set Up reminder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "station/station_file.h"
#include "station/switching.h"
#include "tests/support/harness.h"
#include "ui/form1.h"
#include "ui/hints.h"
#include "ui/window_commands.h"

namespace {

using namespace std::chrono_literals;

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The window on screen after its startup, with a station file of "Q1ABC NONE".
class Comfort : public ::testing::Test, public Harness {
 protected:
  Comfort() : Harness(Window::Later) {}
  void SetUp() override {
    std::ofstream(kConfigFileName, std::ios::binary) << "Q1ABC NONE";
    OpenWindow();
    Form1->Show();
    Settle();
    ASSERT_TRUE(Form1->Started());
    ASSERT_STREQ(Callsign, "Q1ABC");
    boxes.clear();
  }
  void TearDown() override { SetTransmitTimeout(0); }

  // A key pressed where the keyboard focus is, the way the toolkit delivers it.
  static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    const QString& text = {}) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = Form1->Window();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
    Settle();
  }
  static void Type(const std::string& text) {
    for (char c : text) {
      const int key = (c >= 'a' && c <= 'z') ? Qt::Key_A + (c - 'a') : c;
      Press(key, Qt::NoModifier, QString(QChar(c)));
    }
  }
  // The control holding the keyboard focus, by name.
  static std::string Focused() {
    QWidget* focus = QApplication::focusWidget();
    struct Named {
      const char* name;
      TControl* control;
    };
    for (Named n :
         {Named{"Memo3", Form1->Memo3.get()}, Named{"RadioGroup1", Form1->RadioGroup1.get()},
          Named{"BitBtn1", Form1->BitBtn1.get()}, Named{"BitBtn2", Form1->BitBtn2.get()},
          Named{"Memo4", Form1->Memo4.get()}, Named{"Button1", Form1->Button1.get()},
          Named{"Memo1", Form1->Memo1.get()}, Named{"Memo6", Form1->Memo6.get()}}) {
      QWidget* w = n.control->Widget();
      if (focus == w || (focus && w->isAncestorOf(focus))) return n.name;
    }
    return focus ? focus->metaObject()->className() : "nothing";
  }
  static std::string StationFile() {
    std::ifstream in(kConfigFileName, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static QPlainTextEdit* Edit(TMemo& memo) { return qobject_cast<QPlainTextEdit*>(memo.Widget()); }

  // The sound card plays the oldest queued block and the playback timer ticks once.
  void PlayBlock() {
    ASSERT_TRUE(output.CompleteNext());
    Form1->Timer2Timer();
  }
};

// ---- the setup panel's keyboard

TEST_F(Comfort, EnterInTheCallSignFieldIsOkAndNoLineBreakReachesTheFile) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
  };
  for (Case c : {Case{Qt::Key_Return, Qt::NoModifier}, Case{Qt::Key_Enter, Qt::KeypadModifier},
                 Case{Qt::Key_Return, Qt::ControlModifier}}) {
    SCOPED_TRACE(c.key);
    Form1->SetUp1->Click();
    ASSERT_EQ(Focused(), "Memo3");
    Press(Qt::Key_A, Qt::ControlModifier);  // the old call selected, and typed over
    Type("q9zzz");
    Press(c.key, c.modifiers, "\r");
    EXPECT_FALSE(Form1->Panel1->Visible());
    EXPECT_EQ(StationFile(), "Q9ZZZ NONE");
    EXPECT_STREQ(Callsign, "Q9ZZZ");
    EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");  // Enter never reached Tx ON
    EXPECT_EQ(Transmitting.load(), 0);
    EXPECT_EQ(Focused(), "Memo4");
  }
}

TEST_F(Comfort, ModifierKeysAloneLeaveTheFocusInThePanelWhereItIs) {
  // A control leaves a lone Shift or Ctrl unused, so it travels on to the panel and the window:
  // typing a capital or Ctrl+A must not move the focus.
  Form1->SetUp1->Click();
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
  };
  for (TControl* at :
       {static_cast<TControl*>(Form1->Memo3.get()), static_cast<TControl*>(Form1->BitBtn1.get())}) {
    at->SetFocus();
    Settle();
    const std::string before = Focused();
    for (Case c : {Case{Qt::Key_Shift, Qt::ShiftModifier},
                   Case{Qt::Key_Control, Qt::ControlModifier}, Case{Qt::Key_Alt, Qt::AltModifier},
                   Case{Qt::Key_Meta, Qt::MetaModifier}, Case{Qt::Key_CapsLock, Qt::NoModifier}}) {
      Press(c.key, c.modifiers);
      EXPECT_EQ(Focused(), before) << c.key;
    }
  }
  // The whole of a capital typed with Shift, and Ctrl+A, as the keyboard sends them.
  Form1->Memo3->SetFocus();
  Settle();
  Press(Qt::Key_Control, Qt::ControlModifier);
  Press(Qt::Key_A, Qt::ControlModifier);
  Press(Qt::Key_Shift, Qt::ShiftModifier);
  Press(Qt::Key_Q, Qt::ShiftModifier, "Q");
  Type("9zzz");
  EXPECT_EQ(Form1->Memo3->Text(), "Q9ZZZ");
  EXPECT_EQ(Focused(), "Memo3");
}

TEST_F(Comfort, ALineBreakPastedIntoTheCallSignFieldNeverReachesTheFile) {
  Form1->SetUp1->Click();
  Form1->Memo3->Clear();
  QGuiApplication::clipboard()->setText(QStringLiteral("q9\nzzz\n"));
  Press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Form1->Memo3->Text(), "Q9ZZZ");
  // Put there by other means all the same, it is still left out.
  Form1->Memo3->SetText("Q9ZZZ\n");
  Form1->BitBtn1->Click();
  EXPECT_EQ(StationFile(), "Q9ZZZ NONE");
}

TEST_F(Comfort, TheKeyboardCannotLeaveThePanelNorReachTxOn) {
  int helps = 0, exits = 0;
  Form1->Help1->OnClick = [&] { ++helps; };
  Form1->Exit1->OnClick = [&] { ++exits; };
  Form1->Memo4->SetText("CQ");
  Form1->SetUp1->Click();
  // Tab from every stop of the panel stays in it, and so does Shift+Tab.
  for (int i = 0; i < 12; ++i) {
    Press(i % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab,
          i % 3 == 2 ? Qt::ShiftModifier : Qt::NoModifier);
    const std::string at = Focused();
    EXPECT_TRUE(at == "Memo3" || at == "RadioGroup1" || at == "BitBtn1" || at == "BitBtn2") << at;
  }
  // A click elsewhere gives no key a way out: keys there bring the focus back to the panel.
  Form1->Button1->SetFocus();
  Settle();
  Press(Qt::Key_Space, Qt::NoModifier, " ");
  EXPECT_EQ(Focused(), "Memo3");
  Form1->Memo4->SetFocus();
  Settle();
  Type("x");
  EXPECT_EQ(Form1->Memo4->Text(), "CQ");
  EXPECT_EQ(Focused(), "Memo3");
  // Menu letters do nothing while the panel is shown.
  Press(Qt::Key_H, Qt::AltModifier, "h");
  Press(Qt::Key_F, Qt::AltModifier, "f");
  EXPECT_EQ(helps, 0);
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_EQ(Transmitting.load(), 0);
  EXPECT_TRUE(Form1->Panel1->Visible());
  // Esc is Cancel from anywhere in the panel.
  Press(Qt::Key_Escape);
  EXPECT_FALSE(Form1->Panel1->Visible());
  EXPECT_EQ(StationFile(), "Q1ABC NONE");
  // Afterwards the keyboard has the whole window again.
  Form1->Memo4->SetFocus();
  Settle();
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), "Button1");
}

TEST_F(Comfort, EnterOnAFocusedPanelButtonClicksThatButton) {
  Form1->SetUp1->Click();
  Type("9");
  Press(Qt::Key_Tab);
  Press(Qt::Key_Tab);
  Press(Qt::Key_Tab);
  ASSERT_EQ(Focused(), "BitBtn2");
  Press(Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_FALSE(Form1->Panel1->Visible());
  EXPECT_EQ(StationFile(), "Q1ABC NONE");  // Cancel: nothing written
  Form1->SetUp1->Click();
  Press(Qt::Key_Tab);
  ASSERT_EQ(Focused(), "RadioGroup1");
  Press(Qt::Key_Up);  // NONE to COM4, by arrow within the group
  Press(Qt::Key_Tab);
  ASSERT_EQ(Focused(), "BitBtn1");
  Press(Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_EQ(StationFile(), "Q1ABC COM4");
}

// ---- Sent Data and the transmit buffer

TEST_F(Comfort, SentDataTakesNoTypingButSelectsAndCopies) {
  Form1->Memo1->SetText("CQ DE Q1ABC");
  Form1->Memo1->SetFocus();
  Settle();
  QGuiApplication::clipboard()->setText(QStringLiteral("PASTED"));
  Type("k");
  Press(Qt::Key_Return, Qt::NoModifier, "\r");
  Press(Qt::Key_Backspace, Qt::NoModifier, "\b");
  Press(Qt::Key_V, Qt::ControlModifier);
  Press(Qt::Key_Q, Qt::AltModifier, "q");
  EXPECT_EQ(Form1->Memo1->Text(), "CQ DE Q1ABC");
  Press(Qt::Key_A, Qt::ControlModifier);
  Press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("CQ DE Q1ABC"));
  // By keyboard too: Shift+Home selects from the caret back to the line's start.
  Form1->Memo1->SetSelStart(5);
  Press(Qt::Key_Home, Qt::ShiftModifier);
  Press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("CQ DE"));
}

TEST_F(Comfort, SentCharactersGoAtTheEndWhateverTheCaretOrSelection) {
  Form1->Memo1->SetText("CQ DE ");
  Form1->Memo1->SetSelStart(0);
  Form1->Memo1->SetSelLength(2);  // the operator is copying "CQ"
  Form1->Memo4->SetText("KE");
  Form1->Button1->Click();
  PlayBlock();
  EXPECT_EQ(Form1->Memo1->Text(), "CQ DE K");
  EXPECT_EQ(Form1->Memo1->SelText(), "CQ");
  // A selection that reaches the end does not grow over the next character.
  Form1->Memo1->SetSelStart(3);
  Form1->Memo1->SetSelLength(4);
  for (int i = 0; i < 30; ++i) PlayBlock();  // K's 30 blocks, then E
  EXPECT_EQ(Form1->Memo1->Text(), "CQ DE KE");
  EXPECT_EQ(Form1->Memo1->SelText(), "DE K");
  // A caret at the end stays there.
  Form1->Memo1->SetSelStart(Form1->Memo1->GetTextLen());
  Form1->Memo4->SetText("T");
  for (int i = 0; i < 30; ++i) PlayBlock();
  EXPECT_EQ(Form1->Memo1->Text(), "CQ DE KET");
  EXPECT_EQ(Form1->Memo1->SelStart(), Form1->Memo1->GetTextLen());
}

TEST_F(Comfort, UndoNeverBringsBackWhatWasSent) {
  Form1->Memo4->SetFocus();
  Settle();
  Type("ke");
  Form1->Button1->Click();
  PlayBlock();  // K goes
  ASSERT_EQ(Form1->Memo4->Text(), "E");
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Form1->Memo4->Text(), "E");
  // What is typed after is undone as usual.
  Press(Qt::Key_End);
  Type("t");
  Press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Form1->Memo4->Text(), "E");
  for (int i = 0; i < 40; ++i) PlayBlock();
  EXPECT_EQ(Form1->Memo1->Text(), "KE");
}

TEST_F(Comfort, EveryWayIntoTheTransmitBufferGivesCapitals) {
  Form1->Memo4->SetFocus();
  Settle();
  // Typed, with and without Alt (a letter no menu command takes), and with AltGr's Ctrl+Alt.
  Press(Qt::Key_Q, Qt::AltModifier, "q");
  Type("r");
  Press(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, "z");
  EXPECT_EQ(Form1->Memo4->Text(), "QRZ");
  // Composed through an input method (dead keys, compose).
  QInputMethodEvent composed;
  composed.setCommitString(QStringLiteral(" de"));
  QApplication::sendEvent(Form1->Memo4->Widget(), &composed);
  Settle();
  EXPECT_EQ(Form1->Memo4->Text(), "QRZ DE");
  // Pasted.
  QGuiApplication::clipboard()->setText(QStringLiteral(" q1abc"));
  Press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Form1->Memo4->Text(), "QRZ DE Q1ABC");
  // Macro1 with a call pasted in small letters into Other Station, and an own call read from a
  // station file edited by hand.
  Form1->Memo4->Clear();
  std::strcpy(Callsign, "q1abc");
  Form1->Memo6->SetFocus();
  Settle();
  QGuiApplication::clipboard()->setText(QStringLiteral("q2xyz"));
  Press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Form1->Memo6->Text(), "q2xyz");
  Form1->Button10->Click();
  EXPECT_EQ(Form1->Memo4->Text(), " Q2XYZ DE Q1ABC");
  // What is echoed as sent is what was sent: every character of the buffer has its blocks.
  Form1->Button1->Click();
  for (int i = 0; i < 600 && Form1->Memo4->GetTextLen() > 0; ++i) PlayBlock();
  PlayBlock();
  EXPECT_EQ(Form1->Memo1->Text(), " Q2XYZ DE Q1ABC");
}

TEST_F(Comfort, TheNextCharactersToSendStayInView) {
  // Six times the QRZ call: far more lines than the buffer shows.
  std::string text;
  for (int i = 0; i < 6; ++i) text += std::string(QrzMacro);
  Form1->Memo4->SetFocus();
  Form1->Memo4->InsertAtCaret(text);  // the caret, and with it the view, at the end
  Settle();
  QPlainTextEdit* edit = Edit(*Form1->Memo4);
  ASSERT_GT(edit->verticalScrollBar()->maximum(), 0);
  ASSERT_NE(edit->cursorForPosition(QPoint(2, 2)).position(), 0);
  Form1->Button1->Click();
  PlayBlock();
  Settle();
  EXPECT_EQ(Form1->Memo4->Text(), text.substr(1));
  EXPECT_EQ(edit->cursorForPosition(QPoint(2, 2)).position(), 0);   // the next one, top left
  EXPECT_EQ(Form1->Memo4->SelStart(), Form1->Memo4->GetTextLen());  // typing goes on at the end
}

// ---- the status line

TEST_F(Comfort, TheStatusLineTellsTheTransmitTimesByTheClock) {
  // The fixture's station names no port, so what keys comes last as nothing.
  const std::string kUnkeyed = "PTT: not keyed (no port in Set Up)";
  SetTransmitTimeout(10);
  EXPECT_EQ(Form1->StatusText(), "Receiving");
  // "CQ " is 30 + 36 + 6 = 72 blocks of 0.256 s: 18.432 s, shown as 0:19.
  Form1->Memo4->SetText("CQ ");
  EXPECT_EQ(Form1->StatusText(), "Receiving, 0:19 of text queued");
  Form1->Button1->Click();
  EXPECT_EQ(Form1->StatusText(),
            "Transmitting for 0:00, 0:19 left, time-out in 10:00, " + kUnkeyed);
  // The first refill takes "C" (30 blocks) and plays its first block.
  PlayBlock();
  now += 12s;
  Form1->Timer4Timer();
  EXPECT_EQ(Form1->StatusText(), "Transmitting for 0:12, 0:19 left, time-out in 9:48, " + kUnkeyed);
  for (int i = 0; i < 30; ++i) PlayBlock();  // C is out, Q has started
  now += 8s;
  Form1->Timer4Timer();
  // Q's 35 blocks to go and the space's 6: 10.496 s.
  EXPECT_EQ(Form1->StatusText(), "Transmitting for 0:20, 0:11 left, time-out in 9:40, " + kUnkeyed);
  for (int i = 0; i < 45; ++i) PlayBlock();
  now += 100s;
  Form1->Timer4Timer();
  EXPECT_EQ(Form1->StatusText(),
            "Transmitting for 2:00, buffer empty, time-out in 8:00, " + kUnkeyed);
  Form1->Button1->Click();
  EXPECT_EQ(Form1->StatusText(), "Receiving");
  // The line lies under the client area and shows on screen.
  QStatusBar* bar = Form1->Window()->statusBar();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_GE(bar->geometry().top(), Form1->Client()->mapTo(Form1->Window(), QPoint(0, 308)).y());
}

TEST_F(Comfort, TheStatusLineNamesTheIdentificationAndLeavesOutAnUnsetTimeOut) {
  SetTransmitTimeout(0);
  Form1->Button1->Click();
  Form1->Button11->Click();
  PlayBlock();
  Form1->Timer4Timer();
  const std::string status = Form1->StatusText();
  EXPECT_EQ(status.rfind("Transmitting for 0:00, CW ID, ", 0), 0u) << status;
  EXPECT_EQ(status.find("time-out"), std::string::npos) << status;
}

// ---- tooltips and ticks

TEST_F(Comfort, ButtonsAndSlidersExplainThemselves) {
  struct Hint {
    TControl* control;
    std::string text;
  };
  for (const Hint& h :
       std::vector<Hint>{{Form1->Button1.get(), "Switch between receive and transmit"},
                         {Form1->Button7.get(), "Put a CQ call into the transmit buffer"},
                         {Form1->Button8.get(), "Put a QRZ call into the transmit buffer"},
                         {Form1->Button10.get(), "Answer the call in Other Station"},
                         {Form1->Button11.get(), "Send your call sign in Morse"},
                         {Form1->BitBtn1.get(), "Save the call sign and PTT port"},
                         {Form1->BitBtn2.get(), "Close Set Up without saving"},
                         {Form1->Memo6.get(), "The other station's call; double-click clears it"},
                         {Form1->TrackBar1.get(), "Waterfall sensitivity: 3 (1 to 5)"},
                         {Form1->TrackBar2.get(), "Main display sensitivity: 300 (0 to 1000)"}}) {
    EXPECT_EQ(h.control->Hint(), h.text);
    EXPECT_EQ(h.control->Widget()->toolTip().toStdString(), h.text);
  }
  // Every button of the window has one.
  for (QAbstractButton* b : Form1->Client()->findChildren<QPushButton*>()) {
    EXPECT_FALSE(b->toolTip().isEmpty()) << b->text().toStdString();
  }
  // A slider's tooltip follows its value, by keyboard and by mouse wheel alike.
  Form1->TrackBar1->SetFocus();
  Settle();
  Press(Qt::Key_Right);
  EXPECT_EQ(Form1->TrackBar1->Hint(), "Waterfall sensitivity: 4 (1 to 5)");
  Form1->TrackBar2->SetFocus();
  Settle();
  Press(Qt::Key_End);
  EXPECT_EQ(Form1->TrackBar2->Hint(), "Main display sensitivity: 1000 (0 to 1000)");
  Form1->TrackBar2->SetPosition(0);
  EXPECT_EQ(Form1->TrackBar2->Hint(), "Main display sensitivity: 0 (0 to 1000)");
  // Ten ticks' worth on the main display's slider, one a step on the waterfall's five.
  EXPECT_EQ(Form1->TrackBar2->TickInterval(), 100);
  EXPECT_EQ(Form1->TrackBar1->TickInterval(), 1);
}

// ---- closing while transmitting

TEST_F(Comfort, ClosingWhileTransmittingAsksAndNoKeepsTransmitting) {
  Form1->Button1->Click();
  ASSERT_EQ(Transmitting.load(), 1);
  answerYes = false;
  Form1->Exit1->Click();
  Settle();
  EXPECT_EQ(questions,
            (std::vector<QuestionCall>{
                {"OSTRAK Quintora Program", "Still transmitting.\nStop transmitting and quit?"}}));
  EXPECT_TRUE(Form1->Window()->isVisible());
  EXPECT_EQ(Transmitting.load(), 1);
  EXPECT_TRUE(output.IsOpen());
  EXPECT_EQ(Form1->Button1->Caption(), "Tx OFF");
  // Yes: released as any close releases.
  answerYes = true;
  const bool quitOnLast = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);
  Form1->Exit1->Click();
  Settle();
  QApplication::setQuitOnLastWindowClosed(quitOnLast);
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_FALSE(Form1->Window()->isVisible());
  EXPECT_EQ(Transmitting.load(), 0);
  EXPECT_FALSE(output.IsOpen());
}

TEST_F(Comfort, ClosingInReceiveOrBySignalAsksNothing) {
  answerYes = false;
  const bool quitOnLast = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);
  Form1->Close();
  Settle();
  EXPECT_TRUE(questions.empty());
  EXPECT_FALSE(Form1->Window()->isVisible());
  // A termination signal's close while transmitting: nobody may be there to answer.
  Form1->Show();
  Settle();
  Form1->Button1->Click();
  Form1->ForceClose();
  Settle();
  QApplication::setQuitOnLastWindowClosed(quitOnLast);
  EXPECT_TRUE(questions.empty());
  EXPECT_FALSE(Form1->Window()->isVisible());
  EXPECT_EQ(Transmitting.load(), 0);
  EXPECT_FALSE(output.IsOpen());
}

TEST_F(Comfort, TheRealQuestionDefaultsToStayingAndEscStays) {
  SetQuestionSink(nullptr);
  struct Seen {
    bool found = false;
    QMessageBox::StandardButtons buttons;
    bool defaultIsNo = false, escapeIsNo = false, modal = false;
  } seen;
  for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = {true, box->standardButtons(), box->defaultButton() == box->button(QMessageBox::No),
              box->escapeButton() == box->button(QMessageBox::No),
              box->windowModality() != Qt::NonModal};
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &press);
    });
    EXPECT_FALSE(AskQuestion(kQuintoraTitle, kCloseWhileTransmittingText)) << key;
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(seen.defaultIsNo);
    EXPECT_TRUE(seen.escapeIsNo);
    EXPECT_TRUE(seen.modal);
  }
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_TRUE(AskQuestion(kQuintoraTitle, kCloseWhileTransmittingText));
}

TEST_F(Comfort, ASignalWhileTheQuestionIsOpenStillCloses) {
  SetQuestionSink(nullptr);
  Form1->Button1->Click();
  QTimer::singleShot(0, [] {
    ASSERT_NE(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()), nullptr);
    Form1->ForceClose();
  });
  const bool quitOnLast = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);
  Form1->Close();
  Settle();
  QApplication::setQuitOnLastWindowClosed(quitOnLast);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(Form1->Window()->isVisible());
  EXPECT_EQ(Transmitting.load(), 0);
  EXPECT_FALSE(output.IsOpen());
}

// ---- Tx ON without a call sign

TEST_F(Comfort, TxOnWithoutACallSignRemindsOnceAndTransmits) {
  struct Case {
    const char* call;
    bool reminded;
  };
  for (Case c : {Case{"", true}, Case{"NOCALL", true}, Case{"Q1ABC", false}}) {
    SCOPED_TRACE(c.call);
    delete Form1;  // a new run of the program
    Form1 = nullptr;
    OpenWindow();
    std::strcpy(Callsign, c.call);
    boxes.clear();
    for (int run = 0; run < 2; ++run) {
      Form1->Button1->Click();
      EXPECT_EQ(Form1->Button1->Caption(), "Tx OFF");  // not refused
      EXPECT_EQ(Transmitting.load(), 1);
      EXPECT_TRUE(output.IsOpen());
      Form1->Button1->Click();
    }
    std::vector<MessageBoxCall> expected;
    if (c.reminded) {
      expected.push_back({"OSTRAK Quintora Program",
                          "No call sign is set, so none can be sent.\n"
                          "The transmission goes on; run Set Up to enter your call.",
                          MessageIcon::Information, false});
    }
    EXPECT_EQ(boxes, expected);
  }
}

}  // namespace
