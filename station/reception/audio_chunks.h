// SPDX-License-Identifier: GPL-3.0-or-later
// The reception's audio in chunks `read` can decode again: FLAC (WAV without it), 8000 Hz mono,
// a file per UTC hour and after each gap, written as NAME.part and renamed when closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "station/reception/utc_clock.h"

// A file under its final name is always complete: libsndfile writes the header right at close.
class AudioChunks {
 public:
  AudioChunks() = default;
  ~AudioChunks();
  AudioChunks(const AudioChunks&) = delete;
  AudioChunks& operator=(const AudioChunks&) = delete;

  // count samples at 8000 Hz received from start on, into the chunk of start's hour in folder
  // (which must exist). Opens, closes and renames chunks as the hours and gaps go. False with
  // the reason in error if anything failed; the failed chunk is removed and the next block
  // starts a new one.
  bool Write(const std::string& folder, UtcTime start, const int16_t* samples, size_t count,
             std::string& error);
  // Closes the chunk being written and gives it its final name. True when there was none.
  bool Close(std::string& error);
  bool Open() const { return file_ != nullptr; }
  // The final name of the chunk being written (empty when none).
  const std::string& Path() const { return path_; }
  // File name ending: ".flac", or ".wav" where FLAC cannot be written.
  static std::string Extension();

 private:
  void Drop();

  void* file_ = nullptr;  // SNDFILE*
  std::string path_;      // final name; the file is written under path_ + ".part"
  UtcTime next_{};        // where the next block continues the chunk
  int64_t hour_ = 0;      // the chunk's UTC hour, hours since 1970
};
