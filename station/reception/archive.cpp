// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures through a temporary file and a rename, log lines appended with one write each, audio
// chunks named .part until closed; a failure is told once and later files are still tried.
#include "station/reception/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "platform/posix/program_runner.h"
#include "station/reception/archive_space.h"
#include "station/reception/latest_images.h"

#ifndef QUINTOR_VERSION
#define QUINTOR_VERSION "unknown"
#endif

namespace {
constexpr auto kPeriodHold = std::chrono::seconds(90);  // characters are read this much later
constexpr int kClassicZoom = 2;                         // screen pixels per line pixel
// Classic lines held for the latest image: more than an hour's, the longest image period.
constexpr size_t kLatestLines = 8;
// After a full disk stopped the audio, room for a new chunk is looked for this often: the most
// audio a freed disk can still lose.
constexpr auto kAudioRetry = std::chrono::seconds(30);

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// "Thu, 17 Dec 2026 06:20:03 +0000", the form PNG suggests for its Creation Time; the names in
// English whatever the locale.
std::string Rfc1123(UtcTime t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t seconds = static_cast<time_t>(UtcSeconds(t));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}
}  // namespace

// A folder, open: files in it are made relative to it, so no link swapped in for the folder later
// is followed either.
class Archive::Folder {
 public:
  Folder() = default;
  Folder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~Folder() {
    if (fd_ >= 0) close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  Folder(Folder&& o) noexcept : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)) {}
  explicit operator bool() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  int Fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

std::string DefaultArchiveFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Relative values are invalid by the XDG rules and ignored.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/quintor2/archive";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : "") + "/.local/share/quintor2/archive";
}

std::string Archive::LogLine(UtcTime t, const std::string& text, const std::string& frequency) {
  return UtcStamp(t) + "  " + (frequency.empty() ? "" : frequency + "  ") + text;
}

Archive::Archive(const ArchiveOptions& options, Report report)
    : options_(options), report_(std::move(report)) {
  if (!options_.onImage.empty())
    runner_ = std::make_unique<ProgramRunner>(options_.onImage, options_.onImageLimit);
  FinishLeftAudio();
}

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
  const bool newFolder = options.folder != options_.folder;
  if (newFolder || options.imageMinutes != options_.imageMinutes) {
    latestColumns_.Clear();
    latestLines_.clear();
    latestShown_ = -1;
  }
  if (options.onImage != options_.onImage || options.onImageLimit != options_.onImageLimit) {
    runner_.reset();
    if (!options.onImage.empty())
      runner_ = std::make_unique<ProgramRunner>(options.onImage, options.onImageLimit);
  }
  options_ = options;
  nextTrim_ = UtcTime::min();  // a new limit or folder is looked at with the next block
  failed_ = toldTrouble_ = toldLink_ = toldProgram_ = false;
  audioRetryAt_.reset();
  if (newFolder) FinishLeftAudio();
}

void Archive::FinishLeftAudio() {
  if (options_.folder.empty()) return;
  const LeftChunks left = FinishLeftChunks(options_.folder);
  if (left.finished.empty() && left.kept.empty()) return;
  std::string message = "Archive: an earlier run ended without closing its audio files.";
  if (!left.finished.empty()) message += " Finished, and readable: " + Joined(left.finished) + ".";
  if (!left.kept.empty())
    message +=
        " Kept as they were, since no sound in them could be read: " + Joined(left.kept) + ".";
  if (report_) report_(message);
}

void Archive::Trouble(const std::string& what) {
  failed_ = true;
  if (toldTrouble_) return;
  toldTrouble_ = true;
  if (report_) {
    report_("Archive: " + what +
            ". Receiving goes on; the archive keeps trying with the files that follow.");
  }
}

void Archive::Refused(const std::string& link) {
  failed_ = true;
  if (toldLink_) return;
  toldLink_ = true;
  if (report_) {
    report_("Archive: " + link +
            " is a symbolic link; the archive follows no link in its folder and writes nothing "
            "through it. Receiving goes on.");
  }
}

void Archive::Wrote(const std::string& path) {
  ++filesWritten_;
  lastWritten_ = path;
}

Archive::Folder Archive::Day(UtcTime t) {
  const std::string day = options_.folder + "/" + UtcDate(t);
  // The archive's own folder may be a link (to a larger disk); a day's folder in it may not.
  if (IsLink(day)) {
    Refused(day);
    return {};
  }
  std::error_code ec;
  std::filesystem::create_directories(day, ec);
  if (ec) {
    Trouble("cannot make the folder " + day + ": " + ec.message());
    return {};
  }
  const int fd = open(day.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    if (IsLink(day)) {
      Refused(day);
    } else {
      Trouble("cannot open the folder " + day + ": " + std::strerror(why));
    }
    return {};
  }
  return Folder(day, fd);
}

Archive::Folder Archive::Root() {
  const std::string& root = options_.folder;
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (ec) {
    Trouble("cannot make the folder " + root + ": " + ec.message());
    return {};
  }
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Trouble("cannot open the folder " + root + ": " + std::strerror(errno));
    return {};
  }
  return Folder(root, fd);
}

void Archive::OnAudio(UtcTime start, const int16_t* samples, size_t count) {
  if (!options_.audio || options_.folder.empty() || finished_) return;
  if (audioRetryAt_ && start < *audioRetryAt_) return;
  audioRetryAt_.reset();
  const Folder day = Day(start);
  if (!day) {
    audioRetryAt_ = start + kAudioRetry;
    return;
  }
  std::string error;
  if (const Dial dial = dials_.At(start); dial.configured) {
    audio_.SetComment("dial " + FrequencyText(dial.hz) +
                      (dial.lsb ? ", lower sideband" : ", upper sideband"));
  } else {
    audio_.SetComment("");
  }
  const bool ok = audio_.Write(day.Fd(), day.Path(), start, samples, count, error);
  // Chunks closed on the way: one finished, or the one a failure stopped, kept.
  for (const std::string& path : audio_.TakeClosed()) Wrote(path);
  if (!ok) {
    if (!audio_.RefusedLink().empty()) {
      Refused(audio_.RefusedLink());
    } else {
      Trouble(error);
    }
    audioRetryAt_ = start + kAudioRetry;
  }
}

void Archive::CloseAudio() {
  std::string error;
  const bool ok = audio_.Close(error);
  for (const std::string& path : audio_.TakeClosed()) Wrote(path);
  if (!ok) Trouble(error);
}

bool Archive::WritePicture(const Folder& day, const std::string& name, uint32_t width,
                           uint32_t height, const std::function<const uint32_t*(uint32_t y)>& row,
                           const std::vector<PngText>& texts) {
  const std::string path = day.Path() + "/" + name;
  // Our own temporary, made new: never a file opened through a link planted under its name.
  const std::string temp = name + ".part" + std::to_string(getpid());
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(day.Fd(), temp.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Left by an earlier run that had the same process number.
    unlinkat(day.Fd(), temp.c_str(), 0);
    fd = openat(day.Fd(), temp.c_str(), flags, 0666);
  }
  if (fd < 0) {
    Trouble("cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  int errnum = 0;
  bool ok = WritePngTo(fd, width, height, row, errnum, texts);
  if (close(fd) != 0 && ok) {
    ok = false;
    errnum = errno;
  }
  // A link at the final name is replaced, not followed.
  if (ok && renameat(day.Fd(), temp.c_str(), day.Fd(), name.c_str()) != 0) {
    ok = false;
    errnum = errno;
  }
  if (!ok) {
    unlinkat(day.Fd(), temp.c_str(), 0);
    Trouble("cannot write " + path + ": " + std::strerror(errnum));
    return false;
  }
  Wrote(path);
  return true;
}

std::string Archive::FrequencyShown(UtcTime t) const {
  const Dial dial = dials_.At(t);
  return dial.configured ? "dial " + FrequencyText(dial.hz) : "";
}

std::vector<PngText> Archive::PictureTexts(UtcTime start, UtcTime end,
                                           const std::string& receiver) const {
  std::string comment = UtcStamp(start) + " to " + UtcStamp(end);
  if (const std::string f = FrequencyShown(start); !f.empty()) comment += ", " + f;
  comment += ", " + receiver;
  // Made now, by the reception's clock; before its first block, as the span ends.
  return {{"Creation Time", Rfc1123(now_ != UtcTime{} ? now_ : end)},
          {"Software", "Quintor 2 " QUINTOR_VERSION},
          {"Comment", comment}};
}

void Archive::OnClassicLine(UtcTime start, UtcTime end, const PixelSurface& line, bool complete) {
  if (options_.folder.empty() || finished_) return;
  ClassicRow row{start, end, complete, line};
  if (options_.imageMinutes > 0) {
    latestLines_.push_back(row);
    if (latestLines_.size() > kLatestLines) latestLines_.pop_front();
  }
  const Folder day = Day(start);
  if (!day) return;
  PixelSurface picture(ClassicRowWidth(kClassicZoom), ClassicRowHeight(kClassicZoom));
  DrawClassicRow(picture, 0, row, kClassicZoom);
  WritePicture(
      day, "classic-" + UtcHhmmss(start) + "Z.png", picture.Width(), picture.Height(),
      [&](uint32_t y) { return picture.Row(static_cast<int>(y)); },
      PictureTexts(start, end, "classic display"));
}

void Archive::OnColumns(const std::vector<StampedColumn>& columns,
                        const std::vector<StampedChar>& chars) {
  if (options_.folder.empty() || finished_) return;
  pending_.Add(columns, chars);
  FlushPeriods(false);
  if (options_.imageMinutes > 0) {
    if (latestShown_ < 0 && !columns.empty()) {
      // The first image is of the period reception began in.
      latestShown_ = UtcSeconds(columns.front().utc) / ImagePeriodSeconds() - 1;
    }
    latestColumns_.Add(columns, chars);
    FlushLatest(false);
  }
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
      const Folder day = Day(periodStart);
      if (day) {
        const int scale = std::clamp(options_.scale, 1, 8);
        const int64_t firstRow = from / kDeepRowColumns, lastRow = (end - 1) / kDeepRowColumns;
        const int rowHeight = DeepRowHeight(scale);
        PixelSurface rowPicture(DeepRowWidth(scale), rowHeight);
        int64_t drawn = -1;
        WritePicture(
            day, "deep-" + UtcHhmmss(periodStart) + "Z.png", rowPicture.Width(),
            static_cast<uint32_t>((lastRow - firstRow + 1) * rowHeight),
            [&](uint32_t y) {
              const int64_t row = firstRow + y / rowHeight;
              if (row != drawn) {
                DrawDeepRow(rowPicture, 0, pending_, row, scale, from, end);
                drawn = row;
              }
              return rowPicture.Row(static_cast<int>(y % rowHeight));
            },
            PictureTexts(periodStart, periodEnd, "deep receiver"));
      }
    }
    pending_.DropBefore(end);
  }
}

int64_t Archive::ImagePeriodSeconds() const {
  return std::clamp(options_.imageMinutes, 1, 60) * int64_t{60};
}

void Archive::FlushLatest(bool all) {
  if (options_.imageMinutes <= 0 || options_.folder.empty()) return;
  const int64_t period = ImagePeriodSeconds();
  std::optional<UtcTime> newest;
  if (!latestColumns_.Empty()) newest = latestColumns_.Columns().back().utc;
  if (all) {
    for (const ClassicRow& l : latestLines_) newest = newest ? std::max(*newest, l.end) : l.end;
  }
  if (!newest) return;
  // Complete: the newest period the columns have passed by the hold, as for the day's pictures.
  // At the end: the one under way, up to the last that came.
  const int64_t p =
      all ? UtcSeconds(*newest) / period : UtcSeconds(*newest - kPeriodHold) / period - 1;
  if (p <= latestShown_) return;
  const UtcTime start = UtcFromSeconds(p * period), periodEnd = UtcFromSeconds((p + 1) * period);
  const UtcTime end = all ? std::min(*newest, periodEnd) : periodEnd;
  // The period's columns; older ones, of periods never shown, are passed over.
  int64_t from = latestColumns_.End(), to = latestColumns_.End();
  for (const StampedColumn& c : latestColumns_.Columns()) {
    if (c.utc >= periodEnd) {
      to = c.column.index;
      break;
    }
    if (c.utc >= start && from == latestColumns_.End()) from = c.column.index;
  }
  WriteLatest(start, end, std::min(from, to), to, !all);
  latestShown_ = p;
  latestColumns_.DropBefore(to);
  std::erase_if(latestLines_, [&](const ClassicRow& l) { return l.end <= periodEnd; });
}

void Archive::WriteLatest(UtcTime start, UtcTime end, int64_t from, int64_t to, bool live) {
  const Folder root = Root();
  if (!root) return;
  Caption caption{options_.call,
                  options_.locator,
                  start,
                  end,
                  FrequencyShown(start),
                  "deep receiver",
                  TextRead(latestColumns_, from, to)};
  std::vector<PngText> texts = PictureTexts(start, end, caption.receiver);
  // The text read, for a page that shows it beside the picture.
  if (!caption.text.empty()) texts.push_back({"Description", caption.text});
  const PixelSurface deep = LatestDeepImage(caption, latestColumns_, from, to, options_.scale);
  WriteLatestImage(root, "latest-deep.png", deep, texts);

  std::vector<ClassicRow> lines;
  for (const ClassicRow& l : latestLines_) {
    if (l.end > start && l.start < end) lines.push_back(l);
  }
  ClassicRow filling;
  if (live && liveLine_ && liveLine_(filling) && filling.start < end) lines.push_back(filling);
  caption.receiver = "classic display";
  texts = PictureTexts(start, end, caption.receiver);
  if (!caption.text.empty()) texts.push_back({"Description", caption.text});
  const PixelSurface classic = LatestClassicImage(caption, lines, kClassicZoom);
  WriteLatestImage(root, "latest-classic.png", classic, texts);
}

void Archive::WriteLatestImage(const Folder& root, const std::string& name,
                               const PixelSurface& image, const std::vector<PngText>& texts) {
  if (!WritePicture(
          root, name, static_cast<uint32_t>(image.Width()), static_cast<uint32_t>(image.Height()),
          [&](uint32_t y) { return image.Row(static_cast<int>(y)); }, texts))
    return;
  ++latestWritten_;
  if (runner_) {
    if (std::optional<std::string> failure = runner_->Start(root.Path() + "/" + name))
      ProgramFailed({*failure});
  }
}

void Archive::PollPrograms() {
  if (runner_) ProgramFailed(runner_->Poll());
}

void Archive::ProgramFailed(const std::vector<std::string>& failures) {
  if (failures.empty() || toldProgram_) return;
  toldProgram_ = true;
  if (report_) {
    report_("Archive: the program run on each latest image failed: " + failures.front() +
            ". The images are still written; this is said once.");
  }
}

void Archive::OnBlockDone(UtcTime now) {
  now_ = std::max(now_, now);
  PollPrograms();
  KeepWithinLimit(now);
}

void Archive::KeepWithinLimit(UtcTime now) {
  if (options_.folder.empty() || options_.limitBytes == 0 || finished_ || now < nextTrim_) return;
  // Walking the days costs a moment of the disk's time: often enough to stay near the limit a
  // day of audio (about 1 GB) fills, rarely enough not to matter.
  nextTrim_ = now + std::chrono::minutes(10);
  std::string error;
  TrimArchive(options_.folder, options_.limitBytes, UtcDate(now), error);
  if (!error.empty()) Trouble(error);
}

void Archive::OnLine(const StampedLine& line) {
  Log(line.start, line.text, RecordFrequency(dials_.At(line.start), line.readouts));
}

void Archive::Log(UtcTime t, const std::string& text, const std::string& frequency) {
  if (options_.folder.empty() || finished_) return;
  if (text.find_first_not_of(' ') == std::string::npos) return;
  const Folder day = Day(t);
  if (!day) return;
  const std::string path = day.Path() + "/received.log";
  const std::string line = LogLine(t, text, frequency) + "\n";
  // Not through a link, nor into a pipe or device planted under the name (O_NONBLOCK: a pipe
  // without a reader is refused rather than waited on).
  const int fd = openat(day.Fd(), "received.log",
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ELOOP) {
      Refused(path);
    } else {
      Trouble("cannot write " + path + ": " + std::strerror(errno));
    }
    return;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Trouble("cannot write " + path + ": not a regular file");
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

void Archive::OnFinish(UtcTime now) {
  if (finished_) return;
  now_ = std::max(now_, now);
  if (!options_.folder.empty()) {
    FlushPeriods(true);
    FlushLatest(true);
  }
  CloseAudio();
  if (runner_) ProgramFailed(runner_->Finish());
  finished_ = true;
}
