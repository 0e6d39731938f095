// SPDX-License-Identifier: GPL-3.0-or-later
// The help page keeps up with the program: every item of the main window's menus, every button of
// the Reception window and every command is named in it, read from the real window and the real
// command table, so a new one without its words in the page fails here.
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTextDocument>
#include <fstream>
#include <sstream>

#include "cli/offline.h"
#include "tests/support/harness.h"
#include "ui/form1.h"
#include "ui/reception.h"
#include "ui/reception_window.h"

namespace {

// The page as a reader sees it: tags gone, entities decoded.
QString PageText() {
  std::ifstream in(QUINTOR_SOURCE_DIR "/docs/quintor2.htm");
  std::stringstream html;
  html << in.rdbuf();
  QTextDocument page;
  page.setHtml(QString::fromStdString(html.str()));
  return page.toPlainText();
}

// "S&chedule" as it reads: "Schedule"; "Save &all..." as "Save all...".
QString Caption(QString text) {
  return text.remove(QLatin1Char('&'));
}

void CollectMenu(const QList<QAction*>& actions, QStringList& captions) {
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    captions << Caption(a->text());
    if (a->menu()) CollectMenu(a->menu()->actions(), captions);
  }
}

class HelpPage : public ::testing::Test, public Harness {};

TEST_F(HelpPage, NamesEveryMenuItemButtonAndCommand) {
  const QString page = PageText();
  ASSERT_GT(page.size(), 10000) << "the page was not read";
  QStringList menus;
  CollectMenu(Form1->Window()->menuBar()->actions(), menus);
  // The classic menu bar and what was added to it.
  EXPECT_GE(menus.size(), 9) << menus.join(", ").toStdString();
  QStringList buttons;
  OpenReceptionWindow();
  for (QPushButton* b : CurrentReception()->Window().findChildren<QPushButton*>())
    buttons << Caption(b->text());
  EXPECT_GE(buttons.size(), 3);
  QStringList commands;
  for (const std::string& name : OfflineCommandNames())
    commands << QStringLiteral("quintor2 ") + QString::fromStdString(name);
  EXPECT_GE(commands.size(), 6);

  QStringList missing;
  for (const QStringList* names : {&menus, &buttons, &commands}) {
    for (const QString& name : *names) {
      if (!page.contains(name)) missing << name;
    }
  }
  EXPECT_TRUE(missing.isEmpty()) << "not in docs/quintor2.htm: "
                                 << missing.join(QStringLiteral("; ")).toStdString();
}

// What the page must say of the features of this version, by the words an operator searches for.
TEST_F(HelpPage, TellsOfEachFeature) {
  const QString page = PageText();
  const char* const words[] = {
      "Reception window",
      "deep receiver",
      "confirmed",
      "--expect",
      "Expecting",
      "archive",
      "Room it may take",
      "UTC clock",
      "--stack",
      "Dial",
      "LSB",
      "PSK Reporter",
      "Log QSO",
      "Schedule",
      "libpulse",
      "Ctrl+F",
      "Back",
      "quintor2-YYYYMMDD-HHMMZ.png",
  };
  for (const char* w : words) EXPECT_TRUE(page.contains(QString::fromUtf8(w))) << w;
}

}  // namespace
