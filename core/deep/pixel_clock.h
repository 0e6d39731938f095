// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel timing from the signal: a pixel boundary is where the tone energy changes, so whole-pixel
// windows collect the most energy when they start on a boundary. Chunks of 16 pixels summarise
// that as one phasor; a fit over many chunks gives the boundary phase and the transmitter's clock.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace deep {

inline constexpr int kChunkPixels = 16;                      // pixels summarised per chunk
inline constexpr int kChunkSlots = kChunkPixels * 16;        // 256 slots of 128 samples
inline constexpr int64_t kChunkSamples = kChunkSlots * 128;  // 32768 samples, 4.1 s

// One chunk's timing evidence.
struct ChunkTiming {
  int64_t index = -1;              // chunk number: slots index*256 .. index*256+255 end its windows
  double centre = 0;               // absolute sample at the chunk's middle
  std::complex<double> phasor;     // sum of W e^(-2 pi i start / 2048) over its 256 windows
  double level = 0;                // mean W - 2: a pixel's signal energy over the noise (~ Es/N0)
  double markHz = 0, spaceHz = 0;  // frequencies the slots were retuned to
};

// W of a window = its mark energy / mark noise + its space energy / space noise, for the 256
// whole-pixel (16-slot) windows ending in the chunk. mark/space: slot sums of slots
// index*256-15 .. index*256+255 (271 values), already retuned to the chunk's frequencies;
// markNoise/spaceNoise: the noise of one window (> 0).
ChunkTiming AnalyseChunk(int64_t index, const std::complex<float>* mark,
                         const std::complex<float>* space, double markNoise, double spaceNoise);

// The boundary phase and clock rate near one moment.
struct ClockFit {
  bool valid = false;  // some chunk had signal to fit
  double centre = 0;   // absolute sample the fit is centred on
  // Pixel boundaries fall at absolute samples t with t mod 2048 = phase + rate * (t - centre).
  double phase = 0;     // samples, 0..2048
  double rate = 0;      // period / 2048 - 1: positive when the transmitter's clock runs slow
  double strength = 0;  // |fit| over its noise deviation: above about 4 the phase is trustworthy
  double rateDeviation = 1;  // standard error of rate from the noise (same units)
};

// Fits chunks within halfWidth samples of centre (tapered), the rate searched over
// +-maxRate (e.g. 600e-6).
ClockFit FitClock(const std::vector<ChunkTiming>& chunks, double centre, double halfWidth,
                  double maxRate);

}  // namespace deep
