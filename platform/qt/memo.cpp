// The memo over a plain-text editor: single-byte text, caret and selection, clipboard, and the
// key, paste and double-click hooks.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>

#include "platform/qt/qt_support.h"
#include "platform/toolkit.h"

namespace {

// The memo's editor: single-byte text, key filter, paste filter and double-click.
class MemoEdit : public QPlainTextEdit {
 public:
  explicit MemoEdit(QWidget* parent, TMemo* owner) : QPlainTextEdit(parent), owner_(owner) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    char key = 0;
    bool isEnter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (isEnter) {
      key = (e->modifiers() & Qt::ControlModifier) ? 10 : 13;
    } else if (!(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
               e->text().size() == 1) {
      QChar c = e->text().at(0);
      if (c.unicode() >= 0x20 && c.unicode() < 0x100 && c.unicode() != 0x7F) {
        key = static_cast<char>(c.unicode());
      }
    }
    if (key == 0 || !owner_->OnKeyPress) {
      QPlainTextEdit::keyPressEvent(e);
      return;
    }
    owner_->OnKeyPress(key);
    e->accept();
    if (key == 0) return;
    if (key == 10 || key == 13) {
      textCursor().insertText(QStringLiteral("\n"));
    } else {
      textCursor().insertText(QString(QChar(static_cast<unsigned char>(key))));
    }
    ensureCursorVisible();
  }

  void insertFromMimeData(const QMimeData* source) override {
    if (!source->hasText()) return;
    std::string text = ToLatin1(PlainText(source->text()));
    if (owner_->OnPaste) owner_->OnPaste(text);
    textCursor().insertText(FromLatin1(text));
    ensureCursorVisible();
  }

  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QPlainTextEdit::mouseDoubleClickEvent(e);
    if (owner_->OnDblClick) owner_->OnDblClick();
  }

 private:
  TMemo* owner_;
};

}  // namespace

// ---- TMemo

TMemo::TMemo(QWidget* parent, int left, int top, int width, int height)
    : TControl(new MemoEdit(parent, this)) {
  auto* edit = static_cast<MemoEdit*>(widget_);
  edit->setWordWrapMode(QTextOption::WordWrap);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setTabChangesFocus(true);
  edit->document()->setDocumentMargin(1);
  Place(edit, left, top, width, height);
}

static QPlainTextEdit* Edit(QWidget* w) {
  return static_cast<QPlainTextEdit*>(w);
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
