// SPDX-License-Identifier: GPL-3.0-or-later
// Timers and the menu bar's items over Qt.
#include <QAction>
#include <QMenuBar>
#include <QTimer>

#include "platform/qt/qt_support.h"
#include "platform/toolkit.h"

// ---- TTimer

TTimer::TTimer(int intervalMs, bool enabled) : timer_(new QTimer()) {
  // A coarse timer may fire early by a few percent; the period must not be shortened.
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(std::max(intervalMs, kTimerFloorMs));
  timer_->setProperty("quintorInterval", intervalMs);
  QObject::connect(timer_, &QTimer::timeout, [this] {
    if (OnTimer) OnTimer();
  });
  if (enabled) timer_->start();
}
TTimer::~TTimer() {
  delete timer_;
}
int TTimer::Interval() const {
  return timer_->property("quintorInterval").toInt();
}
void TTimer::SetInterval(int ms) {
  timer_->setProperty("quintorInterval", ms);
  timer_->setInterval(std::max(ms, kTimerFloorMs));
}
bool TTimer::Enabled() const {
  return timer_->isActive();
}
void TTimer::SetEnabled(bool enabled) {
  if (enabled) {
    timer_->start();  // (re)starts the period
  } else {
    timer_->stop();
  }
}

// ---- TMenuItem

TMenuItem::TMenuItem(QAction* action) : action_(action) {
  QObject::connect(action_, &QAction::triggered, [this] {
    if (OnClick) OnClick();
  });
}
std::string TMenuItem::Caption() const {
  return ToLatin1(action_->text());
}
bool TMenuItem::Enabled() const {
  return action_->isEnabled();
}
void TMenuItem::SetEnabled(bool enabled) {
  action_->setEnabled(enabled);
}
void TMenuItem::Click() {
  if (action_->isEnabled()) action_->trigger();
}

// ---- TMainMenu

std::vector<std::string> TMainMenu::Captions() const {
  std::vector<std::string> out;
  for (QAction* action : bar_->actions()) out.push_back(ToLatin1(action->text()));
  return out;
}
