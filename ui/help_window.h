// SPDX-License-Identifier: GPL-3.0-or-later
// The help page in a window of the program's own: links, Back and Forward, and a search bar on
// Ctrl+F, so Help works on a machine with no browser or desktop URL opener.
#pragma once

#include <QWidget>
#include <string>

class QLabel;
class QLineEdit;
class QTextBrowser;
class QToolButton;

class HelpWindow : public QWidget {
 public:
  // parent: the main window, whose end closes this one too (nullptr: on its own).
  explicit HelpWindow(QWidget* parent);

  // Shows the page at path (an HTML file); false when it cannot be read.
  bool Load(const std::string& path);
  // The page's file, as loaded.
  std::string PagePath() const { return path_; }
  QTextBrowser& Browser() { return *browser_; }

  // The search bar: shown and focused (Ctrl+F), and the next match of text after the cursor,
  // from the top again past the end (backward: the one before). False when there is none.
  void ShowFind();
  bool FindNext(const QString& text, bool backward = false);
  bool FindVisible() const;
  QString FindStatus() const;

 private:
  QTextBrowser* browser_ = nullptr;
  QWidget* findBar_ = nullptr;
  QLineEdit* findText_ = nullptr;
  QLabel* findStatus_ = nullptr;
  QToolButton* back_ = nullptr;
  QToolButton* forward_ = nullptr;
  std::string path_;
};

// The help window of the main window (made on first use, raised after) showing the page at
// path; false when the page cannot be read.
bool ShowHelpWindow(const std::string& path);
// The help window there is, or nullptr.
HelpWindow* CurrentHelpWindow();
