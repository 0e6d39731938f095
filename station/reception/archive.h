// SPDX-License-Identifier: GPL-3.0-or-later
// The reception archive: a folder per UTC day with received.log, pictures of the classic lines and
// the deep raster, and hourly audio on request; files whole or not at all, one message on failure.
#pragma once

#include <functional>
#include <string>

#include "station/reception/audio_chunks.h"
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

class Archive : public ReceptionSink {
 public:
  // report: gets the one message about a failure to write (a box, standard error).
  using Report = std::function<void(const std::string& message)>;
  Archive(const ArchiveOptions& options, Report report);
  ~Archive() override;

  void OnAudio(UtcTime start, const int16_t* samples, size_t count) override;
  void OnClassicLine(UtcTime start, UtcTime end, const PixelSurface& line, bool complete) override;
  void OnColumns(const std::vector<StampedColumn>& columns,
                 const std::vector<StampedChar>& chars) override;
  void OnLine(const StampedLine& line) override;
  void OnFinish(UtcTime now) override;

  // Appends "STAMP  text" to the day's received.log (t's day); blank text is not logged.
  void Log(UtcTime t, const std::string& text);
  // Takes new options: the audio chunk is closed when the folder changes or audio is turned off.
  void SetOptions(const ArchiveOptions& options);
  const ArchiveOptions& Options() const { return options_; }
  // Files finished so far (log lines not counted), and the last one's full name.
  int FilesWritten() const { return filesWritten_; }
  const std::string& LastWritten() const { return lastWritten_; }
  // A write has failed since the options were last set.
  bool Failed() const { return failed_; }

  // The line as logged: "2026-12-17T06:10:03Z  TEXT".
  static std::string LogLine(UtcTime t, const std::string& text);

 private:
  // The day's folder for t, made if need be; empty (and the failure reported) if it cannot be.
  std::string Day(UtcTime t);
  void Trouble(const std::string& what);
  void Wrote(const std::string& path);
  void FlushPeriods(bool all);
  void CloseAudio();

  ArchiveOptions options_;
  Report report_;
  bool failed_ = false;
  bool finished_ = false;
  AudioChunks audio_;
  int64_t audioRetryHour_ = -1;  // after a failed chunk, the UTC hour to try again in
  ColumnStore pending_;          // deep columns whose period's picture is not written yet
  int filesWritten_ = 0;
  std::string lastWritten_;
};
