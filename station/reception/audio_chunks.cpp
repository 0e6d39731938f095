// SPDX-License-Identifier: GPL-3.0-or-later
// libsndfile keeps the FLAC stream's header right when the file is closed with sf_close; until
// then the file carries the .part suffix. Every exit path of a listener closes through Close().
#include "station/reception/audio_chunks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/flac_mend.h"

namespace {
constexpr int kRate = 8000;
constexpr auto kGap = std::chrono::seconds(2);  // input this far off the chunk's timeline: a gap
constexpr char kPart[] = ".part";

int Format() {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  return sf_format_check(&info) ? info.format : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

SNDFILE* File(void* p) {
  return static_cast<SNDFILE*>(p);
}

bool IsLink(int dir, const std::string& name) {
  struct stat st {};
  return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Gives a finished chunk its name without ever replacing a file of that name (a symbolic link
// planted there is replaced, not followed). False with errno set.
bool Rename(int dir, const std::string& from, const std::string& to) {
  if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Some file systems cannot promise "no replace"; there the name is free as a rule.
  if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return false;
  if (errno == EEXIST && !IsLink(dir, to)) return false;
  return renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

enum class Ending { Named, Removed, LeftPart };

// A chunk whose writer stopped short, open as fd (locked) under `part` in dir: mended when FLAC,
// renamed to its final name; removed when not one whole frame of sound was written.
Ending Finish(int dir, int fd, const std::string& part, int& errnum) {
  const std::string name = part.substr(0, part.size() - std::strlen(kPart));
  if (name.ends_with(".flac")) {
    FlacMended mended;
    if (!MendFlac(fd, mended, errnum)) return Ending::LeftPart;
    if (!mended.flac) {
      errnum = EILSEQ;
      return Ending::LeftPart;
    }
    if (mended.samples == 0) {
      unlinkat(dir, part.c_str(), 0);
      return Ending::Removed;
    }
  }
  if (!Rename(dir, part, name)) {
    errnum = errno;
    return Ending::LeftPart;
  }
  return Ending::Named;
}

std::vector<std::string> Names(int dir, bool (*wanted)(const std::string&)) {
  std::vector<std::string> names;
  const int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* d = copy >= 0 ? fdopendir(copy) : nullptr;
  if (!d) {
    if (copy >= 0) close(copy);
    return names;
  }
  while (const dirent* e = readdir(d)) {
    if (wanted(e->d_name)) names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsDayName(const std::string& n) {
  // 2026-12-17
  if (n.size() != 10 || n[4] != '-' || n[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (n[i] < '0' || n[i] > '9') return false;
  return true;
}

bool IsChunkPart(const std::string& n) {
  return n.starts_with("audio-") && n.ends_with(kPart);
}
}  // namespace

AudioChunks::~AudioChunks() {
  std::string ignored;
  Close(ignored);
}

std::string AudioChunks::Extension() {
  return (Format() & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? ".flac" : ".wav";
}

std::vector<std::string> AudioChunks::TakeClosed() {
  std::vector<std::string> closed;
  closed.swap(closed_);
  return closed;
}

bool AudioChunks::Write(int folder, const std::string& folderPath, UtcTime start,
                        const int16_t* samples, size_t count, std::string& error) {
  refusedLink_.clear();
  const int64_t hour = UtcSeconds(start) / 3600;
  if (file_ && (hour != hour_ || std::chrono::abs(start - next_) > kGap)) {
    if (!Close(error)) return false;
  }
  if (!file_) {
    name_ = "audio-" + UtcHhmmss(start) + "Z" + Extension();
    path_ = folderPath + "/" + name_;
    const std::string part = name_ + kPart;
    // Made new, never opened through a link or over a file another run is writing.
    fd_ = openat(folder, part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      const int why = errno;
      if (why == EEXIST && IsLink(folder, part)) refusedLink_ = path_ + kPart;
      error = "cannot write " + path_ + kPart + ": " + std::strerror(why);
      path_.clear();
      return false;
    }
    // A run starting meanwhile finishes chunks left by others, never one that is held.
    flock(fd_, LOCK_EX | LOCK_NB);
    dir_ = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = Format();
    errno = 0;
    file_ = dir_ >= 0 ? sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE) : nullptr;
    if (!file_) {
      const int why = errno;
      error = "cannot write " + path_ + kPart + ": " +
              (why ? std::strerror(why) : sf_strerror(nullptr));
      unlinkat(folder, part.c_str(), 0);
      close(fd_);
      if (dir_ >= 0) close(dir_);
      fd_ = dir_ = -1;
      path_.clear();
      return false;
    }
    // Before the first sample: FLAC keeps its comments in the header.
    sf_set_string(File(file_), SF_STR_SOFTWARE, "Quintor 2");
    sf_set_string(File(file_), SF_STR_DATE, (UtcStamp(start)).c_str());
    if (!comment_.empty()) sf_set_string(File(file_), SF_STR_COMMENT, comment_.c_str());
    hour_ = hour;
    written_ = 0;
  }
  errno = 0;
  const sf_count_t wrote = sf_write_short(File(file_), samples, static_cast<sf_count_t>(count));
  if (wrote != static_cast<sf_count_t>(count)) {
    const int why = errno;
    error = "cannot write " + path_ + kPart + ": " +
            (why ? std::strerror(why) : sf_strerror(File(file_)));
    const std::string name = name_;
    std::string more;
    End(true, more);
    if (!more.empty()) {
      error += "; " + more;
    } else if (!closed_.empty()) {
      error += "; the audio before it is kept in " + name;
    }
    return false;
  }
  written_ += wrote;
  next_ = start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(count) / kRate));
  return true;
}

bool AudioChunks::Close(std::string& error) {
  return End(false, error);
}

bool AudioChunks::End(bool stopped, std::string& error) {
  if (!file_) return true;
  const std::string part = name_ + kPart;
  errno = 0;
  const int closed = sf_close(File(file_));
  const int why = errno;
  file_ = nullptr;
  // libsndfile's close says nothing when the encoder could not write its last frame and the
  // length: the header tells.
  int64_t length = 0;
  const bool whole = closed == 0 && (!name_.ends_with(".flac") ||
                                     (FlacHeaderLength(fd_, length) && length == written_));
  bool ok = true;
  if (!stopped && whole) {
    if (!Rename(dir_, part, name_)) {
      error = "cannot write " + path_ + ": " + std::strerror(errno) + "; the audio stays in " +
              name_ + kPart;
      ok = false;
    } else {
      closed_.push_back(path_);
    }
  } else {
    // Stopped by a failed write, or the close could not finish the file (no room for its last
    // frame): what is whole in it is kept.
    if (!stopped) {
      error = "cannot write " + path_ + ": " +
              (why      ? std::strerror(why)
               : closed ? sf_error_number(closed)
                        : "its end was not written");
      ok = false;
    }
    int errnum = 0;
    switch (Finish(dir_, fd_, part, errnum)) {
      case Ending::Named:
        closed_.push_back(path_);
        if (!stopped) error += "; the audio before it is kept";
        break;
      case Ending::Removed:
        break;
      case Ending::LeftPart:
        // As it is, for the next start to try again.
        error += (error.empty() ? "" : "; ") + std::string("the audio written stays in ") + name_ +
                 kPart + " (" + std::strerror(errnum) + ")";
        ok = false;
        break;
    }
  }
  close(fd_);
  close(dir_);
  fd_ = dir_ = -1;
  path_.clear();
  name_.clear();
  return ok;
}

LeftChunks FinishLeftChunks(const std::string& root) {
  LeftChunks left;
  const int top = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return left;
  for (const std::string& day : Names(top, IsDayName)) {
    // A day folder that is a link belongs to someone else: not looked into.
    const int dir = openat(top, day.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    for (const std::string& part : Names(dir, IsChunkPart)) {
      const int fd = openat(dir, part.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      // Held: a running listener or window is writing it.
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        continue;
      }
      int errnum = 0;
      switch (Finish(dir, fd, part, errnum)) {
        case Ending::Named:
          left.finished.push_back(day + "/" + part.substr(0, part.size() - std::strlen(kPart)));
          break;
        case Ending::Removed:
          break;
        case Ending::LeftPart:
          left.kept.push_back(day + "/" + part);
          break;
      }
      close(fd);
    }
    close(dir);
  }
  close(top);
  return left;
}
