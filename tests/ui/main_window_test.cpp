// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as built: every control at its place with its text and first state, the fonts,
// the menu with its Alt letters, the timers, the tab order, and what resizing does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/dialogs.h"
#include "tests/support/doubles/fake_serial.h"
#include "tests/support/doubles/scripted_audio_input.h"
#include "tests/support/doubles/scripted_audio_output.h"
#include "tests/support/harness.h"
#include "ui/form1.h"

namespace fs = std::filesystem;

namespace {

// A window that was built but never shown: nothing has started yet.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override { Form1 = new TForm1(); }
  void TearDown() override {
    delete Form1;
    Form1 = nullptr;
  }
};

enum class Kind { Image, Label, Memo, Button, BitBtn, Panel, RadioGroup, TrackBar };

struct Row {
  const char* name;
  Kind kind;
  bool onPanel;
  int left, top, width, height;  // labels: the size of their text, so only checked for fit
  const char* text;
  std::function<TControl*()> control;
};

std::vector<Row> Table() {
  auto f = [] { return Form1; };
  return {
      {"Image1", Kind::Image, false, 0, 16, 512, 20, "", [f] { return f()->Image1.get(); }},
      {"Label9", Kind::Label, false, 424, 40, 72, 13, "Waterfall Sens.",
       [f] { return f()->Label9.get(); }},
      {"Label10", Kind::Label, false, 424, 252, 62, 13, "Other Station",
       [f] { return f()->Label10.get(); }},
      {"Label4", Kind::Label, false, 0, 240, 71, 13, "Transmit Buffer",
       [f] { return f()->Label4.get(); }},
      {"Label6", Kind::Label, false, 480, 0, 37, 13, "1300Hz", [f] { return f()->Label6.get(); }},
      {"Image3", Kind::Image, false, 2, 128, 512, 24, "", [f] { return f()->Image3.get(); }},
      {"Label11", Kind::Label, false, 312, 40, 90, 13, "Main Display Sens.",
       [f] { return f()->Label11.get(); }},
      {"Image2", Kind::Image, false, 2, 99, 512, 24, "", [f] { return f()->Image2.get(); }},
      {"Label3", Kind::Label, false, 0, 0, 31, 13, "300Hz", [f] { return f()->Label3.get(); }},
      {"Label5", Kind::Label, false, 88, 0, 31, 13, "500Hz", [f] { return f()->Label5.get(); }},
      {"Label7", Kind::Label, false, 344, 0, 37, 13, "1000Hz", [f] { return f()->Label7.get(); }},
      {"Label8", Kind::Label, false, 0, 184, 48, 13, "Sent Data",
       [f] { return f()->Label8.get(); }},
      {"Memo4", Kind::Memo, false, 0, 256, 265, 49, "", [f] { return f()->Memo4.get(); }},
      {"Button1", Kind::Button, false, 264, 280, 57, 25, "Tx ON",
       [f] { return f()->Button1.get(); }},
      {"Panel1", Kind::Panel, false, 88, 0, 137, 177, "", [f] { return f()->Panel1.get(); }},
      {"Label1", Kind::Label, true, -80, -8, 87, 13, "SETUP OPTIONS",
       [f] { return f()->Label1.get(); }},
      {"Label2", Kind::Label, true, 8, 8, 64, 13, "Enter Callsign",
       [f] { return f()->Label2.get(); }},
      {"BitBtn1", Kind::BitBtn, true, 8, 144, 49, 25, "OK", [f] { return f()->BitBtn1.get(); }},
      {"BitBtn2", Kind::BitBtn, true, 64, 144, 65, 25, "Cancel",
       [f] { return f()->BitBtn2.get(); }},
      {"Memo3", Kind::Memo, true, 24, 24, 81, 17, "", [f] { return f()->Memo3.get(); }},
      {"RadioGroup1", Kind::RadioGroup, true, 24, 48, 73, 89, "PTT Function",
       [f] { return f()->RadioGroup1.get(); }},
      {"TrackBar1", Kind::TrackBar, false, 424, 64, 57, 25, "",
       [f] { return f()->TrackBar1.get(); }},
      {"Button7", Kind::Button, false, 320, 256, 49, 25, "CQ", [f] { return f()->Button7.get(); }},
      {"Button8", Kind::Button, false, 368, 256, 49, 25, "QRZ", [f] { return f()->Button8.get(); }},
      {"Memo6", Kind::Memo, false, 424, 268, 97, 17, "", [f] { return f()->Memo6.get(); }},
      {"Button10", Kind::Button, false, 368, 280, 49, 25, "Macro1",
       [f] { return f()->Button10.get(); }},
      {"Button11", Kind::Button, false, 320, 280, 49, 25, "CW ID",
       [f] { return f()->Button11.get(); }},
      {"TrackBar2", Kind::TrackBar, false, 320, 64, 57, 25, "",
       [f] { return f()->TrackBar2.get(); }},
      {"Memo1", Kind::Memo, false, 0, 200, 265, 41, "", [f] { return f()->Memo1.get(); }},
      {"RadioGroup2", Kind::RadioGroup, false, 408, 160, 73, 65, "BandWidth",
       [f] { return f()->RadioGroup2.get(); }},
  };
}

std::string TextOf(Kind kind, TControl* c) {
  switch (kind) {
    case Kind::Label:
      return static_cast<TLabel*>(c)->Caption();
    case Kind::Memo:
      return static_cast<TMemo*>(c)->Text();
    case Kind::Button:
    case Kind::BitBtn:
      return static_cast<TButton*>(c)->Caption();
    case Kind::RadioGroup:
      return static_cast<TRadioGroup*>(c)->Caption();
    default:
      return "";
  }
}

bool IsKind(Kind kind, TControl* c) {
  switch (kind) {
    case Kind::Image:
      return dynamic_cast<TImage*>(c) != nullptr;
    case Kind::Label:
      return dynamic_cast<TLabel*>(c) != nullptr;
    case Kind::Memo:
      return dynamic_cast<TMemo*>(c) != nullptr;
    case Kind::Button:
      return dynamic_cast<TButton*>(c) != nullptr && dynamic_cast<TBitBtn*>(c) == nullptr;
    case Kind::BitBtn:
      return dynamic_cast<TBitBtn*>(c) != nullptr;
    case Kind::Panel:
      return dynamic_cast<TPanel*>(c) != nullptr;
    case Kind::RadioGroup:
      return dynamic_cast<TRadioGroup*>(c) != nullptr;
    case Kind::TrackBar:
      return dynamic_cast<TTrackBar*>(c) != nullptr;
  }
  return false;
}

QRect Geometry(TControl* c) {
  return c->Widget()->geometry();
}

TEST_F(MainWindow, EveryControlHasItsKindParentPlaceAndText) {
  for (const Row& row : Table()) {
    SCOPED_TRACE(row.name);
    TControl* c = row.control();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(IsKind(row.kind, c));
    QWidget* parent = row.onPanel ? Form1->Panel1->Client() : Form1->Client();
    EXPECT_EQ(c->Widget()->parentWidget(), parent);
    EXPECT_EQ(c->Left(), row.left);
    EXPECT_EQ(c->Top(), row.top);
    if (row.kind == Kind::Label) {
      // Labels size themselves to their text in the platform's font: wide enough for all of it.
      QFontMetrics metrics(c->Widget()->font());
      EXPECT_GE(c->Width(), metrics.horizontalAdvance(QString::fromLatin1(row.text)));
      EXPECT_GE(c->Height(), metrics.height());
      EXPECT_LE(c->Height(), metrics.height() + 2);
    } else {
      EXPECT_EQ(c->Width(), row.width);
      EXPECT_EQ(c->Height(), row.height);
    }
    EXPECT_EQ(TextOf(row.kind, c), row.text);
  }
}

TEST_F(MainWindow, ControlsDoNotCoverOneAnotherBeyondTheirTabledOverlap) {
  // The designed places touch in a few spots by one pixel (Memo1 and "Transmit Buffer", Button1 and
  // Memo4, the two rows of buttons). Anything more would hide text: a label grown too wide in this
  // font, for instance.
  for (bool panel : {false, true}) {
    std::vector<Row> rows;
    for (const Row& row : Table()) {
      if (row.onPanel == panel && std::string(row.name) != "Panel1" &&
          std::string(row.name) != "Label1") {
        rows.push_back(row);
      }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      for (size_t j = i + 1; j < rows.size(); ++j) {
        QRect overlap = Geometry(rows[i].control()).intersected(Geometry(rows[j].control()));
        EXPECT_TRUE(overlap.isEmpty() || overlap.width() <= 1 || overlap.height() <= 1)
            << rows[i].name << " and " << rows[j].name << " overlap by " << overlap.width() << "x"
            << overlap.height();
      }
    }
  }
  // Everything outside the panel lies inside the client area.
  QRect client(0, 0, Form1->ClientWidth(), Form1->ClientHeight());
  for (const Row& row : Table()) {
    if (!row.onPanel) {
      EXPECT_TRUE(client.contains(Geometry(row.control()))) << row.name;
    }
  }
}

TEST_F(MainWindow, SettingsOfEachControl) {
  // Images: white drawing surfaces of the designed size, the waterfall with a cross-hair.
  for (TImage* image : {Form1->Image1.get(), Form1->Image2.get(), Form1->Image3.get()}) {
    EXPECT_EQ(image->Canvas().Width(), image->Width());
    EXPECT_EQ(image->Canvas().Height(), image->Height());
    for (int y = 0; y < image->Canvas().Height(); ++y) {
      for (int x = 0; x < image->Canvas().Width(); ++x) {
        ASSERT_EQ(image->Canvas().Pixel(x, y), kWhite);
      }
    }
  }
  EXPECT_EQ(Form1->Image1->Widget()->cursor().shape(), Qt::CrossCursor);

  // Memos: empty, word wrap, no scroll bars, no length limit; editable, but for Sent Data, which
  // only the transmitter writes.
  for (TMemo* memo :
       {Form1->Memo1.get(), Form1->Memo3.get(), Form1->Memo4.get(), Form1->Memo6.get()}) {
    auto* edit = qobject_cast<QPlainTextEdit*>(memo->Widget());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(memo->GetTextLen(), 0);
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(edit->wordWrapMode(), QTextOption::WordWrap);
    EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(edit->isReadOnly(), memo == Form1->Memo1.get());
    EXPECT_EQ(edit->maximumBlockCount(), 0);
    EXPECT_TRUE(edit->tabChangesFocus());
  }

  // Panel: hidden, disabled, raised bevel.
  EXPECT_FALSE(Form1->Panel1->Visible());
  EXPECT_FALSE(Form1->Panel1->Enabled());
  auto* frame = qobject_cast<QFrame*>(Form1->Panel1->Widget());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->frameShadow(), QFrame::Raised);

  // "SETUP OPTIONS": white on the title-bar colour.
  QPalette pal = Form1->Label1->Widget()->palette();
  EXPECT_EQ(pal.color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_TRUE(Form1->Label1->Widget()->autoFillBackground());

  // Bitmap buttons of the OK and Cancel kinds, each with a glyph.
  EXPECT_EQ(Form1->BitBtn1->ButtonKind(), TBitBtn::Kind::Ok);
  EXPECT_EQ(Form1->BitBtn2->ButtonKind(), TBitBtn::Kind::Cancel);

  // Radio groups: one column, the designed items and selection.
  EXPECT_EQ(Form1->RadioGroup1->Items(),
            (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "NONE"}));
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 4);
  EXPECT_EQ(Form1->RadioGroup2->Items(), (std::vector<std::string>{"10 Hz", "25 Hz", "50Hz"}));
  EXPECT_EQ(Form1->RadioGroup2->ItemIndex(), 1);
  for (TRadioGroup* group : {Form1->RadioGroup1.get(), Form1->RadioGroup2.get()}) {
    auto buttons = group->Widget()->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), static_cast<qsizetype>(group->Items().size()));
    int lastBottom = -1;
    for (QRadioButton* b : buttons) {
      EXPECT_EQ(b->x(), buttons.front()->x());  // one column
      EXPECT_GE(b->y(), lastBottom);            // below one another, inside the group
      lastBottom = b->geometry().bottom() + 1;
      EXPECT_LE(b->geometry().bottom(), group->Height() - 1);
      EXPECT_GE(b->height(), QFontMetrics(b->font()).height());
    }
  }

  // Track bars: horizontal, ranges and positions, ticks below the track: at every step of the
  // waterfall's five, every hundred of the main display's thousand.
  struct Track {
    TTrackBar* bar;
    int min, max, position, tick;
  };
  for (Track t : {Track{Form1->TrackBar1.get(), 1, 5, 3, 1},
                  Track{Form1->TrackBar2.get(), 0, 1000, 300, 100}}) {
    auto* slider = qobject_cast<QSlider*>(t.bar->Widget());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(t.bar->Min(), t.min);
    EXPECT_EQ(t.bar->Max(), t.max);
    EXPECT_EQ(t.bar->Position(), t.position);
    EXPECT_EQ(t.bar->TickInterval(), t.tick);
    EXPECT_EQ(slider->tickPosition(), QSlider::TicksBelow);
  }

  // Buttons enabled as built (the startup disables CW ID later).
  for (TButton* b : {Form1->Button1.get(), Form1->Button7.get(), Form1->Button8.get(),
                     Form1->Button10.get(), Form1->Button11.get()}) {
    EXPECT_TRUE(b->Enabled());
  }
}

TEST_F(MainWindow, SansSerifElevenPixelsAndARedSentDataMemo) {
  std::vector<QWidget*> widgets{Form1->Window(), Form1->Window()->menuBar()};
  for (const Row& row : Table()) widgets.push_back(row.control()->Widget());
  for (QWidget* w : widgets) {
    SCOPED_TRACE(w->metaObject()->className());
    EXPECT_EQ(w->font().pixelSize(), 11);
    EXPECT_EQ(w->font().styleHint(), QFont::SansSerif);
  }
  EXPECT_EQ(Form1->Memo1->Widget()->palette().color(QPalette::Text), QColor(255, 0, 0));
  EXPECT_NE(Form1->Memo4->Widget()->palette().color(QPalette::Text), QColor(255, 0, 0));
}

TEST_F(MainWindow, CaptionMenuAndAltLetters) {
  EXPECT_EQ(Form1->Caption(), "OSTRAK QUINTOR 2 V1.0");
  ASSERT_NE(Form1->MainMenu1, nullptr);
  EXPECT_EQ(Form1->MainMenu1->Bar(), Form1->Window()->menuBar());
  EXPECT_EQ(
      Form1->MainMenu1->Captions(),
      (std::vector<std::string>{"&File", "&Set Up", "&Devices", "S&chedule", "&Reception", "&Log QSO", "&Help", "&About"}));

  // File is a drop-down holding Exit; the others are commands on the bar itself.
  ASSERT_NE(Form1->File1->Action()->menu(), nullptr);
  QList<QAction*> fileItems = Form1->File1->Action()->menu()->actions();
  ASSERT_EQ(fileItems.size(), 1);
  EXPECT_EQ(fileItems.front(), Form1->Exit1->Action());
  EXPECT_EQ(Form1->Exit1->Caption(), "E&xit");
  for (TMenuItem* item :
       {Form1->SetUp1, Form1->Devices1, Form1->Reception1, Form1->LogQso1, Form1->Help1,
        Form1->About1}) {
    EXPECT_EQ(item->Action()->menu(), nullptr);
  }

  struct Letter {
    TMenuItem* item;
    Qt::Key key;
  };
  for (Letter l : {Letter{Form1->File1, Qt::Key_F}, Letter{Form1->Exit1, Qt::Key_X},
                   Letter{Form1->SetUp1, Qt::Key_S}, Letter{Form1->Devices1, Qt::Key_D},
                   Letter{Form1->Reception1, Qt::Key_R}, Letter{Form1->LogQso1, Qt::Key_L},
                   Letter{Form1->Help1, Qt::Key_H},
                   Letter{Form1->About1, Qt::Key_A}}) {
    SCOPED_TRACE(l.item->Caption());
    EXPECT_EQ(QKeySequence::mnemonic(l.item->Action()->text()), QKeySequence(Qt::ALT | l.key));
    EXPECT_TRUE(l.item->Action()->shortcut().isEmpty());  // no keyboard shortcuts
    EXPECT_TRUE(l.item->Enabled());
  }
}

TEST_F(MainWindow, TimersAsBuilt) {
  EXPECT_EQ(Form1->Timer1->Interval(), 2);
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_EQ(Form1->Timer2->Interval(), 10);
  EXPECT_FALSE(Form1->Timer2->Enabled());
  EXPECT_EQ(Form1->Timer3->Interval(), 2);
  EXPECT_TRUE(Form1->Timer3->Enabled());
}

// A handler that pauses its own timer while it works gets its next tick a full period after it
// enables the timer again, not sooner.
TEST(Timer, PausingInTheHandlerRestartsThePeriod) {
  using Clock = std::chrono::steady_clock;
  constexpr int kPeriodMs = 40;
  TTimer timer(kPeriodMs, true);
  std::vector<Clock::time_point> starts, ends;
  QEventLoop loop;
  timer.OnTimer = [&] {
    starts.push_back(Clock::now());
    timer.SetEnabled(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // the work
    timer.SetEnabled(true);
    ends.push_back(Clock::now());
    if (starts.size() == 4) loop.quit();
  };
  QTimer::singleShot(2000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_EQ(starts.size(), 4u);
  for (size_t i = 1; i < starts.size(); ++i) {
    auto gap = std::chrono::duration_cast<std::chrono::microseconds>(starts[i] - ends[i - 1]);
    EXPECT_GE(gap.count(), (kPeriodMs - 1) * 1000) << "tick " << i;
  }
}

TEST(Timer, ReportsItsSetIntervalAndSwitches) {
  TTimer timer(2, false);
  EXPECT_EQ(timer.Interval(), 2);  // served at the floor, reported as set
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  timer.SetInterval(10);
  EXPECT_EQ(timer.Interval(), 10);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
}

// The window on screen: the fakes keep the startup from touching real devices or files.
class ShownWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    Form1 = new TForm1();
    Form1->Show();
    Settle();
  }
  void TearDown() override {
    delete Form1;
    Form1 = nullptr;
  }
  static void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  static QScrollArea* Scroll() {
    return qobject_cast<QScrollArea*>(Form1->Window()->centralWidget());
  }
  // Presses a key where the keyboard focus is, the way the toolkit delivers it.
  static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = Form1->Window();
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
    Settle();
  }
  // The control that holds (or owns) the focus widget.
  static std::string FocusedControl() {
    QWidget* focus = QApplication::focusWidget();
    for (const Row& row : Table()) {
      QWidget* w = row.control()->Widget();
      bool holds = focus == w || (focus && w->isAncestorOf(focus));
      if (holds && std::string(row.name) != "Panel1") return row.name;
    }
    return focus ? focus->metaObject()->className() : "nothing";
  }

  Harness machine_{Harness::Window::Later};
};

TEST_F(ShownWindow, OpensAtItsPlaceWithEveryControlInView) {
  QMainWindow* w = Form1->Window();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->pos(), QPoint(53, 113));
  // The inside holds the menu bar and the whole client area: no scroll bars at start.
  QScrollArea* scroll = Scroll();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->viewport()->size(), QSize(539, 308));
  EXPECT_EQ(w->menuBar()->geometry().bottom() + 1, scroll->geometry().top());
  // The status line lies below the client area, which keeps its size.
  EXPECT_EQ(scroll->geometry().bottom() + 1, w->statusBar()->geometry().top());
  EXPECT_EQ(w->size(), QSize(539, 308 + w->menuBar()->height() + w->statusBar()->height()));
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  EXPECT_EQ(Form1->DesignOuterWidth(), 547);
  EXPECT_EQ(Form1->DesignOuterHeight(), 354);
  // The window icon is the program's own.
  EXPECT_FALSE(w->windowIcon().isNull());
  EXPECT_TRUE(w->windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST_F(ShownWindow, ResizingMovesNothingAndScrollsWhenSmaller) {
  std::vector<QRect> before;
  for (const Row& row : Table()) before.push_back(Geometry(row.control()));
  QRect clientBefore = Form1->Client()->geometry();

  Form1->Window()->resize(800, 600);
  Settle();
  EXPECT_EQ(Form1->Client()->geometry(), clientBefore);  // empty space right and below
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Geometry(Table()[i].control()), before[i]);
  EXPECT_FALSE(Scroll()->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(Scroll()->verticalScrollBar()->isVisible());

  Form1->Window()->resize(300, 150);
  Settle();
  EXPECT_EQ(Form1->Client()->size(), QSize(539, 308));
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Geometry(Table()[i].control()), before[i]);
  QScrollBar* across = Scroll()->horizontalScrollBar();
  QScrollBar* down = Scroll()->verticalScrollBar();
  ASSERT_TRUE(across->isVisible());
  ASSERT_TRUE(down->isVisible());
  // Through them the far corner can be reached.
  across->setValue(across->maximum());
  down->setValue(down->maximum());
  Settle();
  QPoint corner = Form1->Client()->mapTo(Scroll()->viewport(), QPoint(538, 307));
  EXPECT_TRUE(Scroll()->viewport()->rect().contains(corner));
}

TEST_F(ShownWindow, TabOrderAmongSiblings) {
  // The setup panel shown, as Set Up leaves it: Tab goes round its own controls only, in the order
  // they are filled in, and Shift+Tab the other way; CW ID enabled, as in transmit, is not reached.
  Form1->Button11->SetEnabled(true);
  Form1->Panel1->SetVisible(true);
  Form1->Panel1->SetEnabled(true);
  Form1->Memo3->SetFocus();
  Settle();
  for (auto [key, modifiers, expected] :
       {std::tuple{Qt::Key_Tab, Qt::NoModifier,
                   std::vector<std::string>{"Memo3", "RadioGroup1", "BitBtn1", "BitBtn2", "Memo3",
                                            "RadioGroup1", "BitBtn1", "BitBtn2", "Memo3"}},
        std::tuple{Qt::Key_Backtab, Qt::ShiftModifier,
                   std::vector<std::string>{"Memo3", "BitBtn2", "BitBtn1", "RadioGroup1", "Memo3",
                                            "BitBtn2"}}}) {
    std::vector<std::string> seen{FocusedControl()};
    while (seen.size() < expected.size()) {
      Press(key, modifiers);
      seen.push_back(FocusedControl());
    }
    EXPECT_EQ(seen, expected);
    Form1->Memo3->SetFocus();
    Settle();
  }
}

TEST_F(ShownWindow, TabOrderWithThePanelHidden) {
  Form1->Button11->SetEnabled(true);
  Form1->Memo4->SetFocus();
  Settle();
  std::vector<std::string> seen{FocusedControl()};
  for (int i = 0; i < 12; ++i) {
    Press(Qt::Key_Tab);
    if (seen.back() != FocusedControl()) seen.push_back(FocusedControl());
  }
  std::vector<std::string> expected{"Memo4",     "Button1", "TrackBar1",   "Button7",
                                    "Button8",   "Memo6",   "Button10",    "Button11",
                                    "TrackBar2", "Memo1",   "RadioGroup2", "Memo4"};
  seen.resize(std::min(seen.size(), expected.size()));
  EXPECT_EQ(seen, expected);
}

TEST_F(ShownWindow, AltLettersChooseTheMenuCommands) {
  int setUp = 0, help = 0, about = 0;
  Form1->SetUp1->OnClick = [&] { ++setUp; };
  Form1->Help1->OnClick = [&] { ++help; };
  Form1->About1->OnClick = [&] { ++about; };
  Form1->Memo4->SetFocus();
  Settle();
  Press(Qt::Key_S, Qt::AltModifier);
  Press(Qt::Key_H, Qt::AltModifier);
  Press(Qt::Key_A, Qt::AltModifier);
  EXPECT_EQ(setUp, 1);
  EXPECT_EQ(help, 1);
  EXPECT_EQ(about, 1);
  // A greyed command does nothing, by menu or by letter.
  Form1->SetUp1->SetEnabled(false);
  Form1->Memo4->SetFocus();
  Press(Qt::Key_S, Qt::AltModifier);
  Form1->SetUp1->Click();
  EXPECT_EQ(setUp, 1);
}

}  // namespace
