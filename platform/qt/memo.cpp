// SPDX-License-Identifier: GPL-3.0-or-later
// The memo over a plain-text editor: single-byte text, caret and selection, clipboard, and the
// key, paste, change and double-click hooks.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include "platform/qt/qt_support.h"
#include "platform/toolkit.h"

namespace {

// The memo's editor: single-byte text, key filter, paste filter, change and double-click.
class MemoEdit : public QPlainTextEdit {
 public:
  MemoEdit(QWidget* parent, std::shared_ptr<TMemo*> owner)
      : QPlainTextEdit(parent), owner_(std::move(owner)) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
      if (TMemo* memo = Owner(); memo && memo->OnChange) memo->OnChange();
    });
  }
  const std::shared_ptr<TMemo*>& Link() const { return owner_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    TMemo* memo = Owner();
    if (!memo || !memo->OnKeyPress || isReadOnly()) {
      QPlainTextEdit::keyPressEvent(e);
      return;
    }
    QString typed;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      typed = Filter(memo, QString(QChar((e->modifiers() & Qt::ControlModifier) ? 10 : 13)));
    } else if (IsText(e)) {
      // Whatever modifier produced it (Alt+letter, AltGr): every character the editor would
      // insert passes the filter first.
      typed = Filter(memo, e->text());
    } else {
      QPlainTextEdit::keyPressEvent(e);
      return;
    }
    e->accept();
    if (typed.isEmpty()) return;
    textCursor().insertText(typed);
    ensureCursorVisible();
  }

  // Composed characters (dead keys, compose sequences, input methods) arrive here, not as keys.
  void inputMethodEvent(QInputMethodEvent* e) override {
    TMemo* memo = Owner();
    if (!memo || !memo->OnKeyPress || isReadOnly() || e->commitString().isEmpty()) {
      QPlainTextEdit::inputMethodEvent(e);
      return;
    }
    QInputMethodEvent filtered(e->preeditString(), e->attributes());
    filtered.setCommitString(Filter(memo, e->commitString()), e->replacementStart(),
                             e->replacementLength());
    QPlainTextEdit::inputMethodEvent(&filtered);
    e->setAccepted(filtered.isAccepted());
  }

  void insertFromMimeData(const QMimeData* source) override {
    TMemo* memo = Owner();
    if (!source->hasText() || isReadOnly()) return;
    std::string text = ToLatin1(PlainText(source->text()));
    if (memo && memo->OnPaste) memo->OnPaste(text);
    textCursor().insertText(FromLatin1(text));
    ensureCursorVisible();
  }

  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QPlainTextEdit::mouseDoubleClickEvent(e);
    if (TMemo* memo = Owner(); memo && memo->OnDblClick) memo->OnDblClick();
  }

 private:
  TMemo* Owner() const { return *owner_; }

  // Text the editor itself would insert for the key: printable, and not a Ctrl shortcut.
  static bool IsText(const QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
      return false;
    }
    const QString text = e->text();
    if (text.isEmpty()) return false;
    for (QChar c : text) {
      if (c.unicode() < 0x20 || c.unicode() == 0x7F || !c.isPrint()) return false;
    }
    return true;
  }

  // Each character through the key filter; those it swallows, and those a single-byte memo
  // cannot hold, are left out. Line breaks come out as the editor's own.
  static QString Filter(TMemo* memo, const QString& text) {
    QString out;
    for (QChar c : text) {
      if (c.unicode() >= 0x100) continue;
      char key = static_cast<char>(c.unicode());
      memo->OnKeyPress(key);
      if (key == 0) continue;
      if (key == 10 || key == 13) {
        out += QLatin1Char('\n');
      } else {
        out += QChar(static_cast<unsigned char>(key));
      }
    }
    return out;
  }

  std::shared_ptr<TMemo*> owner_;
};

QPlainTextEdit* Edit(QWidget* w) {
  return static_cast<QPlainTextEdit*>(w);
}

}  // namespace

// ---- TMemo

TMemo::TMemo(QWidget* parent, int left, int top, int width, int height)
    : TControl(new MemoEdit(parent, std::make_shared<TMemo*>(nullptr))) {
  auto* edit = static_cast<MemoEdit*>(widget_);
  self_ = edit->Link();
  *self_ = this;
  edit->setWordWrapMode(QTextOption::WordWrap);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setTabChangesFocus(true);
  edit->document()->setDocumentMargin(1);
  Place(edit, left, top, width, height);
}

TMemo::~TMemo() {
  if (self_) *self_ = nullptr;
}

std::string TMemo::Text() const {
  return ToLatin1(Edit(widget_)->toPlainText());
}
void TMemo::SetText(std::string_view text) {
  Edit(widget_)->setPlainText(FromLatin1(text));
}
void TMemo::Clear() {
  Edit(widget_)->clear();
}
int TMemo::GetTextLen() const {
  return Edit(widget_)->document()->characterCount() - 1;
}
int TMemo::SelStart() const {
  return Edit(widget_)->textCursor().selectionStart();
}
void TMemo::SetSelStart(int pos) {
  QTextCursor c = Edit(widget_)->textCursor();
  c.setPosition(std::clamp(pos, 0, GetTextLen()));
  Edit(widget_)->setTextCursor(c);
}
int TMemo::SelLength() const {
  QTextCursor c = Edit(widget_)->textCursor();
  return c.selectionEnd() - c.selectionStart();
}
void TMemo::SetSelLength(int length) {
  QTextCursor c = Edit(widget_)->textCursor();
  int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(std::clamp(start + length, 0, GetTextLen()), QTextCursor::KeepAnchor);
  Edit(widget_)->setTextCursor(c);
}
std::string TMemo::SelText() const {
  return ToLatin1(PlainText(Edit(widget_)->textCursor().selectedText()));
}
void TMemo::SelectAll() {
  Edit(widget_)->selectAll();
}
void TMemo::InsertAtCaret(std::string_view text) {
  QTextCursor c = Edit(widget_)->textCursor();
  c.insertText(FromLatin1(text));
  Edit(widget_)->setTextCursor(c);
}
void TMemo::CopyToClipboard() {
  Edit(widget_)->copy();
}
void TMemo::PasteFromClipboard() {
  Edit(widget_)->paste();
}
void TMemo::SetFont(int pixelSize, uint32_t colour) {
  ApplyFont(widget_, pixelSize);
  QPalette pal = widget_->palette();
  pal.setColor(QPalette::Text, QColor::fromRgb(colour));
  widget_->setPalette(pal);
}
void TMemo::SetReadOnly(bool readOnly) {
  QPlainTextEdit* edit = Edit(widget_);
  edit->setReadOnly(readOnly);
  // Read-only still selects by mouse and keyboard, so the text can be copied.
  if (readOnly) {
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
}
bool TMemo::ReadOnly() const {
  return Edit(widget_)->isReadOnly();
}
void TMemo::Append(std::string_view text) {
  QPlainTextEdit* edit = Edit(widget_);
  // Plain numbers: a cursor kept here would itself be moved by the insertion.
  const int anchor = edit->textCursor().anchor();
  const int position = edit->textCursor().position();
  const bool following = anchor == position && position == GetTextLen();
  // A cursor of our own: the editor's caret and selection are the operator's.
  QTextCursor end(edit->document());
  end.movePosition(QTextCursor::End);
  end.insertText(FromLatin1(text));
  QTextCursor c = edit->textCursor();
  if (following) {
    c.movePosition(QTextCursor::End);
    edit->setTextCursor(c);
    edit->ensureCursorVisible();
  } else if (c.anchor() != anchor || c.position() != position) {
    // A selection reaching the end would grow over the new text; it stays as the operator made it.
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
  }
}
std::string TMemo::TakeFront(int count) {
  QTextCursor front(Edit(widget_)->document());
  front.setPosition(std::clamp(count, 0, GetTextLen()), QTextCursor::KeepAnchor);
  std::string taken = ToLatin1(PlainText(front.selectedText()));
  front.removeSelectedText();
  // What is taken has gone on the air: Ctrl+Z must not bring it back to be sent again, and the
  // operator's older edits no longer match the text's places.
  if (count > 0) Edit(widget_)->document()->clearUndoRedoStacks();
  return taken;
}
void TMemo::ScrollToStart() {
  Edit(widget_)->verticalScrollBar()->setValue(0);
}
