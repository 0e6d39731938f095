// SPDX-License-Identifier: GPL-3.0-or-later
// Settings that belong to this machine rather than to the station: sound devices, how the
// transmitter is keyed, and the transmit time-out. Kept in the user's configuration folder.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// Serial keys with DTR and RTS together; SerialRts and SerialDtr with that line alone. New ones go
// at the end: the Devices dialog keeps the numbers as its items' data.
enum class PttMethod { Serial, Hamlib, None, SerialRts, SerialDtr, Cm108, Gpio };

// The methods that key the serial port the station file names.
inline bool KeysSerialPort(PttMethod m) {
  return m == PttMethod::Serial || m == PttMethod::SerialRts || m == PttMethod::SerialDtr;
}

// The pins that key without a serial port: a CM108/CM119 USB sound card's GPIO through its hidraw
// node, or a line of a Linux GPIO chip.
struct PttPinChoice {
  std::string cm108Device = "/dev/hidraw0";
  int cm108Gpio = 3;  // the pin most CM108 interfaces wire to PTT
  std::string gpioChip = "/dev/gpiochip0";
  int gpioLine = 0;
  bool operator==(const PttPinChoice&) const = default;
};

struct AudioDeviceChoice {
  std::string name;     // PortAudio's device name; empty for the system default
  std::string hostApi;  // the sound system it belongs to (ALSA, JACK...), to tell twins apart
  bool operator==(const AudioDeviceChoice&) const = default;
};

// The reception archive (station/reception/archive.h).
struct ArchiveChoice {
  bool enabled = true;  // keep it at all
  std::string folder;   // empty: $XDG_DATA_HOME/quintor2/archive
  bool audio = false;   // keep the received audio in it as well (about 1 GB a day of noise)
  // The room the archive may take, MB (1..kMaxArchiveLimitMb): past it the oldest UTC days are
  // removed, never today's; 0: never remove anything.
  int limitMb = 0;
  bool operator==(const ArchiveChoice&) const = default;
};

// The last schedule made in the Schedule dialog, as its fields hold it (not checked here: the
// dialog refuses one that does not fit).
struct ScheduleChoice {
  int source = 0;          // 0 the text below, 1 the CQ macro, 2 QRZ, 3 Macro1
  std::string text;        // capitals
  int periodMinutes = 10;  // 1..1440
  int offsetSeconds = 0;   // 0..period - 1 s
  int repeats = 1;         // 1..1000
  int count = 0;           // slots to send; 0: until stopped
  int cycle = 0;           // 0 every period, 1 the first of two, 2 the second
  int id = 1;              // 0 none, 1 at the end, 2 at start and end
  bool hoursLimited = false;
  int hoursFrom = 0, hoursTo = 24;  // UTC hours, as UtcHours
  bool operator==(const ScheduleChoice&) const = default;
};

// Where the dial frequency comes from, for the records of what is heard.
struct DialChoice {
  bool fromRig = false;    // read through Hamlib: the keying rig when PTT is CAT, else the rig set
  long long manualHz = 0;  // the dial when not read from a rig, Hz; 0: none
  bool lsb = false;        // lower sideband: the tones sit below the dial
  bool operator==(const DialChoice&) const = default;
};

// Spots of the calls read, to a PSK Reporter collector; off unless asked for.
struct SpotsChoice {
  bool enabled = false;
  std::string collector = "report.pskreporter.info:4739";  // host:port
  bool operator==(const SpotsChoice&) const = default;
};

// The log of contacts (station/qso_log.h) and the log program told of each contact, as the Log
// QSO dialog last had them.
struct LogChoice {
  std::string file;  // empty: $XDG_DATA_HOME/quintor2/quintor2.adi
  // This station's Maidenhead locator: the log's MY_GRIDSQUARE and the spots' receiver; "": none.
  std::string locator;
  bool udp = false;                           // send each contact the way WSJT-X does
  std::string udpAddress = "127.0.0.1:2237";  // host:port of the log program listening
  bool operator==(const LogChoice&) const = default;
};

// How the Reception window was left: its place and size (Qt's saved geometry, base64), zoom and
// view.
struct ReceptionLayoutChoice {
  std::string geometry;
  int zoom = 2;  // 1..8
  int view = 0;  // 0 side by side, 1 classic, 2 deep
  bool operator==(const ReceptionLayoutChoice&) const = default;
};

struct MachineSettings {
  AudioDeviceChoice input, output;
  PttMethod ptt = PttMethod::Serial;
  std::array<std::string, 4> comPaths = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  int rigModel = 1;          // Hamlib's dummy rig until one is chosen
  std::string rigPort;       // serial device, or host:port of a rigctld
  int rigSpeed = 0;          // serial speed, 0 for the rig's default
  int txTimeoutMinutes = 0;  // 0: no time-out
  PttPinChoice pins;
  int txLevelDb = 0;  // the transmit audio's level below the full one, kMinTxLevelDb..0
  ArchiveChoice archive;
  ScheduleChoice schedule;
  DialChoice dial;
  SpotsChoice spots;
  LogChoice log;
  ReceptionLayoutChoice receptionLayout;
  bool operator==(const MachineSettings&) const = default;
};

// Upper limits of what is accepted from the file or the Devices dialog.
inline constexpr int kMaxTxTimeoutMinutes = 24 * 60;
inline constexpr int kMaxRigSpeed = 10000000;
inline constexpr int kMinTxLevelDb = -30;
inline constexpr int kMaxCm108Gpio = 8;
inline constexpr int kMaxGpioLine = 1023;
inline constexpr long long kMaxDialHz = 300000000000LL;       // 300 GHz
inline constexpr int kMaxArchiveLimitMb = 100 * 1000 * 1000;  // 100 TB

// Longer values are left out of the file as it is read: nothing of ours is that long, and a huge
// one would stall whatever shows it.
inline constexpr std::size_t kMaxSettingLength = 4096;

// What a read had to leave out of the file: each line or value in a few words, and whether any
// of it could have said how to key the transmitter (the PTT method, the COM port mapping, the
// rig), so that nothing is keyed on a guess.
struct SettingsReport {
  std::vector<std::string> dropped;
  bool keyingLost = false;
};

// Reads $XDG_CONFIG_HOME/quintor2/quintor2.conf (~/.config by default); defaults for anything
// missing or out of range, and for everything if there is no file. A file that exists but cannot
// be read also gives the defaults, and readable (if given) false. A line that cannot be read
// (no "=", a broken section heading and the lines under it) or a value too long is left out and
// the rest kept; report (if given) says what was left out.
MachineSettings LoadMachineSettings(bool* readable = nullptr, SettingsReport* report = nullptr);
// False if the file could not be written.
bool SaveMachineSettings(const MachineSettings& settings);
// Where they are kept, for messages. Follows XDG_CONFIG_HOME as it is at the call.
std::string MachineSettingsPath();
