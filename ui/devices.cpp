// The Devices dialog's settings in use: loading them before any device opens, and taking a changed
// set into use so that keying, sound and time-out follow the dialog without a restart.
#include "ui/devices.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <cstring>

#include "engine/ptt.h"
#include "engine/state.h"
#include "engine/switching.h"
#include "platform/audio_devices.h"
#include "platform/dialogs.h"
#include "platform/rig.h"
#include "platform/serial.h"
#include "receiver/capture.h"
#include "receiver/ready_queue.h"
#include "ui/devices_dialog.h"
#include "ui/form1.h"

namespace {

MachineSettings Current;
std::function<bool(DevicesDialog&)> Driver;

void SetKeying(const MachineSettings& m) {
  SetPttKeying(m.ptt, m.rigModel, m.rigPort, m.rigSpeed);
}

bool StationNamesAPort() {
  return std::strcmp(PttPort, "NONE") != 0 && PttPort[0] != '\0';
}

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

void LoadDeviceSettings() {
  bool readable = true;
  Current = LoadMachineSettings(&readable);
  if (!readable) {
    ShowMessageBox(kQuintoraTitle, "Cannot read file " + MachineSettingsPath(),
                   MessageIcon::Warning);
  }
  SetComDevicePaths(Current.comPaths);
  ChooseAudioDevices(Current.input, Current.output);
  SetKeying(Current);
  SetTransmitTimeout(Current.txTimeoutMinutes);
}

void OpenKeyingRig() {
  if (PttKeying() == PttMethod::Hamlib) OpenRig();
}

const MachineSettings& CurrentDeviceSettings() {
  return Current;
}

bool ApplyDeviceSettings(const MachineSettings& next) {
  if (!SaveMachineSettings(next)) {
    ShowMessageBox(kQuintoraTitle, "Cannot create file " + MachineSettingsPath(),
                   MessageIcon::Error);
    return false;
  }
  const MachineSettings before = Current;
  Current = next;
  SetComDevicePaths(next.comPaths);
  SetTransmitTimeout(next.txTimeoutMinutes);
  ChooseAudioDevices(next.input, next.output);  // the same choice again changes nothing there

  // The keying is reopened when it changed, and also when the device it names is not open (a
  // rigctld started since, an adapter plugged in): OK is the operator's way to try again.
  bool keyingChanged = before.ptt != next.ptt;
  if (next.ptt == PttMethod::Serial) {
    keyingChanged =
        keyingChanged || before.comPaths != next.comPaths || (StationNamesAPort() && !PttOpen);
  } else if (next.ptt == PttMethod::Hamlib) {
    keyingChanged = keyingChanged || before.rigModel != next.rigModel ||
                    before.rigPort != next.rigPort || before.rigSpeed != next.rigSpeed ||
                    !RigOpen();
  }
  if (keyingChanged) {
    // Lines and rig are let go before anything new is opened: two keyings never overlap.
    ReleasePttPort();
    SetKeying(next);
    if (next.ptt == PttMethod::Serial && StationNamesAPort()) OpenComPort();
    if (next.ptt == PttMethod::Hamlib) OpenRig();
  } else {
    SetKeying(next);
  }

  // Capture follows a new input at once, the way Tx OFF reopens it; playback takes the new
  // output at the next Tx ON.
  if (before.input != next.input && !Transmitting.load(std::memory_order_acquire)) {
    CloseAudioInput();
    ClearReadyQueue();
    OpenAudioInput(SampleRate);
  }
  return true;
}

void OpenDevicesDialog() {
  DevicesDialog dialog(Current, ListAudioDevices(), ListRigModels(),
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
  if (ok) ApplyDeviceSettings(dialog.Result());
  if (Form1) Form1->Memo4->SetFocus();
}

void SetDevicesDialogDriver(std::function<bool(DevicesDialog&)> driver) {
  Driver = std::move(driver);
}
