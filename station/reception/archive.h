// SPDX-License-Identifier: GPL-3.0-or-later
// The reception archive: a folder per UTC day with received.log, pictures of the classic lines and
// the deep raster, and hourly audio on request; files whole or not at all, one message on failure.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "station/reception/audio_chunks.h"
#include "station/reception/dial.h"
#include "station/reception/history_picture.h"
#include "station/reception/reception.h"

struct ArchiveOptions {
  std::string folder;      // the archive's root folder; each UTC day is a folder in it
  bool audio = false;      // keep the received audio (FLAC, hourly chunks)
  int periodMinutes = 10;  // the deep raster's picture period, minutes (1..60)
  int scale = 4;           // screen pixels per received pixel in the raster pictures (1..8)
  bool operator==(const ArchiveOptions&) const = default;
};

// $XDG_DATA_HOME/quintor2/archive, or ~/.local/share/quintor2/archive; worked out at each call.
std::string DefaultArchiveFolder();

// Nothing in the archive's folder is reached through a symbolic link: day folders, received.log,
// pictures and audio chunks are opened relative to the day's folder without following links,
// and a link found is refused and said once.
class Archive : public ReceptionSink {
 public:
  // report: gets the one message about a failure to write (a box, standard error), and one about
  // audio an earlier run left unfinished.
  using Report = std::function<void(const std::string& message)>;
  // Audio chunks an earlier run left named .part in the folder are finished at once.
  Archive(const ArchiveOptions& options, Report report);
  ~Archive() override;

  void OnAudio(UtcTime start, const int16_t* samples, size_t count) override;
  void OnClassicLine(UtcTime start, UtcTime end, const PixelSurface& line, bool complete) override;
  void OnColumns(const std::vector<StampedColumn>& columns,
                 const std::vector<StampedChar>& chars) override;
  void OnLine(const StampedLine& line) override;
  void OnFinish(UtcTime now) override;

  // Appends LogLine(t, text, frequency) to the day's received.log (t's day); blank text is not
  // logged.
  void Log(UtcTime t, const std::string& text, const std::string& frequency = "");
  // Takes new options: the audio chunk is closed when the folder changes or audio is turned off;
  // a new folder's unfinished chunks are finished.
  void SetOptions(const ArchiveOptions& options);
  const ArchiveOptions& Options() const { return options_; }
  // The dial the receiver is on from `from` on: what was heard since carries the frequency.
  void SetDial(const Dial& dial, UtcTime from = UtcTime::min()) { dials_.Set(dial, from); }
  const Dial& DialInUse() const { return dials_.Now(); }
  Dial DialAt(UtcTime t) const { return dials_.At(t); }
  // Files finished so far (log lines not counted), and the last one's full name.
  int FilesWritten() const { return filesWritten_; }
  const std::string& LastWritten() const { return lastWritten_; }
  // A write has failed since the options were last set.
  bool Failed() const { return failed_; }

  // The line as logged: "2026-12-17T06:10:03Z  TEXT", or with the frequency heard
  // "2026-12-17T06:10:03Z  10.138750 MHz  TEXT" ("frequency unknown" while the rig is lost).
  static std::string LogLine(UtcTime t, const std::string& text,
                             const std::string& frequency = "");

 private:
  class DayFolder;
  // The day's folder for t, made if need be and open; none (the failure reported) if it cannot
  // be, or is a link.
  DayFolder Day(UtcTime t);
  void Trouble(const std::string& what);
  void Refused(const std::string& link);
  void Wrote(const std::string& path);
  // name in day, through a temporary beside it renamed over it when whole.
  void WritePicture(const DayFolder& day, const std::string& name, uint32_t width, uint32_t height,
                    const std::function<const uint32_t*(uint32_t y)>& row);
  void FlushPeriods(bool all);
  void CloseAudio();
  void FinishLeftAudio();

  ArchiveOptions options_;
  DialHistory dials_;
  Report report_;
  bool failed_ = false;
  bool toldTrouble_ = false, toldLink_ = false;  // each kind of failure is said once
  bool finished_ = false;
  AudioChunks audio_;
  std::optional<UtcTime> audioRetryAt_;  // after a failed chunk, when to try a new one
  ColumnStore pending_;                  // deep columns whose period's picture is not written yet
  int filesWritten_ = 0;
  std::string lastWritten_;
};
