// SPDX-License-Identifier: GPL-3.0-or-later
// Machine settings over QSettings in INI form. Devices are kept by name and sound system, never by
// list position: card numbers move between boots.
#include "platform/machine_settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTemporaryFile>
#include <cstdlib>
#include <map>
#include <optional>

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

SettingsReport* Report = nullptr;  // the load under way's, if it wants one

// Each kept key's value as it stands in the file, by section/key, for the load under way.
std::map<std::string, QByteArray>* RawValues = nullptr;

bool IsKeyingName(const std::string& name) {
  return name.rfind("ptt/", 0) == 0 || name.rfind("rig/", 0) == 0;
}

void Dropped(const std::string& what, bool keying) {
  if (!Report) return;
  // A file of garbage must not make a message of a million lines.
  constexpr size_t kMostListed = 12;
  if (Report->dropped.size() < kMostListed) {
    Report->dropped.push_back(what);
  } else if (Report->dropped.size() == kMostListed) {
    Report->dropped.push_back("and more");
  }
  if (keying) Report->keyingLost = true;
}

// A NUL or another control character (a tab aside) has no place in any of our values: it comes
// from a damaged disk or a slip in an editor, and Qt would read "2\0junk" as 2.
bool HasControlCharacter(const QByteArray& text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return true;
  }
  return false;
}

// Text of the file fit for a message: control characters written as \xHH.
std::string Shown(const QByteArray& text) {
  QByteArray out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) {
      out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    } else {
      out += c;
    }
  }
  return QString::fromUtf8(out).toStdString();
}

// The start of a line as the operator would find it in an editor.
std::string Quoted(const QByteArray& text) {
  constexpr int kShown = 40;
  std::string out = "\"" + Shown(text.left(kShown));
  return out + (text.size() > kShown ? "...\"" : "\"");
}

// QSettings refuses a whole file for one line it cannot read; here each line is judged alone and
// what can be read is kept: comments, section headings, key=value lines with values of a sane
// length. Lines under a broken heading go too, as nobody can say where they belong. Lines are read
// with a limit, so that a huge one is skipped rather than held.
QByteArray ReadableLines(QFile& file, bool& changed) {
  constexpr qint64 kLongestLine = kMaxSettingLength + 1024;  // the value, its key and blanks
  QByteArray kept;
  QByteArray section;
  bool brokenSection = false;
  for (int number = 1; !file.atEnd(); ++number) {
    QByteArray line = file.readLine(kLongestLine);
    const bool whole = line.endsWith('\n') || file.atEnd();
    while (!whole && !file.atEnd() && !file.readLine(1 << 16).endsWith('\n')) {
    }
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    const QByteArray t = line.trimmed();
    const std::string where = "line " + std::to_string(number) + " " + Quoted(t);
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#')) {
      if (whole) kept += line + '\n';
      changed = changed || !whole;
      continue;
    }
    if (t.startsWith('[')) {
      const qsizetype close = t.indexOf(']');
      if (!whole || close < 0) {
        Dropped(where + ": a section heading without ]", true);
        brokenSection = true;
        changed = true;
        continue;
      }
      section = t.mid(1, close - 1).trimmed().toLower();
      brokenSection = false;
      kept += line + '\n';
      continue;
    }
    const qsizetype equals = t.indexOf('=');
    const QByteArray key = (equals < 0 ? t : t.left(equals)).trimmed();
    const std::string name =
        (section.isEmpty() || section == "general" ? std::string() : section.toStdString() + "/") +
        key.toStdString();
    const bool keying = brokenSection || IsKeyingName(name);
    if (brokenSection) {
      Dropped(where + ": under a broken section heading", true);
    } else if (equals < 0 || key.isEmpty()) {
      Dropped(where + ": no key=value", keying);
    } else if (!whole || static_cast<size_t>(t.size() - equals - 1) > kMaxSettingLength) {
      Dropped(Shown(QByteArray::fromStdString(name)) + ": longer than " +
                  std::to_string(kMaxSettingLength) + " bytes",
              keying);
    } else if (HasControlCharacter(line)) {
      Dropped(where + ": a control character", keying);
    } else {
      if (RawValues) (*RawValues)[name] = t.mid(equals + 1).trimmed();
      kept += line + '\n';
      continue;
    }
    changed = true;
  }
  return kept;
}

// A value as written. QSettings splits an unquoted value at commas into a list and ends it at a
// semicolon, so that a hand-written "USB Audio CODEC: - (hw:1,0)" would come back as no device
// at all: such a value is taken from the line itself. What QSettings wrote (quoted where it holds
// either) is read by QSettings, escapes and all.
std::optional<QString> Value(QSettings& s, const char* key) {
  const QVariant v = s.value(QString::fromLatin1(key));
  if (!v.isValid()) return std::nullopt;
  if (RawValues) {
    const auto raw = RawValues->find(key);
    if (raw != RawValues->end() && (v.typeId() != QMetaType::QString ||
                                    (!raw->second.startsWith('"') &&
                                     (raw->second.contains(',') || raw->second.contains(';'))))) {
      return QString::fromUtf8(raw->second);
    }
  }
  return v.toString();
}

std::string Get(QSettings& s, const char* key, const std::string& fallback) {
  const std::optional<QString> v = Value(s, key);
  return v ? v->toStdString() : fallback;
}

int GetInt(QSettings& s, const char* key, int fallback, int low, int high) {
  bool ok = false;
  const std::optional<QString> value = Value(s, key);
  if (!value) return fallback;
  const int v = value->toInt(&ok);
  if (ok && v >= low && v <= high) return v;
  Dropped(std::string(key) + "=" + value->toStdString() + ": not understood", IsKeyingName(key));
  return fallback;
}

// A device the keying opens: a path from the root, or empty for the default.
bool IsDevicePath(const std::string& v) {
  return v.empty() || v[0] == '/';
}

// The rig's port: a serial device, or a rigctld as host or host:port ([address]:port for IPv6).
bool IsRigPort(const std::string& v) {
  if (IsDevicePath(v)) return true;
  const auto isPort = [](const std::string& p) {
    return !p.empty() && p.size() <= 5 && p.find_first_not_of("0123456789") == std::string::npos &&
           std::stoi(p) <= 65535;
  };
  std::string host = v;
  if (v[0] == '[') {
    const size_t close = v.find(']');
    if (close == std::string::npos || close == 1) return false;
    if (v.find_first_not_of("0123456789abcdefABCDEF:.", 1) != close) return false;
    return close + 1 == v.size() || (v[close + 1] == ':' && isPort(v.substr(close + 2)));
  }
  if (const size_t colon = v.rfind(':'); colon != std::string::npos) {
    if (!isPort(v.substr(colon + 1))) return false;
    host = v.substr(0, colon);
  }
  return !host.empty() &&
         host.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") ==
             std::string::npos;
}

// A keying value of a form it never takes is left out, as a damaged line is: the default it falls
// back to is not what the operator chose.
std::string GetKeying(QSettings& s, const char* key, const std::string& fallback,
                      bool (*wellFormed)(const std::string&)) {
  const std::string v = Get(s, key, fallback);
  if (wellFormed(v)) return v;
  Dropped(std::string(key) + "=" + v + ": not understood", true);
  return fallback;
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

MachineSettings LoadMachineSettings(bool* readable, SettingsReport* report) {
  MachineSettings m;
  const QString path = FilePath();
  if (readable) *readable = true;
  if (report) *report = {};
  const QFileInfo file(path);
  if (!file.exists()) return m;
  QFile in(path);
  if (!file.isFile() || !file.isReadable() || !in.open(QIODevice::ReadOnly)) {
    if (readable) *readable = false;
    return m;
  }
  std::map<std::string, QByteArray> raw;
  Report = report;
  RawValues = &raw;
  struct Done {
    ~Done() {
      Report = nullptr;
      RawValues = nullptr;
    }
  } done;
  // Only what was left out goes through a copy; a sound file is read as it is.
  bool changed = false;
  const QByteArray kept = ReadableLines(in, changed);
  in.close();
  QTemporaryFile copy;
  QString readFrom = path;
  if (changed) {
    if (!copy.open() || copy.write(kept) != kept.size() || !copy.flush()) {
      if (readable) *readable = false;
      return m;
    }
    readFrom = copy.fileName();
  }
  QSettings s(readFrom, QSettings::IniFormat);
  if (s.status() != QSettings::NoError) {
    Dropped("everything: the file could not be read as settings", true);
    return m;
  }
  m.input = {Get(s, "audio/input", ""), Get(s, "audio/input_api", "")};
  m.output = {Get(s, "audio/output", ""), Get(s, "audio/output_api", "")};
  const std::string method = Get(s, "ptt/method", "serial");
  m.ptt = MethodOf(method);
  // It may have meant a rig, or no keying at all: reported, and nothing keyed on the guess.
  if (MethodWord(m.ptt) != method) Dropped("ptt/method=" + method + ": not understood", true);
  for (int i = 0; i < 4; ++i) {
    std::string key = "ptt/com" + std::to_string(i + 1);
    std::string path = GetKeying(s, key.c_str(), m.comPaths[i], IsDevicePath);
    if (!path.empty()) m.comPaths[i] = path;
  }
  m.rigModel = GetInt(s, "rig/model", m.rigModel, 1, 1 << 30);
  m.rigPort = GetKeying(s, "rig/port", "", IsRigPort);
  m.rigSpeed = GetInt(s, "rig/speed", 0, 0, kMaxRigSpeed);
  m.txTimeoutMinutes = GetInt(s, "transmit/timeout_minutes", 0, 0, kMaxTxTimeoutMinutes);
  const PttPinChoice pins;
  m.pins.cm108Device = GetKeying(s, "ptt/cm108_device", pins.cm108Device, IsDevicePath);
  if (m.pins.cm108Device.empty()) m.pins.cm108Device = pins.cm108Device;
  m.pins.cm108Gpio = GetInt(s, "ptt/cm108_gpio", pins.cm108Gpio, 1, kMaxCm108Gpio);
  m.pins.gpioChip = GetKeying(s, "ptt/gpio_chip", pins.gpioChip, IsDevicePath);
  if (m.pins.gpioChip.empty()) m.pins.gpioChip = pins.gpioChip;
  m.pins.gpioLine = GetInt(s, "ptt/gpio_line", pins.gpioLine, 0, kMaxGpioLine);
  m.txLevelDb = GetInt(s, "transmit/level_db", 0, kMinTxLevelDb, 0);
  m.archive.enabled = s.value(QStringLiteral("archive/enabled"), true).toBool();
  m.archive.folder = Get(s, "archive/folder", "");
  m.archive.audio = s.value(QStringLiteral("archive/audio"), false).toBool();
  m.archive.limitMb = GetInt(s, "archive/limit_mb", 0, 0, kMaxArchiveLimitMb);
  ScheduleChoice& sk = m.schedule;
  sk.source = GetInt(s, "schedule/source", sk.source, 0, 3);
  sk.text = Get(s, "schedule/text", "");
  sk.periodMinutes = GetInt(s, "schedule/period_minutes", sk.periodMinutes, 1, 24 * 60);
  sk.offsetSeconds = GetInt(s, "schedule/offset_seconds", 0, 0, 24 * 3600 - 1);
  sk.repeats = GetInt(s, "schedule/repeats", 1, 1, 1000);
  sk.count = GetInt(s, "schedule/slots", 0, 0, 1 << 30);
  sk.cycle = GetInt(s, "schedule/cycle", 0, 0, 2);
  sk.id = GetInt(s, "schedule/id", sk.id, 0, 2);
  sk.hoursLimited = s.value(QStringLiteral("schedule/hours_limited"), false).toBool();
  sk.hoursFrom = GetInt(s, "schedule/hours_from", 0, 0, 23);
  sk.hoursTo = GetInt(s, "schedule/hours_to", 24, 0, 24);
  m.dial.fromRig = s.value(QStringLiteral("dial/from_rig"), false).toBool();
  if (const std::optional<QString> v = Value(s, "dial/frequency_hz")) {
    bool isNumber = false;
    const long long hz = v->toLongLong(&isNumber);
    if (isNumber && hz >= 0 && hz <= kMaxDialHz) {
      m.dial.manualHz = hz;
    } else {
      Dropped("dial/frequency_hz=" + v->toStdString() + ": not understood", false);
    }
  }
  m.dial.lsb = s.value(QStringLiteral("dial/lsb"), false).toBool();
  m.spots.enabled = s.value(QStringLiteral("spots/enabled"), false).toBool();
  m.spots.collector = Get(s, "spots/collector", m.spots.collector);
  if (m.spots.collector.empty()) m.spots.collector = SpotsChoice().collector;
  m.log.locator = Get(s, "station/locator", "");
  // Kept as Qt writes a byte array; carried as base64 text.
  m.receptionLayout.geometry =
      s.value(QStringLiteral("reception/geometry")).toByteArray().toBase64().toStdString();
  m.receptionLayout.zoom = GetInt(s, "reception/zoom", 2, 1, 8);
  m.receptionLayout.view = GetInt(s, "reception/view", 0, 0, 2);
  m.log.file = Get(s, "log/file", "");
  m.log.udp = s.value(QStringLiteral("log/udp"), false).toBool();
  m.log.udpAddress = Get(s, "log/udp_address", m.log.udpAddress);
  if (m.log.udpAddress.empty()) m.log.udpAddress = LogChoice().udpAddress;
  return m;
}

bool SaveMachineSettings(const MachineSettings& m) {
  const QString path = FilePath();
  // QSettings would make the folder too, but says nothing useful when it cannot.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  // QSettings keeps its hands off a file it cannot read; what can be read of it is written back
  // first, so that the new values land beside it.
  if (QFile in(path); in.open(QIODevice::ReadOnly)) {
    bool changed = false;
    const QByteArray kept = ReadableLines(in, changed);
    in.close();
    QFile out(path);
    if (changed && (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                    out.write(kept) != kept.size() || !out.flush())) {
      return false;
    }
  }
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
  s.setValue(QStringLiteral("archive/limit_mb"), m.archive.limitMb);
  const ScheduleChoice& sk = m.schedule;
  s.setValue(QStringLiteral("schedule/source"), sk.source);
  put("schedule/text", sk.text);
  s.setValue(QStringLiteral("schedule/period_minutes"), sk.periodMinutes);
  s.setValue(QStringLiteral("schedule/offset_seconds"), sk.offsetSeconds);
  s.setValue(QStringLiteral("schedule/repeats"), sk.repeats);
  s.setValue(QStringLiteral("schedule/slots"), sk.count);
  s.setValue(QStringLiteral("schedule/cycle"), sk.cycle);
  s.setValue(QStringLiteral("schedule/id"), sk.id);
  s.setValue(QStringLiteral("schedule/hours_limited"), sk.hoursLimited);
  s.setValue(QStringLiteral("schedule/hours_from"), sk.hoursFrom);
  s.setValue(QStringLiteral("schedule/hours_to"), sk.hoursTo);
  s.setValue(QStringLiteral("dial/from_rig"), m.dial.fromRig);
  s.setValue(QStringLiteral("dial/frequency_hz"), m.dial.manualHz);
  s.setValue(QStringLiteral("dial/lsb"), m.dial.lsb);
  s.setValue(QStringLiteral("spots/enabled"), m.spots.enabled);
  put("spots/collector", m.spots.collector);
  put("station/locator", m.log.locator);
  if (!m.receptionLayout.geometry.empty()) {
    s.setValue(QStringLiteral("reception/geometry"),
               QByteArray::fromBase64(QByteArray::fromStdString(m.receptionLayout.geometry)));
  }
  s.setValue(QStringLiteral("reception/zoom"), m.receptionLayout.zoom);
  s.setValue(QStringLiteral("reception/view"), m.receptionLayout.view);
  put("log/file", m.log.file);
  s.setValue(QStringLiteral("log/udp"), m.log.udp);
  put("log/udp_address", m.log.udpAddress);
  s.sync();
  return s.status() == QSettings::NoError;
}

std::string MachineSettingsPath() {
  return FilePath().toStdString();
}
