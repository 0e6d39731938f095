// SPDX-License-Identifier: GPL-3.0-or-later
// One reception as it goes: each block the classic receiver analyses also feeds the deep receiver,
// and what both produce is stamped with UTC and handed to the sinks that keep it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/deep/receiver.h"
#include "core/pixels.h"
#include "station/reception/utc_clock.h"

// A deep receiver column or character with the UTC time its first pixel was received.
struct StampedColumn {
  deep::SoftColumn column;
  UtcTime utc;
};
struct StampedChar {
  deep::ReadChar c;
  UtcTime utc;
};
// A line of read text: '_' for doubtful characters; the readouts as the line was finished.
struct StampedLine {
  std::string text;
  UtcTime start, end;
  deep::Readouts readouts;
};

// The text after the last line handed out: the line in progress as decided, then what the
// receiver reads ahead of its look-ahead, which may still change. Replaced whole each time.
struct PendingText {
  std::string text;    // '_' for doubtful characters; empty when nothing is open
  size_t decided = 0;  // its first `decided` characters are final, the rest provisional
  UtcTime start{};     // its first character's time
  bool operator==(const PendingText&) const = default;
};

// Receives the reception's products; each has an empty default so a sink takes what it wants.
class ReceptionSink {
 public:
  virtual ~ReceptionSink() = default;
  // A block of audio at 8000 Hz as analysed, starting at `start`.
  virtual void OnAudio(UtcTime /*start*/, const int16_t* /*samples*/, size_t /*count*/) {}
  // A classic Hell line (the window's Image2 after it moved up, 512 x 24) received from start to
  // end; complete false for the line in progress at the end of the reception.
  virtual void OnClassicLine(UtcTime /*start*/, UtcTime /*end*/, const PixelSurface& /*line*/,
                             bool /*complete*/) {}
  // Deep receiver pixels, columns and characters as decided, in order.
  virtual void OnPixels(const std::vector<deep::SoftPixel>& /*pixels*/) {}
  virtual void OnColumns(const std::vector<StampedColumn>& /*columns*/,
                         const std::vector<StampedChar>& /*chars*/) {}
  virtual void OnLine(const StampedLine& /*line*/) {}
  // The pending text has changed (after OnLine when a line took its characters).
  virtual void OnPending(const PendingText& /*pending*/) {}
  // After every block, once the above have been handed out.
  virtual void OnBlockDone(UtcTime /*now*/) {}
  // The reception has ended: everything held is written out.
  virtual void OnFinish(UtcTime /*now*/) {}
};

class ReceptionSession {
 public:
  // clock: stamps each block as it arrives; config: the deep receiver's settings.
  explicit ReceptionSession(UtcClock clock,
                            const deep::ReceiverConfig& config = deep::ReceiverConfig::Live());

  // Sinks are called in the order added; they must outlive the reception or be removed.
  void AddSink(ReceptionSink* sink);
  void RemoveSink(ReceptionSink* sink);

  // A block as the classic analysis took it: count samples at 8000 Hz (2048 from the capture).
  void Block(const int16_t* samples, size_t count);
  // The classic display has completed a line; line is its copy (Image2).
  void ClassicLineDone(const PixelSurface& line);
  // Ends the reception: the deep receiver decides what it holds, the line in progress (current,
  // may be nullptr) is handed out as incomplete, the sinks finish. Blocks after it are ignored.
  void Finish(const PixelSurface* current);
  bool Finished() const { return finished_; }

  // UTC of a time on the deep receiver's input (seconds from its start).
  UtcTime UtcOfInput(double seconds) const;
  // The deep receiver's measurements as of the newest pixel decided.
  const deep::Readouts& Readouts() const { return receiver_.Current(); }
  // RMS level of the last block, dB relative to full scale (-120 for silence).
  double LevelDbfs() const { return levelDbfs_; }
  // Blocks analysed so far, and when the last one arrived (the epoch before any).
  int64_t Blocks() const { return blocks_; }
  UtcTime LastBlockAt() const { return lastBlockAt_; }
  // When the classic line being filled began (the epoch before any block).
  UtcTime LineStart() const { return lineStart_; }
  UtcTime Now() const { return clock_(); }
  const PendingText& Pending() const { return pending_; }
  // Blocks between provisional readings (16, 4.1 s: a character shows about that soon after
  // it is sent); 0: none, only final text.
  void SetProvisionalBlocks(int blocks) { provisionalBlocks_ = std::max(blocks, 0); }

 private:
  struct Anchor {
    int64_t sample;  // input sample number
    UtcTime utc;     // when it was received
  };
  UtcTime UtcOfSample(int64_t sample) const;
  void HandOut();
  // The pending text from the line in progress and the last provisional reading.
  void UpdatePending();

  UtcClock clock_;
  deep::ReceiverConfig config_;
  deep::Receiver receiver_;
  // Lines are put together here from the characters: the receiver's own end a line only when
  // the next transmission begins, while a listener wants it once the air has been quiet a while.
  deep::LineAssembler lines_;
  bool lineOpen_ = false;   // characters with signal since the last line ended
  double lastPresent_ = 0;  // input time of the last of them, seconds
  std::vector<ReceptionSink*> sinks_;
  std::deque<Anchor> anchors_;  // where the input's timeline was (re)fixed to the clock
  int64_t samples_ = 0;
  int64_t blocks_ = 0;
  UtcTime lastBlockAt_{};
  UtcTime lineStart_{};
  bool lineStarted_ = false;
  double levelDbfs_ = -120;
  bool finished_ = false;
  int provisionalBlocks_ = 16;
  std::vector<deep::ReadChar> provisional_;  // the last provisional reading
  double decidedUntil_ = -1;                 // input time of the last final character's start
  PendingText pending_;
};
