// SPDX-License-Identifier: GPL-3.0-or-later
// libsndfile keeps the FLAC stream's header right when the file is closed with sf_close; until
// then the file carries the .part suffix. Every exit path of a listener closes through Close().
#include "station/reception/audio_chunks.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kRate = 8000;
constexpr auto kGap = std::chrono::seconds(2);  // input this far off the chunk's timeline: a gap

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
}  // namespace

AudioChunks::~AudioChunks() {
  std::string ignored;
  Close(ignored);
}

std::string AudioChunks::Extension() {
  return (Format() & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? ".flac" : ".wav";
}

void AudioChunks::Drop() {
  if (file_) sf_close(File(file_));
  file_ = nullptr;
  if (!path_.empty()) std::remove((path_ + ".part").c_str());
  path_.clear();
}

bool AudioChunks::Write(const std::string& folder, UtcTime start, const int16_t* samples,
                        size_t count, std::string& error) {
  const int64_t hour = UtcSeconds(start) / 3600;
  if (file_ && (hour != hour_ || std::chrono::abs(start - next_) > kGap)) {
    if (!Close(error)) return false;
  }
  if (!file_) {
    path_ = folder + "/audio-" + UtcHhmmss(start) + "Z" + Extension();
    const std::string part = path_ + ".part";
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = Format();
    errno = 0;
    file_ = sf_open(part.c_str(), SFM_WRITE, &info);
    if (!file_) {
      const int why = errno;
      error = "cannot write " + part + ": " + (why ? std::strerror(why) : sf_strerror(nullptr));
      path_.clear();
      return false;
    }
    hour_ = hour;
  }
  errno = 0;
  const sf_count_t wrote = sf_write_short(File(file_), samples, static_cast<sf_count_t>(count));
  if (wrote != static_cast<sf_count_t>(count)) {
    const int why = errno;
    error =
        "cannot write " + path_ + ".part: " + (why ? std::strerror(why) : sf_strerror(File(file_)));
    Drop();
    return false;
  }
  next_ = start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(count) / kRate));
  return true;
}

bool AudioChunks::Close(std::string& error) {
  if (!file_) return true;
  const std::string part = path_ + ".part";
  errno = 0;
  const int closed = sf_close(File(file_));
  file_ = nullptr;
  if (closed != 0 || std::rename(part.c_str(), path_.c_str()) != 0) {
    const int why = errno;
    error = "cannot write " + path_ + ": " + (why ? std::strerror(why) : sf_error_number(closed));
    std::remove(part.c_str());
    path_.clear();
    return false;
  }
  path_.clear();
  return true;
}
