// SPDX-License-Identifier: GPL-3.0-or-later
// The window's own commands and its first activation: the startup runs once however often the
// window is activated; Exit closes it; About shows its four lines without blocking; Help shows the
// right page in the program's own help window, or says why not; warning boxes are modal and the
// About box is not.
#include "ui/window_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/dialogs.h"
#include "receiver/capture.h"
#include "station/startup.h"
#include "tests/support/doubles/fake_serial.h"
#include "tests/support/doubles/scripted_audio_input.h"
#include "tests/support/doubles/scripted_audio_output.h"
#include "tests/support/harness.h"
#include "ui/form1.h"
#include "ui/help_window.h"

namespace fs = std::filesystem;

namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The harness (its working directory, stand-in devices, recorders of boxes and of the page
// opener), with the desktop's data directories of the test's own.
class WindowCommands : public ::testing::Test, public Harness {
 protected:
  WindowCommands() : Harness(Window::Later) {}
  void SetUp() override {
    dir_ = scratch.Path();
    fs::create_directories(dir_ / "work");
    fs::create_directories(dir_ / "data-home");
    fs::create_directories(dir_ / "data-dirs");
    fs::current_path(dir_ / "work");
    // The desktop's data directories: only ours, so an installed copy elsewhere cannot interfere.
    SaveEnv("XDG_DATA_HOME");
    SaveEnv("XDG_DATA_DIRS");
    setenv("XDG_DATA_HOME", (dir_ / "data-home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir_ / "data-dirs").c_str(), 1);
    OpenWindow();
  }
  void TearDown() override {
    for (auto& [name, value] : savedEnv_) {
      if (value.second) {
        setenv(name.c_str(), value.first.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  void SaveEnv(const char* name) {
    const char* value = getenv(name);
    savedEnv_.push_back({name, {value ? value : "", value != nullptr}});
  }
  static void WritePage(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "<html><body>help</body></html>\n";
  }
  fs::path InstalledPage() const { return dir_ / "data-home" / "quintor2" / "quintor2.htm"; }
  fs::path LocalPage() const { return dir_ / "work" / "quintor2.htm"; }
  // The page the help window shows; "" with no help window.
  static std::string ShownPage() {
    HelpWindow* help = CurrentHelpWindow();
    return help ? help->PagePath() : "";
  }

  fs::path dir_;
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> savedEnv_;
};

// ---- first activation

TEST_F(WindowCommands, StartupRunsOnceHoweverOftenTheWindowIsActivated) {
  EXPECT_FALSE(Form1->Started());
  Form1->Show();
  Settle();
  ASSERT_TRUE(Form1->Started());
  EXPECT_EQ(input.OpenCalls(), 1);  // capture opened by the startup
  EXPECT_FALSE(Form1->Button11->Enabled());
  const size_t boxesAfterStartup = boxes.size();

  // Leave visible marks that a second startup would undo.
  ColumnX = 7;
  Form1->Button11->SetEnabled(true);

  // Activated again and again: by the toolkit's own events, by going to another window and
  // back, and by the handler being called once more.
  for (int i = 0; i < 5; ++i) {
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(Form1->Window(), &activate);
  }
  QWidget other;
  other.show();
  other.activateWindow();
  Settle();
  Form1->Window()->activateWindow();
  Settle();
  Form1->FormActivate();
  Settle();

  EXPECT_EQ(input.OpenCalls(), 1);  // capture is not opened a second time
  EXPECT_EQ(boxes.size(), boxesAfterStartup);
  EXPECT_EQ(ColumnX, 7);
  EXPECT_TRUE(Form1->Button11->Enabled());
}

TEST_F(WindowCommands, AfterStartupTheTransmitBufferHasTheFocus) {
  Form1->Show();
  Settle();
  EXPECT_TRUE(Form1->Memo4->Focused());
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  EXPECT_TRUE(Form1->Button1->Enabled());
  EXPECT_TRUE(Form1->SetUp1->Enabled());
}

// ---- Exit

TEST_F(WindowCommands, ExitClosesTheWindowWithoutAsking) {
  Form1->Show();
  Settle();
  int closes = 0;
  Form1->OnClose = [&] { ++closes; };
  const bool quitOnLast = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);  // the test's own loop goes on
  const size_t boxesBefore = boxes.size();
  Form1->Exit1Click();
  Settle();
  QApplication::setQuitOnLastWindowClosed(quitOnLast);
  EXPECT_FALSE(Form1->Window()->isVisible());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(boxes.size(), boxesBefore);  // nothing asks for confirmation
  // No window of the program is left open to keep it running.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
  }
}

TEST_F(WindowCommands, ExitClosesEvenWithTheAboutBoxOpen) {
  Form1->Show();
  Settle();
  SetMessageBoxSink(nullptr);
  Form1->About1Click();
  Settle();
  const bool quitOnLast = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);
  Form1->Exit1Click();
  Settle();
  QApplication::setQuitOnLastWindowClosed(quitOnLast);
  EXPECT_FALSE(Form1->Window()->isVisible());
  // The box belongs to the window: it does not keep the program alive on its own.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) {
      EXPECT_NE(w->parentWidget(), nullptr) << w->metaObject()->className();
    }
  }
}

TEST_F(WindowCommands, ExitFromTheMenuItemCallsTheHandler) {
  // The menu item is wired to Exit1Click, which closes the window.
  Form1->Show();
  Settle();
  const bool quitOnLast = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);
  Form1->Exit1->Action()->trigger();
  Settle();
  QApplication::setQuitOnLastWindowClosed(quitOnLast);
  EXPECT_FALSE(Form1->Window()->isVisible());
}

// ---- About

TEST_F(WindowCommands, AboutShowsFourLinesWithoutIconOrOwnerBlocking) {
  Form1->About1->Click();
  ASSERT_EQ(boxes.size(), 1u);
  const MessageBoxCall& box = boxes.front();
  EXPECT_EQ(box.title, "Information");
  EXPECT_EQ(box.text,
            "QUINTORA 2...A Slow FSK FeldHell TX/RX Program\n"
            "for Tropo Scatter Experimentation,\n"
            "Quintor 2 for Linux, free software\n"
            "March 2001");
  EXPECT_EQ(box.icon, MessageIcon::None);
  EXPECT_FALSE(box.modal);
  EXPECT_TRUE(opened.empty());
}

TEST_F(WindowCommands, TheRealAboutBoxLeavesTheWindowUsable) {
  Form1->Show();
  Settle();
  SetMessageBoxSink(nullptr);
  Form1->About1Click();  // returns at once: the box does not wait
  Settle();
  QMessageBox* shown = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown = box;
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle(), "Information");
  EXPECT_EQ(shown->text().count('\n'), 3);
  EXPECT_EQ(shown->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(shown->standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(shown->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(Form1->Button1->CanFocus());
  // The window's timers go on working while it is open.
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_TRUE(Form1->Timer3->Enabled());
  QPointer<QMessageBox> box(shown);
  box->button(QMessageBox::Ok)->click();
  Settle();
  EXPECT_TRUE(box.isNull() || !box->isVisible());  // closed, and let go of
}

TEST_F(WindowCommands, WarningBoxesAreModalToTheWindow) {
  Form1->Show();
  Settle();
  SetMessageBoxSink(nullptr);
  struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    QMessageBox::StandardButtons buttons;
    bool windowBlocked = false;
  } seen;
  // Read the box while it waits, then close it with its OK button.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle(),
            box->text(),
            box->icon(),
            box->windowModality(),
            box->parentWidget(),
            box->standardButtons(),
            QApplication::activeModalWidget() != Form1->Window()};
    box->button(QMessageBox::Ok)->click();
  });
  ShowMessageBox(kQuintoraTitle, "Cannot Open Audio Input Device", MessageIcon::Warning);
  EXPECT_EQ(seen.title, "OSTRAK Quintora Program");
  EXPECT_EQ(seen.text, "Cannot Open Audio Input Device");
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_NE(seen.modality, Qt::NonModal);
  EXPECT_EQ(seen.parent, Form1->Window());
  EXPECT_EQ(seen.buttons, QMessageBox::Ok);
  EXPECT_TRUE(seen.windowBlocked);
}

TEST_F(WindowCommands, MessageTextIsNeverTakenForMarkup) {
  Form1->Show();
  Settle();
  SetMessageBoxSink(nullptr);
  Qt::TextFormat format = Qt::RichText;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    format = box->textFormat();
    box->button(QMessageBox::Ok)->click();
  });
  ShowMessageBox(kCwProgramTitle, "Cannot create file <b>x</b>", MessageIcon::Error);
  EXPECT_EQ(format, Qt::PlainText);
}

// ---- Help: the program's own help window, so no URL opener is needed (none is installed here:
// the harness's opener records, and nothing reaches it).

TEST_F(WindowCommands, HelpOpensThePageOfTheWorkingDirectoryInTheProgramsOwnWindow) {
  WritePage(LocalPage());
  Form1->Help1->Click();
  EXPECT_EQ(Form1->Help1->Caption(), "&Help");
  EXPECT_EQ(fs::path(ShownPage()), LocalPage());
  HelpWindow* help = CurrentHelpWindow();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->Browser().toPlainText().trimmed().toStdString(), "help");
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(boxes.empty());
  // A second Help raises the same window.
  Form1->Help1Click();
  EXPECT_EQ(CurrentHelpWindow(), help);
}

TEST_F(WindowCommands, HelpPrefersTheWorkingDirectoryOverTheInstalledCopy) {
  WritePage(LocalPage());
  WritePage(InstalledPage());
  Form1->Help1Click();
  EXPECT_EQ(fs::path(ShownPage()), LocalPage());
}

TEST_F(WindowCommands, HelpFallsBackToTheInstalledCopy) {
  WritePage(InstalledPage());
  Form1->Help1Click();
  EXPECT_EQ(fs::path(ShownPage()), InstalledPage());
}

TEST_F(WindowCommands, HelpFindsACopyInTheSystemDataDirectories) {
  fs::path system = dir_ / "data-dirs" / "quintor2" / "quintor2.htm";
  WritePage(system);
  Form1->Help1Click();
  EXPECT_EQ(fs::path(ShownPage()), system);
}

TEST_F(WindowCommands, HelpFindsThePageOfTheSourceTreeLast) {
  // The build tells where its source tree's page is: a program run from the build folder
  // (scripts/run) is installed nowhere.
  EXPECT_EQ(fs::path(SourceHelpFolder()), fs::path(QUINTOR_SOURCE_DIR) / "docs");
  Form1->Help1Click();
  EXPECT_EQ(fs::path(ShownPage()), fs::path(QUINTOR_SOURCE_DIR) / "docs" / "quintor2.htm");
  EXPECT_TRUE(boxes.empty());
  // The working folder and an installed copy come first.
  WritePage(InstalledPage());
  EXPECT_EQ(fs::path(HelpPagePath()), InstalledPage());
  WritePage(LocalPage());
  EXPECT_EQ(fs::path(HelpPagePath()), LocalPage());
}

// The real page: its title, its pictures beside it, links within it with Back, and Ctrl+F.
TEST_F(WindowCommands, TheHelpWindowFollowsLinksGoesBackAndSearches) {
  Form1->Help1Click();
  HelpWindow* help = CurrentHelpWindow();
  ASSERT_NE(help, nullptr);
  QTextBrowser& b = help->Browser();
  EXPECT_EQ(help->windowTitle().toStdString(), "Quintor 2 help");
  EXPECT_NE(b.toPlainText().indexOf(QStringLiteral("Reception window")), -1);
  EXPECT_EQ(b.searchPaths(), QStringList{QString(QUINTOR_SOURCE_DIR "/docs")});

  const QUrl page = b.source();
  QUrl devices = page;
  devices.setFragment(QStringLiteral("devices"));
  emit b.anchorClicked(devices);
  EXPECT_EQ(b.source().fragment().toStdString(), "devices");
  EXPECT_TRUE(b.isBackwardAvailable());
  b.backward();
  EXPECT_EQ(b.source(), page);
  EXPECT_TRUE(opened.empty());

  // Ctrl+F, as its shortcut has it.
  for (QShortcut* key : help->findChildren<QShortcut*>()) {
    if (key->key() == QKeySequence(QKeySequence::Find)) emit key->activated();
  }
  EXPECT_TRUE(help->FindVisible());
  EXPECT_TRUE(help->FindNext(QStringLiteral("quintor2 listen")));
  EXPECT_EQ(b.textCursor().selectedText().toStdString(), "quintor2 listen");
  EXPECT_FALSE(help->FindNext(QStringLiteral("no such words in the page")));
  EXPECT_EQ(help->FindStatus().toStdString(), "Not found");
}

TEST_F(WindowCommands, HelpWithNoPageSaysSo) {
  SetSourceHelpFolder((dir_ / "no-source").string());
  fs::create_directories(LocalPage());  // a folder of that name is no page
  fs::create_directories(dir_ / "no-source" / "quintor2.htm");
  Form1->Help1Click();
  EXPECT_EQ(CurrentHelpWindow(), nullptr);
  EXPECT_EQ(HelpPagePath(), "");
  EXPECT_EQ(boxes, (std::vector<MessageBoxCall>{
                       {"OSTRAK Quintora Program",
                        "The help page quintor2.htm was not found.\n"
                        "It belongs in the program's data folder or the folder you start it from.",
                        MessageIcon::Information, false}}));
}

TEST_F(WindowCommands, HelpSaysSoWhenThePageCannotBeRead) {
  WritePage(LocalPage());
  fs::permissions(LocalPage(), fs::perms::none);
  if (std::ifstream(LocalPage()).good()) GTEST_SKIP() << "this user reads any file (root)";
  Form1->Help1Click();
  EXPECT_EQ(CurrentHelpWindow(), nullptr);
  EXPECT_EQ(
      boxes,
      (std::vector<MessageBoxCall>{{"OSTRAK Quintora Program",
                                    "The help page could not be opened:\n" + LocalPage().string(),
                                    MessageIcon::Warning, false}}));
}

TEST_F(WindowCommands, AHelpPageThatCannotBeReadLeavesNoWindow) {
  EXPECT_FALSE(ShowHelpWindow((dir_ / "missing.htm").string()));
  EXPECT_EQ(CurrentHelpWindow(), nullptr);
}

}  // namespace
