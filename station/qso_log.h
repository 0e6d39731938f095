// SPDX-License-Identifier: GPL-3.0-or-later
// The station's log: a contact as an ADIF record, and the ADI file it is appended to, whole
// records only, so any logger can import it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "station/reception/utc_clock.h"

struct QsoRecord {
  std::string call;                   // the other station
  UtcTime start{}, end{};             // UTC; end not before start
  std::optional<double> frequencyHz;  // the dial as logged; none: unknown, left out
  std::string mode = "HELL";
  std::string rstSent, rstRcvd;  // as the operator wrote them ("599")
  std::string comment;           // UTF-8; written as ASCII
  std::string ownCall;           // STATION_CALLSIGN
  std::string ownLocator;        // MY_GRIDSQUARE; may be empty
  bool operator==(const QsoRecord&) const = default;
};

// What the log's header and the log programs are told of us.
inline constexpr const char* kAdifProgramId = "Quintor2";
const char* AdifProgramVersion();

// The ADIF band of a frequency ("20m"); "" outside every amateur band.
std::string AdifBand(double hz);
// ADI data is ASCII: letters with accents lose them ("é" to "e", "ß" to "ss"), other characters
// become '?', and line breaks and control characters a blank.
std::string AdifAscii(const std::string& utf8);
// "JO62qm", or none when it is not a Maidenhead locator of 4, 6 or 8 characters.
std::optional<std::string> NormalLocator(const std::string& text);

// One record: the fields in a line, each "<NAME:LENGTH>data ", then "<EOR>" and a line break.
// Empty fields are left out.
std::string AdifRecord(const QsoRecord& qso);
// A header for a new file: a line of text, then ADIF_VER, PROGRAMID, PROGRAMVERSION,
// CREATED_TIMESTAMP (now, UTC) and <EOH>.
std::string AdifHeader(UtcTime now);

// $XDG_DATA_HOME/quintor2/quintor2.adi, or ~/.local/share/quintor2/quintor2.adi; worked out at
// each call.
std::string DefaultAdifPath();

// Appends to an ADI file that is only ever added to. A record is written with one write on an
// append-only descriptor under an exclusive lock, so it lands whole beside another program's;
// a write that fails part way (a full disk, a size limit) is cut back off. The file is never
// reached through a symbolic link.
class AdifLog {
 public:
  // clock: the header's creation time (empty: the system clock).
  explicit AdifLog(std::string path, std::function<UtcTime()> clock = {});

  // Makes the folder and the file with its header if they are not there, then adds the record.
  // False, with error saying why ("cannot write the log /path: No space left on device"), when
  // the record could not be added; the file is then as it was.
  bool Append(const QsoRecord& qso, std::string& error);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::function<UtcTime()> clock_;
};
