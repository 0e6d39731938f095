// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's text browser shows the same HTML file the desktop would: links within the page and to its
// pictures stay here; a link off the page goes to the desktop's opener, which may be missing.
#include "ui/help_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/dialogs.h"

namespace {
// Shows an HTML page in a text browser, with buttons, shortcuts and a search bar around it.
// ShowHelpWindow is the way in: it takes the window CurrentHelpWindow finds or makes one, calls
// Load only when the window is new or the path differs, then brings it to the front. The
// constructor wires the controls; typing, Enter and the next and previous buttons and keys all
// search through FindNext, which keeps its place in the browser's text cursor and its outcome in
// findStatus_.
constexpr int kWidth = 760, kHeight = 640;  // about the page's 46em text column and a margin

// Takes the first QMainWindow in Qt's list of top-level widgets, or nullptr. CurrentHelpWindow and
// ShowHelpWindow both rely on it, so the window made under this parent is looked for under the
// same one.
QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(w)) return w;
  }
  return nullptr;
}

QToolButton* Button(const QString& text, const QString& tip) {
  auto* b = new QToolButton();
  b->setText(text);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  return b;
}
}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Help - Quintor 2"));
  // CurrentHelpWindow finds the window by this name among the main window's children. If the two
  // names differed, each ShowHelpWindow call there would make another window.
  setObjectName(QStringLiteral("helpWindow"));
  // The main window's end is the program's end, whatever this one is doing.
  setAttribute(Qt::WA_QuitOnClose, false);

  browser_ = new QTextBrowser();
  // Pages and places on them open here; anything else (a web address, a file of another kind)
  // is the desktop's to open, and there may be no program for it.
  browser_->setOpenLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    const QString name = url.fileName();
    // fileName() leaves out the fragment, so "help.html#keys" is tested as "help.html" and stays
    // here. The test of the ending is case-sensitive.
    if (url.isLocalFile() &&
        (name.endsWith(QStringLiteral(".htm")) || name.endsWith(QStringLiteral(".html")))) {
      browser_->setSource(url);
      return;
    }
    // OpenLocalFile gets a plain path rather than a file: URL, and the same text serves the
    // message below.
    const std::string target =
        url.isLocalFile() ? url.toLocalFile().toStdString() : url.toString().toStdString();
    const bool opened = url.isLocalFile() ? OpenLocalFile(target) : QDesktopServices::openUrl(url);
    if (!opened) {
      ShowMessageBox("Help - Quintor 2", "No program on this machine opens " + target,
                     MessageIcon::Information, false);
    }
  });

  back_ = Button(QStringLiteral("< &Back"), QStringLiteral("Back (Alt+Left)"));
  forward_ = Button(QStringLiteral("&Forward >"), QStringLiteral("Forward (Alt+Right)"));
  auto* home = Button(QStringLiteral("&Contents"), QStringLiteral("The top of the page"));
  auto* find = Button(QStringLiteral("F&ind..."), QStringLiteral("Search the page (Ctrl+F)"));
  // There is no history yet; the backwardAvailable and forwardAvailable signals connected below
  // switch these two from then on.
  back_->setEnabled(false);
  forward_->setEnabled(false);
  auto* top = new QHBoxLayout();
  top->addWidget(back_);
  top->addWidget(forward_);
  top->addWidget(home);
  top->addStretch(1);
  top->addWidget(find);

  findBar_ = new QWidget();
  findText_ = new QLineEdit();
  findText_->setPlaceholderText(QStringLiteral("Find in the page"));
  findText_->setClearButtonEnabled(true);
  auto* next = Button(QStringLiteral("&Next"), QStringLiteral("Next match (Enter, F3)"));
  auto* previous =
      Button(QStringLiteral("&Previous"), QStringLiteral("Previous match (Shift+Enter)"));
  auto* closeFind = Button(QStringLiteral("Close"), QStringLiteral("Close the search bar (Esc)"));
  findStatus_ = new QLabel();
  auto* findRow = new QHBoxLayout(findBar_);
  findRow->setContentsMargins(0, 0, 0, 0);
  findRow->addWidget(new QLabel(QStringLiteral("Find:")));
  findRow->addWidget(findText_, 1);
  findRow->addWidget(previous);
  findRow->addWidget(next);
  findRow->addWidget(findStatus_);
  findRow->addWidget(closeFind);
  findBar_->hide();

  // The browser, bar and buttons were made without a parent; placing them in this window's layout
  // makes them its children, so they are deleted with it.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(browser_, 1);
  layout->addWidget(findBar_);

  connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
  connect(home, &QToolButton::clicked, browser_, &QTextBrowser::home);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
  connect(find, &QToolButton::clicked, this, [this] { ShowFind(); });
  connect(next, &QToolButton::clicked, this, [this] { FindNext(findText_->text()); });
  connect(previous, &QToolButton::clicked, this, [this] { FindNext(findText_->text(), true); });
  connect(closeFind, &QToolButton::clicked, this, [this] {
    findBar_->hide();
    browser_->setFocus();
  });
  // Typing searches as it goes, from where the last match began.
  connect(findText_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // A match is left selected, and a search starts after it. If "ca" matched at 10 to 12, adding
    // "l" has to search from 10 again, or a "cal" at 10 would be passed over.
    QTextCursor c = browser_->textCursor();
    c.setPosition(c.selectionStart());
    browser_->setTextCursor(c);
    FindNext(text);
  });
  connect(findText_, &QLineEdit::returnPressed, this, [this] {
    // returnPressed carries no modifiers, so Shift is read from the application's state at that
    // moment.
    FindNext(findText_->text(), QApplication::keyboardModifiers() & Qt::ShiftModifier);
  });

  auto* findKey = new QShortcut(QKeySequence::Find, this);
  connect(findKey, &QShortcut::activated, this, [this] { ShowFind(); });
  auto* nextKey = new QShortcut(QKeySequence::FindNext, this);
  connect(nextKey, &QShortcut::activated, this, [this] { FindNext(findText_->text()); });
  auto* previousKey = new QShortcut(QKeySequence::FindPrevious, this);
  connect(previousKey, &QShortcut::activated, this, [this] { FindNext(findText_->text(), true); });
  auto* backKey = new QShortcut(QKeySequence::Back, this);
  connect(backKey, &QShortcut::activated, browser_, &QTextBrowser::backward);
  auto* forwardKey = new QShortcut(QKeySequence::Forward, this);
  connect(forwardKey, &QShortcut::activated, browser_, &QTextBrowser::forward);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape works in two steps: the first press puts the search bar away, the next closes the
  // window.
  connect(escape, &QShortcut::activated, this, [this] {
    if (findBar_->isVisible()) {
      findBar_->hide();
      browser_->setFocus();
    } else {
      close();
    }
  });
  resize(kWidth, kHeight);
}

// A file that cannot be opened returns before anything is changed, so the page shown before and
// PagePath() stay as they were.
bool HelpWindow::Load(const std::string& path) {
  const QString file = QString::fromStdString(path);
  // Read once here, so a page that cannot be read is said rather than shown blank.
  QFile page(file);
  if (!page.open(QIODevice::ReadOnly)) return false;
  page.close();
  // Kept as given, not made absolute, because ShowHelpWindow compares it with its own argument.
  // Links followed later do not change it, so asking for the same path again leaves the reader on
  // the page they had reached.
  path_ = path;
  // The page's pictures lie beside it.
  browser_->setSearchPaths({QFileInfo(file).absolutePath()});
  browser_->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
  // The title belongs to the loaded document, so it can be asked for only after setSource.
  const QString title = browser_->documentTitle();
  setWindowTitle(title.isEmpty() ? QStringLiteral("Help - Quintor 2") : title);
  return true;
}

void HelpWindow::ShowFind() {
  findBar_->show();
  findText_->setFocus();
  // With the old text selected, typing replaces it, while Enter repeats the last search.
  findText_->selectAll();
}

bool HelpWindow::FindVisible() const {
  // isVisible() also depends on the window itself, so this is false while the window is hidden,
  // even after ShowFind.
  return findBar_->isVisible();
}

QString HelpWindow::FindStatus() const {
  return findStatus_->text();
}

// Searches from the browser's cursor and leaves the match selected, which is where the next call
// goes on from. Case is ignored, as no flag asks for it. Empty text clears the status and leaves
// the cursor alone.
bool HelpWindow::FindNext(const QString& text, bool backward) {
  if (text.isEmpty()) {
    findStatus_->clear();
    return false;
  }
  const QTextDocument::FindFlags flags =
      backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  if (browser_->find(text, flags)) {
    findStatus_->clear();
    return true;
  }
  // Round again from the other end.
  QTextCursor c = browser_->textCursor();
  // A backward search runs towards the top, so it has to restart at the end. This second pass
  // covers the whole page: a single match that is already selected is found again, and only text
  // that is nowhere gives "Not found".
  c.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
  browser_->setTextCursor(c);
  const bool found = browser_->find(text, flags);
  findStatus_->setText(found ? QStringLiteral("From the %1 again").arg(backward ? "end" : "top")
                             : QStringLiteral("Not found"));
  return found;
}

HelpWindow* CurrentHelpWindow() {
  QWidget* main = MainWindow();
  // A help window closed under a main window is only hidden and remains its child, so it is found
  // here and used again with its history.
  if (main) return main->findChild<HelpWindow*>(QStringLiteral("helpWindow"));
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* help = dynamic_cast<HelpWindow*>(w)) return help;
  }
  return nullptr;
}

bool ShowHelpWindow(const std::string& path) {
  HelpWindow* help = CurrentHelpWindow();
  bool made = false;
  if (!help) {
    QWidget* main = MainWindow();
    help = new HelpWindow(main);
    // Without a main window to end it, it ends when closed.
    if (!main) help->setAttribute(Qt::WA_DeleteOnClose);
    made = true;
  }
  if (made || help->PagePath() != path) {
    if (!help->Load(path)) {
      // Only a window made in this call is deleted. One that was there before keeps its page when
      // the new one cannot be read.
      if (made) delete help;
      return false;
    }
  }
  help->show();
  // show() alone does not bring forward a window that is already open behind others.
  help->raise();
  help->activateWindow();
  return true;
}
