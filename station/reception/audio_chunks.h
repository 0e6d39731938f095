// SPDX-License-Identifier: GPL-3.0-or-later
// The reception's audio in chunks `read` can decode again: FLAC (WAV without it), 8000 Hz mono,
// a file per UTC hour and after each gap, written as NAME.part and renamed when closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "station/reception/utc_clock.h"

// A file under its final name is always readable: libsndfile writes the header right at close,
// and a chunk stopped short (a full disk) is mended first, keeping every whole frame written.
class AudioChunks {
 public:
  AudioChunks() = default;
  ~AudioChunks();
  AudioChunks(const AudioChunks&) = delete;
  AudioChunks& operator=(const AudioChunks&) = delete;

  // count samples at 8000 Hz received from start on, into the chunk of start's hour in the day
  // folder `folder` (an open directory, not ours; folderPath names it in messages). Opens,
  // closes and renames chunks as the hours and gaps go. False with the reason in error if
  // anything failed; then the chunk written so far is closed and kept under its final name
  // (removed only when it holds no sound), and the next block starts a new one.
  bool Write(int folder, const std::string& folderPath, UtcTime start, const int16_t* samples,
             size_t count, std::string& error);
  // The comment a new chunk carries in its metadata (the dial it was received on).
  void SetComment(const std::string& comment) { comment_ = comment; }
  // Closes the chunk being written and gives it its final name. True when there was none.
  bool Close(std::string& error);
  // When the last failure was a symbolic link where a chunk was to be made (not followed), its
  // path; else empty.
  const std::string& RefusedLink() const { return refusedLink_; }
  // The chunks closed and kept since the last call, by their final names.
  std::vector<std::string> TakeClosed();
  bool Open() const { return file_ != nullptr; }
  // The final name of the chunk being written (empty when none).
  const std::string& Path() const { return path_; }
  // File name ending: ".flac", or ".wav" where FLAC cannot be written.
  static std::string Extension();

 private:
  std::string comment_;
  // Ends the chunk: a clean close, or (stopped) whatever is whole kept. False with the reason.
  bool End(bool stopped, std::string& error);

  void* file_ = nullptr;  // SNDFILE*
  int fd_ = -1;           // the .part, locked while written so a starting run leaves it alone
  int dir_ = -1;          // its day folder
  std::string path_;      // final name; the file is written under path_ + ".part"
  std::string name_;      // the final name within the day folder
  UtcTime next_{};        // where the next block continues the chunk
  int64_t hour_ = 0;      // the chunk's UTC hour, hours since 1970
  int64_t written_ = 0;   // samples written into the chunk
  std::string refusedLink_;
  std::vector<std::string> closed_;
};

// The chunks an earlier run left named .part (it was killed, or the machine stopped).
struct LeftChunks {
  std::vector<std::string> finished;  // mended and renamed, "2026-12-17/audio-061003Z.flac"
  std::vector<std::string> kept;      // left as they were: no sound in them could be read
};
// Looks through root's day folders (symbolic links not followed) for audio chunks still named
// .part that no running program holds, mends each as a full disk's stop is and gives it its
// final name; one that holds no sound at all is removed. Nothing found: both lists empty.
LeftChunks FinishLeftChunks(const std::string& root);
