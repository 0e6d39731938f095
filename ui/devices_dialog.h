// SPDX-License-Identifier: GPL-3.0-or-later
// The Devices dialog: sound cards, how the transmitter is keyed, and the transmit time-out and
// level of this machine. Filled from settings and read back into settings; opening and applying
// live elsewhere.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "platform/audio_devices.h"
#include "platform/machine_settings.h"
#include "platform/rig.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

inline constexpr const char* kSystemDefaultDevice = "System default";

class DevicesDialog final : public QDialog {
 public:
  // devices and rigModels are what the sound system and Hamlib offer now; a stored choice that is
  // not among them is kept as an entry of its own, so saving other changes does not drop it.
  DevicesDialog(const MachineSettings& settings, const std::vector<AudioDeviceInfo>& devices,
                const std::vector<RigModel>& rigModels, QWidget* parent = nullptr);

  // The settings as the controls now hold them.
  MachineSettings Result() const;

  // The controls, for tests that work the dialog as an operator would.
  QComboBox* InputBox() const { return input_; }
  QComboBox* OutputBox() const { return output_; }
  // Under the sound card's boxes: the devices left out of the input list and why; hidden when
  // none is.
  QLabel* InputNote() const { return inputNote_; }
  QComboBox* MethodBox() const { return method_; }
  QComboBox* ComPathBox(int index) const { return comPaths_[index]; }
  QComboBox* RigModelBox() const { return rigModel_; }
  QComboBox* RigPortBox() const { return rigPort_; }
  QComboBox* RigSpeedBox() const { return rigSpeed_; }
  QSpinBox* TimeoutBox() const { return timeout_; }
  QSpinBox* LevelBox() const { return level_; }
  QComboBox* Cm108DeviceBox() const { return cm108Device_; }
  QSpinBox* Cm108GpioBox() const { return cm108Gpio_; }
  QComboBox* GpioChipBox() const { return gpioChip_; }
  QSpinBox* GpioLineBox() const { return gpioLine_; }
  QGroupBox* SerialGroup() const { return serialGroup_; }
  QGroupBox* Cm108Group() const { return cm108Group_; }
  QGroupBox* GpioGroup() const { return gpioGroup_; }
  QGroupBox* RigGroup() const { return rigGroup_; }
  QCheckBox* DialFromRigBox() const { return dialFromRig_; }
  QLineEdit* DialBox() const { return dialHz_; }
  QCheckBox* LsbBox() const { return lsb_; }
  QCheckBox* SpotsBox() const { return spots_; }
  QLineEdit* LocatorBox() const { return locator_; }
  QLineEdit* CollectorBox() const { return collector_; }
  QDialogButtonBox* Buttons() const { return buttons_; }

  // Serial devices present now, stable names (/dev/serial/by-id) first; nothing is opened.
  static std::vector<std::string> SerialDeviceCandidates();
  // The /dev entries whose names start with prefix ("hidraw", "gpiochip"), sorted; nothing is
  // opened.
  static std::vector<std::string> DeviceCandidates(const std::string& prefix);

 private:
  void FollowMethod();

  QComboBox* input_;
  QComboBox* output_;
  QLabel* inputNote_;
  QComboBox* method_;
  QComboBox* comPaths_[4];
  QComboBox* rigModel_;
  QComboBox* rigPort_;
  QComboBox* rigSpeed_;
  QSpinBox* timeout_;
  QSpinBox* level_;
  QComboBox* cm108Device_;
  QSpinBox* cm108Gpio_;
  QComboBox* gpioChip_;
  QSpinBox* gpioLine_;
  QGroupBox* serialGroup_;
  QGroupBox* cm108Group_;
  QGroupBox* gpioGroup_;
  QGroupBox* rigGroup_;
  QCheckBox* dialFromRig_;
  QLineEdit* dialHz_;
  QCheckBox* lsb_;
  QCheckBox* spots_;
  QLineEdit* locator_;
  QLineEdit* collector_;
  QDialogButtonBox* buttons_;
  MachineSettings original_;  // what the dialog does not show is kept as it was
};
