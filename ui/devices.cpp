// SPDX-License-Identifier: GPL-3.0-or-later
// Running the Devices dialog over the window; what OK changes is the station's.
#include "ui/devices.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>

#include "platform/audio_devices.h"
#include "platform/rig.h"
#include "station/device_settings.h"
#include "ui/devices_dialog.h"
#include "ui/form1.h"

namespace {

std::function<bool(DevicesDialog&)> Driver;

// A signal that closes the window while the dialog is open must not leave the dialog behind,
// holding the program open with nothing to come back to.
class CloseWithWindow final : public QObject {
 public:
  explicit CloseWithWindow(QDialog* dialog) : dialog_(dialog) {}
  bool windowClosed = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Close && dialog_) {
      windowClosed = true;
      dialog_->reject();
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  QPointer<QDialog> dialog_;
};

}  // namespace

void OpenDevicesDialog() {
  DevicesDialog dialog(CurrentDeviceSettings(), ListAudioDevices(), ListRigModels(),
                       Form1 ? Form1->Window() : nullptr);
  bool ok = false;
  bool windowClosed = false;
  if (Driver) {
    ok = Driver(dialog);
  } else {
    CloseWithWindow guard(&dialog);
    QMainWindow* window = Form1 ? Form1->Window() : nullptr;
    if (window) window->installEventFilter(&guard);
    ok = dialog.exec() == QDialog::Accepted && !guard.windowClosed;
    if (window) window->removeEventFilter(&guard);
    windowClosed = guard.windowClosed;
  }
  if (windowClosed) {
    // The window went while the dialog held its own loop, so its closing could not end ours.
    QApplication::quit();
    return;
  }
  if (ok) {
    MachineSettings next = dialog.Result();
    next.archive = CurrentDeviceSettings().archive;  // not the dialog's to change
    next.schedule = CurrentDeviceSettings().schedule;
    ApplyDeviceSettings(next);
  }
  if (Form1) Form1->Memo4->SetFocus();
}

void SetDevicesDialogDriver(std::function<bool(DevicesDialog&)> driver) {
  Driver = std::move(driver);
}
