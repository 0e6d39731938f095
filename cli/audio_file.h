// SPDX-License-Identifier: GPL-3.0-or-later
// Sound files for the offline commands, read (any format, file, FIFO or "-") and written (WAV) a
// piece at a time, so memory stays flat whatever the length or the length a header claims.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The rates a recording may have: below 8000 Hz the receiver's tones are lost, above 192 kHz no
// sound card records.
inline constexpr int kLowestRate = 8000;
inline constexpr int kHighestRate = 192000;

// The one reader of recordings, for decode, read and the tests: FLAC through libFLAC, which reads
// on past damage, everything else through libsndfile; channels mixed and the rate converted to
// 8000 Hz by the one RateConverter. A length the header does not name, or names beyond what the
// file could hold, is not relied on: the input is read as a stream to its end. Damage ends the
// reading there (or, for FLAC, skips to the next good frame) and is told by DamageWarning.
class AudioFileReader {
 public:
  AudioFileReader();
  ~AudioFileReader();
  // path, a FIFO (read as a stream), or "-" for standard input. False with a one-line reason
  // naming the path if it cannot be read as audio: "cannot read x: is a directory", "... sample
  // rate 1 Hz not supported (8000–192000)".
  bool Open(const std::string& path, std::string& error);
  // Up to `count` samples at 8000 Hz, channels mixed; 0 at the end. -1 when nothing could be read
  // at all, with the reason in Error(); a failure after some audio ends the input instead.
  long Read(int16_t* out, size_t count);
  const std::string& Error() const;
  // True when the length is known ahead and believable (a finished file, not a stream).
  bool KnownLength() const;
  // Samples at 8000 Hz the input will give, about; 0 when the length is not known.
  uint64_t ExpectedSamples() const;
  // Share of the input consumed so far, 0..1, for a progress bar.
  double Progress() const;
  // Samples that were NaN or infinite, read as silence (counted in every channel).
  uint64_t NonFiniteSamples() const;
  // After the reading, the one line that says where the input was damaged and what was read:
  // "x.flac is damaged at 131.2 s; read what came before". Empty when it was whole.
  std::string DamageWarning() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "x holds less than one block (0.256 s) of audio": what decode and read say of an input too short
// to give one Hell pixel.
std::string LessThanABlock(const std::string& path);

// The most frames a WAV file's 32-bit size fields can describe (with the 44-byte header).
inline constexpr uint64_t kMaxWavFrames = (UINT32_MAX - 44) / 2;
// SF_FORMAT_WAV up to kMaxWavFrames, SF_FORMAT_RF64 (the 64-bit WAV) beyond.
int WavContainerFor(uint64_t frames);

// 8000 Hz mono 16-bit WAV written a piece at a time. A file goes through libsndfile (RF64 past
// 4 GiB); a stream (standard output), which cannot seek back to finish a header, gets the plain
// WAV header for the length given at Open, the same bytes libsndfile writes, and then the
// samples.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // fd stays the caller's. False with the reason if it cannot be written or a stream cannot
  // describe that many frames.
  bool Open(int fd, bool stream, uint64_t frames, std::string& reason);
  bool Write(const int16_t* samples, size_t count, std::string& reason);
  // After the last samples: the header finished. False with the reason if anything failed or
  // fewer frames came than Open was told.
  bool Close(std::string& reason);

 private:
  bool WriteAll(const void* data, size_t bytes, std::string& reason);

  SNDFILE* file_ = nullptr;
  int fd_ = -1;
  bool stream_ = false;
  uint64_t expected_ = 0, written_ = 0;
};

// A whole recording as an 8000 Hz mono 16-bit WAV file, put in place only when all of it was
// written. False with "cannot write PATH: reason".
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, std::string& error);
