// Machine settings over QSettings in INI form. Devices are kept by name and sound system, never by
// list position: card numbers move between boots.
#include "platform/machine_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <cstdlib>

namespace {

// Worked out at every use rather than left to QSettings, which fixes its folder at first use: a
// test, or anything that changes XDG_CONFIG_HOME, must land where it asked.
QString ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Relative values are invalid by the XDG rules and ignored.
  if (xdg && xdg[0] == '/') return QString::fromLocal8Bit(xdg);
  const char* home = std::getenv("HOME");
  return (home && home[0] ? QString::fromLocal8Bit(home) : QDir::homePath()) +
         QStringLiteral("/.config");
}

QString FilePath() {
  return ConfigFolder() + QStringLiteral("/quintor2/quintor2.conf");
}

std::string Get(QSettings& s, const char* key, const std::string& fallback) {
  QVariant v = s.value(QString::fromLatin1(key));
  return v.isValid() ? v.toString().toStdString() : fallback;
}

int GetInt(QSettings& s, const char* key, int fallback, int low, int high) {
  bool ok = false;
  int v = s.value(QString::fromLatin1(key), fallback).toInt(&ok);
  return ok && v >= low && v <= high ? v : fallback;
}

// The words of ptt/method in the file, each method once.
constexpr struct {
  PttMethod method;
  const char* word;
} kMethodWords[] = {
    {PttMethod::Serial, "serial"},
    {PttMethod::SerialRts, "serial_rts"},
    {PttMethod::SerialDtr, "serial_dtr"},
    {PttMethod::Cm108, "cm108"},
    {PttMethod::Gpio, "gpio"},
    {PttMethod::Hamlib, "hamlib"},
    {PttMethod::None, "none"},
};

const char* MethodWord(PttMethod m) {
  for (const auto& w : kMethodWords) {
    if (w.method == m) return w.word;
  }
  return "serial";
}

// An unknown word keys the way a station without the file does.
PttMethod MethodOf(const std::string& word) {
  for (const auto& w : kMethodWords) {
    if (word == w.word) return w.method;
  }
  return PttMethod::Serial;
}

}  // namespace

MachineSettings LoadMachineSettings(bool* readable) {
  MachineSettings m;
  const QString path = FilePath();
  if (readable) *readable = true;
  const QFileInfo file(path);
  if (!file.exists()) return m;
  if (!file.isFile() || !file.isReadable()) {
    if (readable) *readable = false;
    return m;
  }
  QSettings s(path, QSettings::IniFormat);
  if (s.status() != QSettings::NoError) {
    if (readable) *readable = false;
    return m;
  }
  m.input = {Get(s, "audio/input", ""), Get(s, "audio/input_api", "")};
  m.output = {Get(s, "audio/output", ""), Get(s, "audio/output_api", "")};
  m.ptt = MethodOf(Get(s, "ptt/method", "serial"));
  for (int i = 0; i < 4; ++i) {
    std::string key = "ptt/com" + std::to_string(i + 1);
    std::string path = Get(s, key.c_str(), m.comPaths[i]);
    if (!path.empty()) m.comPaths[i] = path;
  }
  m.rigModel = GetInt(s, "rig/model", m.rigModel, 1, 1 << 30);
  m.rigPort = Get(s, "rig/port", "");
  m.rigSpeed = GetInt(s, "rig/speed", 0, 0, kMaxRigSpeed);
  m.txTimeoutMinutes = GetInt(s, "transmit/timeout_minutes", 0, 0, kMaxTxTimeoutMinutes);
  const PttPinChoice pins;
  m.pins.cm108Device = Get(s, "ptt/cm108_device", pins.cm108Device);
  if (m.pins.cm108Device.empty()) m.pins.cm108Device = pins.cm108Device;
  m.pins.cm108Gpio = GetInt(s, "ptt/cm108_gpio", pins.cm108Gpio, 1, kMaxCm108Gpio);
  m.pins.gpioChip = Get(s, "ptt/gpio_chip", pins.gpioChip);
  if (m.pins.gpioChip.empty()) m.pins.gpioChip = pins.gpioChip;
  m.pins.gpioLine = GetInt(s, "ptt/gpio_line", pins.gpioLine, 0, kMaxGpioLine);
  m.txLevelDb = GetInt(s, "transmit/level_db", 0, kMinTxLevelDb, 0);
  m.archive.enabled = s.value(QStringLiteral("archive/enabled"), true).toBool();
  m.archive.folder = Get(s, "archive/folder", "");
  m.archive.audio = s.value(QStringLiteral("archive/audio"), false).toBool();
  return m;
}

bool SaveMachineSettings(const MachineSettings& m) {
  const QString path = FilePath();
  // QSettings would make the folder too, but says nothing useful when it cannot.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSettings s(path, QSettings::IniFormat);
  auto put = [&](const char* key, const std::string& v) {
    s.setValue(QString::fromLatin1(key), QString::fromStdString(v));
  };
  put("audio/input", m.input.name);
  put("audio/input_api", m.input.hostApi);
  put("audio/output", m.output.name);
  put("audio/output_api", m.output.hostApi);
  put("ptt/method", MethodWord(m.ptt));
  for (int i = 0; i < 4; ++i) put(("ptt/com" + std::to_string(i + 1)).c_str(), m.comPaths[i]);
  s.setValue(QStringLiteral("rig/model"), m.rigModel);
  put("rig/port", m.rigPort);
  s.setValue(QStringLiteral("rig/speed"), m.rigSpeed);
  s.setValue(QStringLiteral("transmit/timeout_minutes"), m.txTimeoutMinutes);
  put("ptt/cm108_device", m.pins.cm108Device);
  s.setValue(QStringLiteral("ptt/cm108_gpio"), m.pins.cm108Gpio);
  put("ptt/gpio_chip", m.pins.gpioChip);
  s.setValue(QStringLiteral("ptt/gpio_line"), m.pins.gpioLine);
  s.setValue(QStringLiteral("transmit/level_db"), m.txLevelDb);
  s.setValue(QStringLiteral("archive/enabled"), m.archive.enabled);
  put("archive/folder", m.archive.folder);
  s.setValue(QStringLiteral("archive/audio"), m.archive.audio);
  s.sync();
  return s.status() == QSettings::NoError;
}

std::string MachineSettingsPath() {
  return FilePath().toStdString();
}
