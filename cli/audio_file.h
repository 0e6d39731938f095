// Sound files for the offline commands: any file libsndfile reads, delivered as 8000 Hz mono
// 16-bit samples a piece at a time (so memory stays flat), and 8000 Hz mono WAV writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioFileReader {
 public:
  AudioFileReader();
  ~AudioFileReader();
  // False with a one-line reason if the file cannot be read as audio.
  bool Open(const std::string& path, std::string& error);
  // Up to `count` samples at 8000 Hz, channels mixed; 0 at the end. -1 on a read error.
  long Read(int16_t* out, size_t count);
  // Share of the input consumed so far, 0..1, for a progress bar.
  double Progress() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes 8000 Hz mono 16-bit PCM WAV to a temporary file beside `path`, then renames it into
// place, so a failed write never leaves a partial file under the asked-for name.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, std::string& error);
