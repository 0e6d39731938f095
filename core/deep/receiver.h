// SPDX-License-Identifier: GPL-3.0-or-later
// The deep receiver: 8000 Hz samples in, soft pixels, columns, characters and readouts out, as
// the signal goes. Estimates look ahead of the pixels they decide by a set delay, so the start
// of a weak signal is read with timing and frequency learnt from what follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/deep/blanker.h"
#include "core/deep/carriers.h"
#include "core/deep/column_framer.h"
#include "core/deep/constants.h"
#include "core/deep/fading.h"
#include "core/deep/lines.h"
#include "core/deep/pixel_clock.h"
#include "core/deep/reader.h"
#include "core/deep/slot_mixer.h"
#include "core/deep/soft.h"
#include "core/deep/tone_search.h"

namespace deep {

struct ReceiverConfig {
  double lookaheadSeconds = 20;   // pixels are decided this long after their samples (2..600)
  double clockSpanSeconds = 300;  // the clock fit uses chunks this far either side (20..900)
  double maxClockPpm = 600;       // clock errors searched, +- ppm (0..2000)
  double searchHz = 60;           // tones searched within +- this of 1000 / 500 Hz (10..80)
  int contextPixels = 48;         // pixels either side judging level and presence (8..200)
  int framerLookahead = 24;       // columns held back by the column framing (0..200)
  double framerMemory = 60;       // columns over which its past evidence fades (1..10000)
  int readerLag = 20;             // columns of context before a character is decided (6..200)
  int wrap = 72;                  // longest line of text, characters (20..1000)
  double lineGapSeconds = 20;     // the signal gone this long ends a line, seconds (> 0)
  bool blankImpulses = true;      // clicks far over the noise set to zero before anything
  bool cancelCarriers = true;     // steady carriers near the tones subtracted from the input
  // Characters less sure than this show as '_' (0..1).
  double confidence = kShownConfidence;
  // Live use: results about a minute and a half after the signal.
  static ReceiverConfig Live() { return {}; }
  // Whole recordings: longer look-ahead for the start of weak signals, latency does not matter.
  static ReceiverConfig File();
};

// What the receiver measures, as of the newest pixel decided.
struct Readouts {
  double time = 0;               // seconds of input the pixel decided last starts at
  bool present = false;          // a signal is being read
  double snrDb = -99;            // signal over noise in 2500 Hz, dB (while present)
  double markOffsetHz = 0;       // mark tone minus 1000 Hz
  double spaceOffsetHz = 0;      // space tone minus 500 Hz
  bool clockValid = false;       // the pixel timing was found from the signal
  double clockPpm = 0;           // transmitter's sample clock against ours, ppm (+ = fast)
  double clockDeviationPpm = 0;  // its standard error, ppm
  double fadingHz = 0;           // Doppler spread of the fading, Hz; 0 steady
  double fadingDepth = 0;        // variance of the signal power over its mean squared (1 Rayleigh)
  double toneZ = 0;              // tone detection strength, deviations of the noise
  double timingStrength = 0;     // pixel-timing fit strength, deviations of the noise
};

class Receiver {
 public:
  explicit Receiver(const ReceiverConfig& config = ReceiverConfig::Live());

  // Samples at 8000 Hz, any number at a time.
  void Push(const float* samples, size_t count);
  void Push(const int16_t* samples, size_t count);
  // The input has ended: decides everything still held back.
  void Finish();

  // Results since the last call of each, in order; they pile up until taken.
  std::vector<SoftPixel> TakePixels();
  std::vector<SoftColumn> TakeColumns();
  std::vector<ReadChar> TakeChars();
  std::vector<TextLine> TakeLines();
  // The characters after those decided so far (taken or not), read now from everything still
  // held back as if the input ended here, with the tones and clock as now estimated: quick and
  // less sure than the final reading, which replaces them as it comes. About a millisecond;
  // the state is copied, so call it every few seconds of input, not every block.
  std::vector<ReadChar> Provisional() const;
  const Readouts& Current() const { return readouts_; }
  int64_t SamplesIn() const { return samples_; }

  static constexpr int kHistorySlots = 1 << 16;  // 17.5 min of slot sums kept
  static constexpr int kHistoryBlocks = kHistorySlots / 16;

 private:
  struct BlockInfo {
    double mixMark = 0, mixSpace = 0;      // frequencies the block's slots were mixed at
    ToneEstimate estimate;                 // the spectrum's view after this block
    double markNoise = 1, spaceNoise = 1;  // noise per pixel window
    int64_t nextPresent = -1;              // first block from here on with the tones found
    long restarts = 0;                     // the tone search's restarts up to this block
  };
  struct RawPixel {
    int64_t index;
    double start, end;  // absolute samples
    double em, es;      // tone energies over noise
    double markHz, spaceHz;
    bool acquired;         // the tones were found at or after its time
    double presence;       // p(pixel | signal) / p(pixel | noise), NaN until worked out
    double presenceLevel;  // the signal level presence was worked out for
  };

  void EndOfBlock();
  void ForgetCarriers();
  void EndOfChunk(int64_t chunk);
  void AnalyseChunkAt(int64_t chunk, double markHz, double spaceHz, ChunkTiming& out);
  BlockInfo& Block(int64_t b) { return blocks_[b & (kHistoryBlocks - 1)]; }
  const BlockInfo& Block(int64_t b) const { return blocks_[b & (kHistoryBlocks - 1)]; }
  const SlotSums& Slot(int64_t k) const { return slots_[k & (kHistorySlots - 1)]; }
  // The estimate that best describes the tones at an absolute sample time.
  const BlockInfo& EstimateAt(double sample) const;
  // Leaves in fitChunks_ only the transmission the fit centred there belongs to.
  void KeepOneTransmission(double centre);
  void Refit(double centre);
  void Decide(bool flushing);
  bool DecidePixel(bool flushing);
  void Soften(bool flushing);
  void SoftenOne(size_t at);
  static double PresenceEvidence(const RawPixel& r, double level);
  bool IsMorse(size_t at) const;
  void Downstream(const SoftPixel& p, bool surelyGone);
  void Read(const SoftColumn& c);
  // Characters from `from` on are decided: their confidence set for the channel, then lined up.
  void Decided(size_t from);
  // The signal fades (Rayleigh-like, as measured so far).
  bool Fading() const;

  ReceiverConfig config_;
  ImpulseBlanker blanker_;
  CarrierCanceller carriers_;
  std::vector<double> forget_;  // carriers found or lost in the block being filled, Hz
  ToneSearch search_;
  SlotMixer mixer_;
  std::vector<float> block_;  // the block being filled
  int blockFill_ = 0;
  int64_t samples_ = 0;
  std::vector<SlotSums> slots_;
  int64_t slotCount_ = 0;
  std::vector<BlockInfo> blocks_;
  int64_t blockCount_ = 0;
  std::deque<ChunkTiming> chunks_;
  std::vector<ChunkTiming> fitChunks_;
  std::vector<std::complex<float>> chunkMark_, chunkSpace_;

  ClockFit fit_;
  int sinceFit_ = 1 << 30;
  double boundary_ = 0, period_ = 2048;
  int64_t pixelIndex_ = 0;
  std::deque<RawPixel> raw_;         // decided pixels, kept for the context either side
  size_t softNext_ = 0;              // position in raw_ of the next pixel to soften
  double absent_ = 1, present_ = 0;  // chances of no signal / signal given the pixels up to here

  ColumnFramer framer_;
  HellReader reader_;
  LineAssembler lines_;
  std::vector<TextLine> textLines_;
  FadingMeter fading_;
  int absentRun_ = 0;      // soft pixels without signal in a row
  int quietPixels_ = 0;    // the same, as they go downstream
  int heardSinceEnd_ = 0;  // pixels with signal since the framer and reader were last flushed
  double snrLevel_ = 0;
  long snrCount_ = 0;
  std::vector<SoftPixel> pixels_;
  std::vector<SoftColumn> columns_;
  std::vector<ReadChar> chars_;
  Readouts readouts_;
};

}  // namespace deep
