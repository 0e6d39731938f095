// SPDX-License-Identifier: GPL-3.0-or-later
// FLAC read through libFLAC's stream decoder from a file, FIFO or pipe, a frame at a time: the
// decoder finds the next frame after damage on its own, and an unfinished file's length is never
// needed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FlacStream {
 public:
  FlacStream();
  ~FlacStream();
  FlacStream(const FlacStream&) = delete;
  FlacStream& operator=(const FlacStream&) = delete;

  // Reads the stream's metadata from fd (which stays the caller's), from where it stands. size:
  // the file's bytes, for Progress; 0 for a stream. False with libFLAC's reason if it is not FLAC
  // or its metadata cannot be read.
  bool Open(int fd, uint64_t size, std::string& reason);
  int Rate() const { return rate_; }
  int Channels() const { return channels_; }
  // Frames the header names; 0 when it names none (a file still being written, or written to a
  // pipe).
  uint64_t HeaderFrames() const { return headerFrames_; }

  // Up to `frames` frames into out (interleaved, -1..1); 0 at the end; -1 when the input cannot be
  // read at all, with the reason.
  long Read(float* out, size_t frames, std::string& reason);
  // Share of the file's bytes consumed, 0..1; 0 for a stream.
  double Progress() const;

  // The damage met so far: places where frames were lost, counted once however many errors each
  // took; where the first and last began (in frames from the start); and whether nothing came
  // after the last (the file cut there, or the frames header naming more than came).
  int DamagedPlaces() const { return places_; }
  uint64_t FirstDamage() const { return firstDamage_; }
  uint64_t LastDamage() const { return lastDamage_; }
  bool EndsInDamage() const { return endsInDamage_; }

 private:
  struct Callbacks;
  void NoteDamage();
  void AtEnd();
  // Drops the bytes the decoder has made frames of: tail_ then starts where the last frame ended.
  void KeepTailFromDecoded();

  void* decoder_ = nullptr;  // FLAC__StreamDecoder*
  int fd_ = -1;
  uint64_t size_ = 0, consumed_ = 0;  // bytes
  int rate_ = 0, channels_ = 0, bits_ = 0;
  uint64_t headerFrames_ = 0;
  bool metadata_ = false, ended_ = false;
  std::string readError_;  // a read(2) failure, which no resynchronising helps
  std::string tail_;       // the bytes read from tailStart_ on: what follows the last frame
  uint64_t tailStart_ = 0;
  bool tailAtFrameEnd_ = false;  // tail_ starts right after the last frame (or the metadata)
  std::vector<float> frame_;     // the decoded frames not yet handed out, interleaved
  size_t frameStart_ = 0;        // frames of them already handed out
  uint64_t decoded_ = 0;         // frames decoded so far, silence for lost ones included
  uint64_t framesSinceDamage_ = 0;
  int places_ = 0;
  uint64_t firstDamage_ = 0, lastDamage_ = 0, previousDamage_ = 0;
  bool endsInDamage_ = false;
};
