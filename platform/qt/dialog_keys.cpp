// SPDX-License-Identifier: GPL-3.0-or-later
// The setup panel's keyboard, through an application-wide key filter: the panel lives on the main
// window, not in a dialog, so Qt's own focus chain, default button and modality do not apply.
#include "platform/dialog_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPushButton>
#include <vector>

#include "platform/toolkit.h"

namespace {

class DialogKeys : public QObject {
 public:
  DialogKeys(TForm& form, TPanel* panel, TButton* ok, TButton* cancel)
      : QObject(form.Window()), form_(form), panel_(panel), ok_(ok), cancel_(cancel) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress &&
        type != QEvent::KeyRelease) {
      return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != form_.Window() || !Shown()) return false;
    // A key is judged once, at the focused control it is delivered to: one the control leaves
    // unused (a lone Shift or Ctrl, say) travels on to its parents, and must not count again
    // there as a key outside the panel.
    if (widget != form_.Window()->focusWidget()) return false;
    if (type == QEvent::ShortcutOverride) {
      // Claimed for the focused control, so no menu letter or other shortcut of the window fires.
      event->accept();
      return true;
    }
    const bool inside = widget == panel_->Widget() || panel_->Widget()->isAncestorOf(widget);
    // A button outside clicks on the release of Space: that half of a key goes nowhere either.
    if (type == QEvent::KeyRelease) return !inside;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Tab:
      case Qt::Key_Backtab: {
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        MoveFocus(back ? -1 : 1);
        return true;
      }
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(widget); button && inside) {
          button->click();
        } else {
          ok_->Click();
        }
        return true;
      case Qt::Key_Escape:
        cancel_->Click();
        return true;
      default:
        break;
    }
    if (!inside) {
      MoveFocus(1);
      return true;
    }
    // Alt letters name menu commands outside the panel; inside it they mean nothing.
    return (key->modifiers() & Qt::AltModifier) != 0;
  }

 private:
  bool Shown() const { return panel_->Widget()->isVisibleTo(form_.Window()) && panel_->Enabled(); }

  // A control of the panel that Tab stops at: of a radio group only the chosen item, as Qt does.
  bool Stop(QWidget* w) const {
    if (!panel_->Widget()->isAncestorOf(w)) return false;
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(form_.Window())) {
      return false;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->group()) {
      QAbstractButton* chosen = button->group()->checkedButton();
      if (button->group()->exclusive() && chosen && chosen != button) return false;
    }
    return true;
  }

  // The panel's stops in the window's tab order; the next (step 1) or previous (-1) one after the
  // focused control gets the focus, round and round; from outside, the first or the last.
  void MoveFocus(int step) {
    std::vector<QWidget*> stops;
    QWidget* top = form_.Window();
    for (QWidget* w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain()) {
      if (Stop(w)) stops.push_back(w);
    }
    if (stops.empty()) return;
    QWidget* focus = top->focusWidget();
    const int count = static_cast<int>(stops.size());
    int next = step > 0 ? 0 : count - 1;
    for (int i = 0; i < count; ++i) {
      if (stops[i] == focus) next = (i + step + count) % count;
    }
    stops[next]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  }

  TForm& form_;
  TPanel* panel_;
  TButton* ok_;
  TButton* cancel_;
};

}  // namespace

void InstallDialogKeys(TForm& form, TPanel* panel, TButton* defaultButton, TButton* cancelButton) {
  qApp->installEventFilter(new DialogKeys(form, panel, defaultButton, cancelButton));
}
