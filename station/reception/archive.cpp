// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures through a temporary file and a rename, log lines appended with one write each, audio
// chunks named .part until closed; a failure is told once and later files are still tried.
#include "station/reception/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/png_file.h"

namespace {
constexpr auto kPeriodHold = std::chrono::seconds(90);  // characters are read this much later
constexpr int kClassicZoom = 2;                         // screen pixels per line pixel

int64_t Hour(UtcTime t) {
  return UtcSeconds(t) / 3600;
}
}  // namespace

std::string DefaultArchiveFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Relative values are invalid by the XDG rules and ignored.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/quintor2/archive";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : "") + "/.local/share/quintor2/archive";
}

std::string Archive::LogLine(UtcTime t, const std::string& text) {
  return UtcStamp(t) + "  " + text;
}

Archive::Archive(const ArchiveOptions& options, Report report)
    : options_(options), report_(std::move(report)) {}

Archive::~Archive() {
  if (!finished_) OnFinish(UtcTime{});
}

void Archive::SetOptions(const ArchiveOptions& options) {
  if (options == options_) return;
  if (options.folder != options_.folder) {
    // What is held for the old folder goes there.
    if (!options_.folder.empty()) FlushPeriods(true);
    pending_.Clear();
  }
  if (options.folder != options_.folder || !options.audio) CloseAudio();
  options_ = options;
  failed_ = false;
  audioRetryHour_ = -1;
}

void Archive::Trouble(const std::string& what) {
  if (failed_) return;
  failed_ = true;
  if (report_) {
    report_("Archive: " + what +
            ". Receiving goes on; the archive keeps trying with the files that follow.");
  }
}

void Archive::Wrote(const std::string& path) {
  ++filesWritten_;
  lastWritten_ = path;
}

std::string Archive::Day(UtcTime t) {
  const std::string day = options_.folder + "/" + UtcDate(t);
  std::error_code ec;
  std::filesystem::create_directories(day, ec);
  if (ec) {
    Trouble("cannot make the folder " + day + ": " + ec.message());
    return {};
  }
  return day;
}

void Archive::OnAudio(UtcTime start, const int16_t* samples, size_t count) {
  if (!options_.audio || options_.folder.empty() || finished_) return;
  if (audioRetryHour_ >= 0 && Hour(start) < audioRetryHour_) return;
  audioRetryHour_ = -1;
  const std::string day = Day(start);
  if (day.empty()) {
    audioRetryHour_ = Hour(start) + 1;
    return;
  }
  const std::string before = audio_.Path();
  std::string error;
  if (!audio_.Write(day, start, samples, count, error)) {
    Trouble(error);
    audioRetryHour_ = Hour(start) + 1;
    return;
  }
  // A chunk was closed on the way to this one.
  if (!before.empty() && before != audio_.Path()) Wrote(before);
}

void Archive::CloseAudio() {
  const std::string path = audio_.Path();
  std::string error;
  if (!audio_.Close(error)) {
    Trouble(error);
  } else if (!path.empty()) {
    Wrote(path);
  }
}

void Archive::OnClassicLine(UtcTime start, UtcTime end, const PixelSurface& line, bool) {
  if (options_.folder.empty() || finished_) return;
  const std::string day = Day(start);
  if (day.empty()) return;
  ClassicRow row{start, end, true, line};
  PixelSurface picture(ClassicRowWidth(kClassicZoom), ClassicRowHeight(kClassicZoom));
  DrawClassicRow(picture, 0, row, kClassicZoom);
  const std::string path = day + "/classic-" + UtcHhmmss(start) + "Z.png";
  std::string error;
  errno = 0;
  if (!WritePng(
          path, picture.Width(), picture.Height(),
          [&](uint32_t y) { return picture.Row(static_cast<int>(y)); }, error)) {
    Trouble(error + (errno ? std::string(": ") + std::strerror(errno) : ""));
    return;
  }
  Wrote(path);
}

void Archive::OnColumns(const std::vector<StampedColumn>& columns,
                        const std::vector<StampedChar>& chars) {
  if (options_.folder.empty() || finished_) return;
  pending_.Add(columns, chars);
  FlushPeriods(false);
}

void Archive::FlushPeriods(bool all) {
  const int64_t period = std::clamp(options_.periodMinutes, 1, 60) * int64_t{60};
  while (!pending_.Empty()) {
    const UtcTime first = pending_.Columns().front().utc;
    const int64_t p = UtcSeconds(first) / period;
    const UtcTime periodStart = UtcFromSeconds(p * period);
    const UtcTime periodEnd = UtcFromSeconds((p + 1) * period);
    if (!all && pending_.Columns().back().utc < periodEnd + kPeriodHold) return;
    // The period's columns: from the oldest pending up to the first of a later period.
    int64_t end = pending_.First();
    bool signal = false;
    while (end < pending_.End() && pending_.Column(end)->utc < periodEnd) {
      signal = signal || pending_.Column(end)->column.present;
      ++end;
    }
    const int64_t from = pending_.First();
    if (signal) {
      const std::string day = Day(periodStart);
      if (!day.empty()) {
        const int scale = std::clamp(options_.scale, 1, 8);
        const int64_t firstRow = from / kDeepRowColumns, lastRow = (end - 1) / kDeepRowColumns;
        const int rowHeight = DeepRowHeight(scale);
        PixelSurface rowPicture(DeepRowWidth(scale), rowHeight);
        int64_t drawn = -1;
        const std::string path = day + "/deep-" + UtcHhmmss(periodStart) + "Z.png";
        std::string error;
        errno = 0;
        const bool ok = WritePng(
            path, rowPicture.Width(), static_cast<uint32_t>((lastRow - firstRow + 1) * rowHeight),
            [&](uint32_t y) {
              const int64_t row = firstRow + y / rowHeight;
              if (row != drawn) {
                DrawDeepRow(rowPicture, 0, pending_, row, scale, from, end);
                drawn = row;
              }
              return rowPicture.Row(static_cast<int>(y % rowHeight));
            },
            error);
        if (ok) {
          Wrote(path);
        } else {
          Trouble(error + (errno ? std::string(": ") + std::strerror(errno) : ""));
        }
      }
    }
    pending_.DropBefore(end);
  }
}

void Archive::OnLine(const StampedLine& line) {
  Log(line.start, line.text);
}

void Archive::Log(UtcTime t, const std::string& text) {
  if (options_.folder.empty() || finished_) return;
  if (text.find_first_not_of(' ') == std::string::npos) return;
  const std::string day = Day(t);
  if (day.empty()) return;
  const std::string path = day + "/received.log";
  const std::string line = LogLine(t, text) + "\n";
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    Trouble("cannot write " + path + ": " + std::strerror(errno));
    return;
  }
  const off_t before = lseek(fd, 0, SEEK_END);
  const ssize_t wrote = write(fd, line.data(), line.size());
  const int why = errno;
  if (wrote != static_cast<ssize_t>(line.size())) {
    // A line is there whole or not at all; if even the cut fails, nothing more can be done.
    const int cut = before >= 0 ? ftruncate(fd, before) : -1;
    (void)cut;
    close(fd);
    Trouble("cannot write " + path + ": " + std::strerror(wrote < 0 ? why : ENOSPC));
    return;
  }
  if (close(fd) != 0) Trouble("cannot write " + path + ": " + std::strerror(errno));
}

void Archive::OnFinish(UtcTime) {
  if (finished_) return;
  if (!options_.folder.empty()) FlushPeriods(true);
  CloseAudio();
  finished_ = true;
}
