// Enter and Esc for the setup panel, through an application-wide key filter: the panel lives on
// the main window, not in a dialog, so Qt's own default-button handling does not apply.
#include "platform/dialog_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/toolkit.h"

namespace {

class DialogKeys : public QObject {
 public:
  DialogKeys(TForm& form, TButton* ok, TButton* cancel)
      : QObject(form.Window()), form_(form), ok_(ok), cancel_(cancel) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    bool escape = key->key() == Qt::Key_Escape;
    if (!enter && !escape) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != form_.Window()) return false;
    TButton* target = enter ? ok_ : cancel_;
    if (!target->Widget()->isVisibleTo(form_.Window()) || !target->Enabled()) return false;
    // Key events go to the focused control first: that is the one to ask.
    if (qobject_cast<QPlainTextEdit*>(widget)) return false;  // a memo takes both keys
    if (enter) {
      if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->click();
        return true;
      }
    }
    target->Click();
    return true;
  }

 private:
  TForm& form_;
  TButton* ok_;
  TButton* cancel_;
};

}  // namespace

void InstallDialogKeys(TForm& form, TButton* defaultButton, TButton* cancelButton) {
  qApp->installEventFilter(new DialogKeys(form, defaultButton, cancelButton));
}
