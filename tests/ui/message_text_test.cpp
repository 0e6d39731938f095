// SPDX-License-Identifier: GPL-3.0-or-later
// The boxes show names from outside as they are: a sound card or rig named in UTF-8 reads right,
// and bytes that are not UTF-8 still show (as Latin-1) rather than vanish.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <string>

#include "platform/dialogs.h"

namespace {

// Shows a box that does not wait (not modal) and returns its text.
QString ShownText(const std::string& text) {
  ShowQtMessageBox({"OSTRAK CW Program", text, MessageIcon::Warning, false});
  QString shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
      shown = box->text();
      box->close();
    }
  }
  QApplication::processEvents();
  return shown;
}

TEST(MessageText, ShowsUtf8NamesAndKeepsOtherBytes) {
  struct Row {
    std::string text;
    QString shown;
  } rows[] = {
      {"Cannot Open Audio Input Device", QStringLiteral("Cannot Open Audio Input Device")},
      {"Cannot Open Audio Output Device\nUSB-Audio \xe2\x80\x93 Kl\xc3\xa4ng (hw:1,0)",
       QString::fromUtf8("Cannot Open Audio Output Device\nUSB-Audio \u2013 Kl\u00e4ng (hw:1,0)")},
      {"Cannot open rig Q\xe9", QString::fromLatin1("Cannot open rig Q\xe9")},
  };
  for (const Row& row : rows) EXPECT_EQ(ShownText(row.text), row.shown) << row.text;
}

}  // namespace
