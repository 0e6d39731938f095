// SPDX-License-Identifier: GPL-3.0-or-later
// The reception archive: a folder per UTC day with received.log, pictures of the classic lines and
// the deep raster, and hourly audio on request; files whole or not at all, one message on failure.
// At its root, on request, the latest images for a grabber page, and a program run on each.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/png_file.h"
#include "station/reception/audio_chunks.h"
#include "station/reception/dial.h"
#include "station/reception/history_picture.h"
#include "station/reception/reception.h"

class ProgramRunner;

struct ArchiveOptions {
  std::string folder;      // the archive's root folder; each UTC day is a folder in it
  bool audio = false;      // keep the received audio (FLAC, hourly chunks)
  int periodMinutes = 10;  // the deep raster's picture period, minutes (1..60)
  int scale = 4;           // screen pixels per received pixel in the raster pictures (1..8)
  // latest-deep.png and latest-classic.png at the root, each image period (1..60 minutes, on
  // its own clock beside periodMinutes); 0: none. Their caption names the station.
  int imageMinutes = 0;
  std::string call, locator;
  // Run on each latest image, its path the only argument (empty: none); killed past the limit.
  std::string onImage;
  std::chrono::milliseconds onImageLimit{60000};
  // The room the day folders may take: past it the oldest days are removed (never today's), as
  // the archive looks every 10 minutes of reception; 0: never remove anything.
  uint64_t limitBytes = 0;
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
  void OnBlockDone(UtcTime now) override;
  // Writes what is held, the latest images of the period under way among it, and waits for the
  // on-image programs (each at most its limit).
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

  // The classic line being filled, for the latest classic image: false when there is none.
  using LiveLine = std::function<bool(ClassicRow& row)>;
  void SetLiveLine(LiveLine source) { liveLine_ = std::move(source); }
  // Reaps the on-image programs that ended and kills those past their limit; the loop calls it
  // often (whether or not audio comes), as the archive never waits for them while receiving.
  void PollPrograms();
  // Latest images written so far (each of the two counts).
  int LatestWritten() const { return latestWritten_; }

  // The line as logged: "2026-12-17T06:10:03Z  TEXT", or with the frequency heard
  // "2026-12-17T06:10:03Z  10.138750 MHz  TEXT" ("frequency unknown" while the rig is lost).
  static std::string LogLine(UtcTime t, const std::string& text, const std::string& frequency = "");

 private:
  class Folder;
  // The day's folder for t, made if need be and open; none (the failure reported) if it cannot
  // be, or is a link.
  Folder Day(UtcTime t);
  // The archive's own folder, made if need be and open (it may be a link).
  Folder Root();
  void Trouble(const std::string& what);
  void Refused(const std::string& link);
  void Wrote(const std::string& path);
  // name in folder, through a temporary beside it renamed over it when whole; false on failure.
  bool WritePicture(const Folder& folder, const std::string& name, uint32_t width, uint32_t height,
                    const std::function<const uint32_t*(uint32_t y)>& row,
                    const std::vector<PngText>& texts);
  // The text chunks of a picture of [start, end) from a receiver ("deep receiver").
  std::vector<PngText> PictureTexts(UtcTime start, UtcTime end, const std::string& receiver) const;
  std::string FrequencyShown(UtcTime t) const;  // the dial at t; "" when none is configured
  void FlushPeriods(bool all);
  // The latest images of the newest image period complete (all: of the newest held, complete or
  // not, up to its last data).
  void FlushLatest(bool all);
  int64_t ImagePeriodSeconds() const;
  // Both latest images of [start, end), the deep one of columns [from, to); live: with the
  // classic line being filled.
  void WriteLatest(UtcTime start, UtcTime end, int64_t from, int64_t to, bool live);
  // name at the root, then the on-image program on it.
  void WriteLatestImage(const Folder& root, const std::string& name, const PixelSurface& image,
                        const std::vector<PngText>& texts);
  void ProgramFailed(const std::vector<std::string>& failures);
  void CloseAudio();
  void FinishLeftAudio();
  // The oldest days removed while the archive is over its room, every 10 minutes of reception.
  void KeepWithinLimit(UtcTime now);

  ArchiveOptions options_;
  DialHistory dials_;
  Report report_;
  bool failed_ = false;
  bool toldTrouble_ = false, toldLink_ = false, toldProgram_ = false;  // each said once
  bool finished_ = false;
  AudioChunks audio_;
  std::optional<UtcTime> audioRetryAt_;  // after a failed chunk, when to try a new one
  ColumnStore pending_;                  // deep columns whose period's picture is not written yet
  int filesWritten_ = 0;
  std::string lastWritten_;
  UtcTime now_{};  // the reception's clock at the last block: when pictures are made
  // The latest images: columns and completed classic lines of the image periods not shown yet.
  ColumnStore latestColumns_;
  std::deque<ClassicRow> latestLines_;
  int64_t latestShown_ = -1;  // the last image period shown (periods since 1970)
  LiveLine liveLine_;
  int latestWritten_ = 0;
  std::unique_ptr<ProgramRunner> runner_;
  UtcTime nextTrim_ = UtcTime::min();  // when the room is looked at next
};
