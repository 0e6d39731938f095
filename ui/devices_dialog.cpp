// SPDX-License-Identifier: GPL-3.0-or-later
// The Devices dialog's controls: built from the settings and the lists on offer, and read back
// into settings. Devices are remembered by name and sound system, never by their place in a list.
#include "ui/devices_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/serial.h"

namespace {

// Builds the Devices dialog from a MachineSettings value and the lists of audio devices and rig
// models, and turns the controls back into settings. The constructor keeps the given settings in
// original_, and Result() overwrites a copy of them, so a field without a control passes through
// unchanged. Fixed lists carry their values as item data, while editable path boxes are read by
// their text. A stored audio device, rig model or speed that its list lacks gets an item of its
// own. FollowMethod() shows the groups that the chosen keying method and the dial checkbox call
// for. Nothing is saved here: the caller takes Result() after OK.
constexpr int kSpeeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

QString DeviceLabel(const AudioDeviceChoice& d) {
  return d.hostApi.empty()
             ? Text(d.name)
             : Text(d.name) + QStringLiteral(" (") + Text(d.hostApi) + QStringLiteral(")");
}

// The sound server's devices by its own words, with the name they are kept by after them.
QString DeviceLabel(const AudioDeviceInfo& d) {
  // Without a description the label is the same as for a stored choice. With one, the parts read
  // "description (sound system: name)".
  if (d.description.empty()) return DeviceLabel(AudioDeviceChoice{d.name, d.hostApi});
  return Text(d.description) + QStringLiteral(" (") + Text(d.hostApi) + QStringLiteral(": ") +
         Text(d.name) + QStringLiteral(")");
}

// Item data is a pair of strings, name first and sound system second; ChosenDevice depends on both
// the order and the count.
QVariant DeviceData(const AudioDeviceChoice& d) {
  return QStringList{Text(d.name), Text(d.hostApi)};
}

// "System default" first, then every device of that direction; the stored one selected, found the
// way the opening finds it (an ALSA card that has been renumbered is still the same card).
void FillAudioBox(QComboBox* box, const std::vector<AudioDeviceInfo>& devices,
                  AudioDirection direction, const AudioDeviceChoice& chosen) {
  // The default item carries two empty strings, so choosing it reads back as a choice with an
  // empty name. It stays at index 0, where selected starts.
  box->addItem(QString::fromLatin1(kSystemDefaultDevice), DeviceData({}));
  const int found = FindAudioDevice(devices, chosen, direction);
  int selected = 0;
  for (size_t i = 0; i < devices.size(); ++i) {
    const AudioDeviceInfo& d = devices[i];
    // Devices of the other direction are skipped, so positions in the box and in devices drift
    // apart.
    if (direction == AudioDirection::Input ? !d.canInput : !d.canOutput) continue;
    if (direction == AudioDirection::Input && !InputRefusal(d).empty()) continue;
    AudioDeviceChoice choice{d.name, d.hostApi};
    box->addItem(DeviceLabel(d), DeviceData(choice));
    // found is an index into devices, not into the box. If the first two devices only play and the
    // stored microphone is the third, found is 2 but its item is at index 1, just after the
    // default; count() - 1 is the item just added.
    if (static_cast<int>(i) == found) selected = box->count() - 1;
  }
  if (!chosen.name.empty() && found < 0) {
    // Unplugged today, perhaps back tomorrow: the startup falls back to the default meanwhile.
    const bool refused =
        direction == AudioDirection::Input &&
        std::any_of(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) {
          // Name and sound system must both match exactly here; this only decides which of the two
          // suffixes the kept item gets.
          return d.name == chosen.name && d.hostApi == chosen.hostApi && !InputRefusal(d).empty();
        });
    box->addItem(DeviceLabel(chosen) + (refused ? QStringLiteral(" - not offered")
                                                : QStringLiteral(" - not present")),
                 DeviceData(chosen));
    // The missing device is selected with its stored data, so OK without touching the box keeps it
    // instead of changing to the default.
    selected = box->count() - 1;
  }
  box->setCurrentIndex(selected);
}

// The input devices the list leaves out, each named once, and the reason of the last; empty when
// none is left out.
QString RefusedInputs(const std::vector<AudioDeviceInfo>& devices) {
  QStringList names;
  std::string why;
  for (const AudioDeviceInfo& d : devices) {
    // A device that cannot record has no refusal to report, so it is passed over rather than
    // listed as left out.
    const std::string refusal = d.canInput ? InputRefusal(d) : std::string();
    if (refusal.empty()) continue;
    const QString label = DeviceLabel(AudioDeviceChoice{d.name, d.hostApi});
    // The label holds only name and sound system, so two entries that differ just in description
    // are named once.
    if (!names.contains(label)) names << label;
    why = refusal;
  }
  if (names.isEmpty()) return {};
  return QStringLiteral("Not offered for input: ") + names.join(QStringLiteral(", ")) +
         QStringLiteral(".\n") + Text(why);
}

AudioDeviceChoice ChosenDevice(const QComboBox* box) {
  QStringList data = box->currentData().toStringList();
  // A box with no current item yields an empty list here, which reads as the empty default choice.
  if (data.size() != 2) return {};
  return {data[0].toStdString(), data[1].toStdString()};
}

// An editable list of the serial devices present, with the stored path as its text.
QComboBox* SerialPathBox(const std::vector<std::string>& candidates, const std::string& path) {
  // Made without a parent; the form row it is added to takes ownership. The same box serves hidraw
  // and gpiochip nodes as well as serial ports.
  auto* box = new QComboBox();
  box->setEditable(true);
  // A typed path stays as the box's text and is not added to the list when Enter is pressed.
  box->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& c : candidates) box->addItem(Text(c));
  // On an editable box this sets the text even when no item matches, so the path of an unplugged
  // device is still shown and kept.
  box->setCurrentText(Text(path));
  box->setMinimumContentsLength(24);
  return box;
}

std::string Trimmed(const QComboBox* box) {
  return box->currentText().trimmed().toStdString();
}

}  // namespace

std::vector<std::string> DevicesDialog::SerialDeviceCandidates() {
  std::vector<std::string> stable, numbered;
  // With an error code the iterator of a missing directory is simply at its end, so a machine
  // without by-id links adds no entries there instead of throwing.
  std::error_code ec;
  // By-id names survive replugging and reboots; ttyUSB numbers do not.
  for (const auto& e : std::filesystem::directory_iterator("/dev/serial/by-id", ec)) {
    stable.push_back(e.path().string());
  }
  for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
    std::string name = e.path().filename().string();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
      numbered.push_back(e.path().string());
    }
  }
  // Directory order is unspecified, hence the sorting. The two lists are sorted apart so that the
  // by-id names stay ahead of the numbered ones; the fixed default paths come last.
  std::sort(stable.begin(), stable.end());
  std::sort(numbered.begin(), numbered.end());
  stable.insert(stable.end(), numbered.begin(), numbered.end());
  for (const char* fixed : kDefaultComPaths) stable.push_back(fixed);
  return stable;
}

// Lists the nodes in /dev whose name starts with prefix, as full paths: "hidraw" finds
// /dev/hidraw0, /dev/hidraw1 and so on. The order is that of text, so hidraw10 comes before
// hidraw2. With no match the list is empty and the box shows just the stored path.
std::vector<std::string> DevicesDialog::DeviceCandidates(const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

DevicesDialog::DevicesDialog(const MachineSettings& settings,
                             const std::vector<AudioDeviceInfo>& devices,
                             const std::vector<RigModel>& rigModels, QWidget* parent)
    : QDialog(parent), original_(settings) {
  setWindowTitle(QStringLiteral("Devices"));
  const std::vector<std::string> serialDevices = SerialDeviceCandidates();

  auto* sound = new QGroupBox(QStringLiteral("Sound card"));
  auto* soundForm = new QFormLayout(sound);
  input_ = new QComboBox();
  FillAudioBox(input_, devices, AudioDirection::Input, settings.input);
  output_ = new QComboBox();
  FillAudioBox(output_, devices, AudioDirection::Output, settings.output);
  soundForm->addRow(QStringLiteral("&Input:"), input_);
  soundForm->addRow(QStringLiteral("O&utput:"), output_);
  inputNote_ = new QLabel(RefusedInputs(devices));
  inputNote_->setWordWrap(true);
  // Device names come from the system; with automatic detection, a name that looks like markup
  // would be rendered instead of shown as written.
  inputNote_->setTextFormat(Qt::PlainText);
  inputNote_->setVisible(!inputNote_->text().isEmpty());
  soundForm->addRow(inputNote_);

  auto* keying = new QGroupBox(QStringLiteral("PTT keying"));
  auto* keyingLayout = new QVBoxLayout(keying);
  method_ = new QComboBox();
  // Each item carries its PttMethod number, which both the selection below and Result() go by, so
  // labels and order are free to change, except that the first item is the fallback for an unknown
  // number.
  method_->addItem(QStringLiteral("Serial port DTR and RTS"), static_cast<int>(PttMethod::Serial));
  method_->addItem(QStringLiteral("Serial port RTS only"), static_cast<int>(PttMethod::SerialRts));
  method_->addItem(QStringLiteral("Serial port DTR only"), static_cast<int>(PttMethod::SerialDtr));
  method_->addItem(QStringLiteral("CM108/CM119 sound card GPIO"),
                   static_cast<int>(PttMethod::Cm108));
  method_->addItem(QStringLiteral("Linux GPIO line"), static_cast<int>(PttMethod::Gpio));
  method_->addItem(QStringLiteral("Hamlib CAT command"), static_cast<int>(PttMethod::Hamlib));
  method_->addItem(QStringLiteral("None"), static_cast<int>(PttMethod::None));
  // A number no item has (a newer program's file) shows the default rather than nothing.
  method_->setCurrentIndex(std::max(0, method_->findData(static_cast<int>(settings.ptt))));
  auto* methodForm = new QFormLayout();
  methodForm->addRow(QStringLiteral("&Method:"), method_);
  keyingLayout->addLayout(methodForm);

  serialGroup_ = new QGroupBox(QStringLiteral("Serial ports (the Set Up panel chooses one)"));
  auto* serialForm = new QFormLayout(serialGroup_);
  for (int i = 0; i < 4; ++i) {
    comPaths_[i] = SerialPathBox(serialDevices, settings.comPaths[i]);
    // Index 0 is COM1. The ampersand lands before the digit, so the digit becomes the row's
    // shortcut key.
    serialForm->addRow(QStringLiteral("COM&%1:").arg(i + 1), comPaths_[i]);
  }
  keyingLayout->addWidget(serialGroup_);

  cm108Group_ = new QGroupBox(QStringLiteral("CM108/CM119 sound card"));
  auto* cm108Form = new QFormLayout(cm108Group_);
  cm108Device_ = SerialPathBox(DeviceCandidates("hidraw"), settings.pins.cm108Device);
  cm108Device_->setToolTip(
      QStringLiteral("The sound card's hidraw node; see the help page for its udev rule"));
  cm108Gpio_ = new QSpinBox();
  cm108Gpio_->setRange(1, kMaxCm108Gpio);
  cm108Gpio_->setValue(settings.pins.cm108Gpio);
  cm108Gpio_->setToolTip(QStringLiteral("Most interfaces key with GPIO 3"));
  cm108Form->addRow(QStringLiteral("Hid&raw device:"), cm108Device_);
  cm108Form->addRow(QStringLiteral("GPIO &number:"), cm108Gpio_);
  keyingLayout->addWidget(cm108Group_);

  gpioGroup_ = new QGroupBox(QStringLiteral("GPIO line"));
  auto* gpioForm = new QFormLayout(gpioGroup_);
  gpioChip_ = SerialPathBox(DeviceCandidates("gpiochip"), settings.pins.gpioChip);
  gpioLine_ = new QSpinBox();
  // The range has to be set before the value: a spin box clamps to its current range, 0 to 99
  // unless told otherwise, so a line offset of 120 set first would become 99.
  gpioLine_->setRange(0, kMaxGpioLine);
  gpioLine_->setValue(settings.pins.gpioLine);
  gpioLine_->setToolTip(QStringLiteral("The line's offset on the chip, as gpioinfo lists it"));
  gpioForm->addRow(QStringLiteral("C&hip device:"), gpioChip_);
  gpioForm->addRow(QStringLiteral("&Line offset:"), gpioLine_);
  keyingLayout->addWidget(gpioGroup_);

  rigGroup_ = new QGroupBox(QStringLiteral("Hamlib rig"));
  auto* rigForm = new QFormLayout(rigGroup_);
  rigModel_ = new QComboBox();
  for (const RigModel& m : rigModels) {
    rigModel_->addItem(Text(m.name) + QStringLiteral(" (%1)").arg(m.id), m.id);
  }
  // A model the list lacks, or an empty list, would leave findData at -1 and nothing selected, and
  // Result() would then read model 0. The extra item keeps the stored number through OK.
  if (rigModel_->findData(settings.rigModel) < 0) {
    rigModel_->addItem(QStringLiteral("Model %1").arg(settings.rigModel), settings.rigModel);
  }
  rigModel_->setCurrentIndex(rigModel_->findData(settings.rigModel));
  rigPort_ = SerialPathBox(serialDevices, settings.rigPort);
  rigPort_->setToolTip(QStringLiteral("A serial device, or host:port of a rigctld"));
  rigSpeed_ = new QComboBox();
  // Speed 0 stands for the rig's own default and is stored as such.
  rigSpeed_->addItem(QStringLiteral("Rig default"), 0);
  for (int speed : kSpeeds) rigSpeed_->addItem(QString::number(speed), speed);
  // A speed outside kSpeeds, such as 14400, is added after 115200 and selected, so it is not lost
  // on OK.
  if (rigSpeed_->findData(settings.rigSpeed) < 0) {
    rigSpeed_->addItem(QString::number(settings.rigSpeed), settings.rigSpeed);
  }
  rigSpeed_->setCurrentIndex(rigSpeed_->findData(settings.rigSpeed));
  rigForm->addRow(QStringLiteral("Mo&del:"), rigModel_);
  rigForm->addRow(QStringLiteral("&Port:"), rigPort_);
  rigForm->addRow(QStringLiteral("Sp&eed:"), rigSpeed_);
  keyingLayout->addWidget(rigGroup_);

  auto* transmit = new QGroupBox(QStringLiteral("Transmit"));
  auto* transmitForm = new QFormLayout(transmit);
  timeout_ = new QSpinBox();
  timeout_->setRange(0, kMaxTxTimeoutMinutes);
  timeout_->setSuffix(QStringLiteral(" min"));
  // Shown in place of the minimum, so a time-out of 0 minutes reads as Off.
  timeout_->setSpecialValueText(QStringLiteral("Off"));
  timeout_->setValue(settings.txTimeoutMinutes);
  transmitForm->addRow(QStringLiteral("&Time-out:"), timeout_);
  level_ = new QSpinBox();
  // Levels are zero or negative; without this range first, a stored -6 would be clamped to 0.
  level_->setRange(kMinTxLevelDb, 0);
  level_->setSuffix(QStringLiteral(" dB"));
  level_->setValue(settings.txLevelDb);
  level_->setToolTip(QStringLiteral("Below the full level, for a rig whose audio input overloads"));
  transmitForm->addRow(QStringLiteral("Le&vel:"), level_);

  // Two rows, so the dialog stays within a laptop's screen.
  auto* records = new QGroupBox(QStringLiteral("Frequency and spots"));
  auto* recordsGrid = new QGridLayout(records);
  dialFromRig_ = new QCheckBox(QStringLiteral("Read the dial frequency from the rig"));
  dialFromRig_->setChecked(settings.dial.fromRig);
  dialFromRig_->setToolTip(
      QStringLiteral("Through Hamlib: the rig above, keyed or not; about once a second"));
  // A frequency of 0 means none is set. It is shown as an empty box, which lets the placeholder
  // appear, and Result() turns an empty box back into 0.
  dialHz_ = new QLineEdit(settings.dial.manualHz > 0 ? QString::number(settings.dial.manualHz)
                                                     : QString());
  dialHz_->setPlaceholderText(QStringLiteral("Hz, without CAT"));
  lsb_ = new QCheckBox(QStringLiteral("LSB"));
  lsb_->setChecked(settings.dial.lsb);
  lsb_->setToolTip(QStringLiteral("The receiver is on the lower sideband"));
  spots_ = new QCheckBox(QStringLiteral("Send spots to PSK Reporter"));
  spots_->setChecked(settings.spots.enabled);
  // The locator belongs to the log settings, although it sits in the row of the spot controls;
  // Result() writes it back there.
  locator_ = new QLineEdit(Text(settings.log.locator));
  locator_->setPlaceholderText(QStringLiteral("locator"));
  collector_ = new QLineEdit(Text(settings.spots.collector));
  collector_->setToolTip(QStringLiteral("host:port of the collector"));
  recordsGrid->addWidget(dialFromRig_, 0, 0);
  recordsGrid->addWidget(new QLabel(QStringLiteral("Dial:")), 0, 1);
  recordsGrid->addWidget(dialHz_, 0, 2);
  recordsGrid->addWidget(lsb_, 0, 3);
  recordsGrid->addWidget(spots_, 1, 0);
  recordsGrid->addWidget(locator_, 1, 1, 1, 2);
  recordsGrid->addWidget(collector_, 1, 3);

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sound);
  layout->addWidget(keying);
  layout->addWidget(transmit);
  layout->addWidget(records);
  layout->addWidget(buttons_);

  // Connected only now because FollowMethod uses all four groups and the dial controls: adding the
  // first item to method_ already changes its index, and would have called it before they existed.
  connect(method_, &QComboBox::currentIndexChanged, this, [this] { FollowMethod(); });
  connect(dialFromRig_, &QCheckBox::toggled, this, [this] { FollowMethod(); });
  FollowMethod();
}

// Brings the visible groups in line with the keying method and the dial checkbox; it runs once at
// the end of the constructor and again whenever either of them changes.
void DevicesDialog::FollowMethod() {
  const auto method = static_cast<PttMethod>(method_->currentData().toInt());
  // Only the chosen method's settings are shown: all of them at once make the dialog taller than
  // a laptop's screen.
  const std::pair<QWidget*, bool> groups[] = {
      {serialGroup_, KeysSerialPort(method)},
      {cm108Group_, method == PttMethod::Cm108},
      {gpioGroup_, method == PttMethod::Gpio},
      {rigGroup_, method == PttMethod::Hamlib || dialFromRig_->isChecked()}};
  // The rig group has two reasons to show: with serial keying and the dial read from the rig, both
  // the serial and the rig group are visible.
  for (const auto& [group, used] : groups) {
    group->setEnabled(used);
    // Hiding leaves the values alone, and Result() reads hidden groups too, so switching methods
    // does not lose another method's settings.
    group->setHidden(!used);
  }
  // A manual frequency stays in the box while it is disabled, ready for when the rig is no longer
  // read.
  dialHz_->setEnabled(!dialFromRig_->isChecked());
  // Hiding a group does not shrink the window by itself, so the size is fitted to what is left.
  adjustSize();
}

MachineSettings DevicesDialog::Result() const {
  // Fields the dialog does not edit come from the moment it was opened. For the archive and the
  // schedule, OpenDevicesDialog puts the current ones in their place before applying.
  MachineSettings m = original_;
  m.input = ChosenDevice(input_);
  m.output = ChosenDevice(output_);
  m.ptt = static_cast<PttMethod>(method_->currentData().toInt());
  for (int i = 0; i < 4; ++i) {
    std::string path = Trimmed(comPaths_[i]);
    // Cleared by the operator: back to the port's own device rather than to nothing.
    m.comPaths[i] = path.empty() ? kDefaultComPaths[i] : path;
  }
  m.rigModel = rigModel_->currentData().toInt();
  m.rigPort = Trimmed(rigPort_);
  m.rigSpeed = rigSpeed_->currentData().toInt();
  m.txTimeoutMinutes = timeout_->value();
  m.txLevelDb = level_->value();
  // Cleared by the operator: back to the usual node rather than to nothing.
  const std::string hidraw = Trimmed(cm108Device_);
  // A default-constructed PttPinChoice supplies the usual path, so the default is kept in one
  // place.
  m.pins.cm108Device = hidraw.empty() ? PttPinChoice().cm108Device : hidraw;
  m.pins.cm108Gpio = cm108Gpio_->value();
  const std::string chip = Trimmed(gpioChip_);
  m.pins.gpioChip = chip.empty() ? PttPinChoice().gpioChip : chip;
  m.pins.gpioLine = gpioLine_->value();
  m.dial.fromRig = dialFromRig_->isChecked();
  bool isNumber = false;
  // Only a whole number of Hz converts: "14063000" does, while "14.063" and an empty box leave
  // isNumber false and end as 0. A negative number converts but fails the range test below.
  const long long hz = dialHz_->text().trimmed().toLongLong(&isNumber);
  // What is not a frequency is no frequency: records then carry none rather than a wrong one.
  m.dial.manualHz = isNumber && hz > 0 && hz <= kMaxDialHz ? hz : 0;
  m.dial.lsb = lsb_->isChecked();
  m.spots.enabled = spots_->isChecked();
  // Unlike the paths and the collector, an emptied locator stays empty, since no default could
  // stand in for it.
  m.log.locator = locator_->text().trimmed().toStdString();
  const std::string collector = collector_->text().trimmed().toStdString();
  m.spots.collector = collector.empty() ? SpotsChoice().collector : collector;
  return m;
}
