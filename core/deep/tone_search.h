// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and tracking the mark and space tones: power spectra of 2048-sample blocks averaged over
// several time constants, searched jointly for the two tones 500 Hz apart, and the noise floor
// beside them.
#pragma once

#include <array>
#include <vector>

#include "core/deep/fft.h"

namespace deep {

// What the spectrum says about the tones now.
struct ToneEstimate {
  bool present = false;    // both tones stand out of the noise (with hysteresis)
  double markHz = 1000.0;  // estimated mark frequency, Hz (nominal until first found)
  double spaceHz = 500.0;  // estimated space frequency, Hz
  double z = 0.0;          // joint detection statistic, standard deviations of the noise (>= 0)
  int averageBlocks = 0;   // time constant of the average it came from, blocks of 2048 samples
};

class ToneSearch {
 public:
  // searchHz: how far from 1000/500 Hz the tones are looked for (10..80).
  explicit ToneSearch(double searchHz = 60.0);

  // One block of 2048 consecutive samples (any scale).
  void AddBlock(const float* samples);

  const ToneEstimate& Estimate() const { return estimate_; }
  // A steady carrier at hz has been taken out of the input: its power is dropped from the
  // averages (the bins around it set to the noise beside them), so it is not taken for a tone.
  void Forget(double hz);
  // Noise a 2048-sample complex sum sum(x e^(-i w n)) collects at the mark / space tone: the
  // expected |sum|^2 of the noise alone, from the last few seconds (0 before the first block).
  double MarkNoisePerPixel() const { return markNoise_; }
  double SpaceNoisePerPixel() const { return spaceNoise_; }
  long Blocks() const { return blocks_; }
  // Times the averages started afresh as a clear signal had gone: estimates of one run of them
  // describe nothing before it.
  long Restarts() const { return restarts_; }

  static constexpr int kFftLength = 4096;  // 2048 samples zero-padded: 1.953 Hz bins
  static constexpr double kBinHz = 8000.0 / kFftLength;
  static constexpr std::array<int, 4> kTimeConstants = {16, 64, 256, 1024};  // blocks

 private:
  struct Average {
    int tau;
    long count = 0;                        // blocks it has taken since it (re)started
    std::vector<float> power;              // kept bins, lowBin_.. onwards
    double markNoise = 0, spaceNoise = 0;  // median bin power beside each tone
    double z = 0, markHz = 1000, spaceHz = 500;
  };
  void Analyse(Average& a);
  double Median(const std::vector<float>& power, const std::vector<int>& bins);
  double Peak(const std::vector<float>& power, int bin) const;  // interpolated bin of a maximum

  double searchHz_;
  int searchBins_;
  RealPowerSpectrum spectrum_;
  std::vector<float> window_, padded_, power_;
  std::vector<Average> averages_;
  std::vector<int> markNoiseBins_, spaceNoiseBins_;  // kept-bin indices of the noise regions
  std::vector<float> scratch_;
  int lowBin_, highBin_;
  long blocks_ = 0;
  double windowEnergy_ = 0;  // sum of squared window values
  double markNoise_ = 0, spaceNoise_ = 0;
  double loudest_ = 0;  // the shortest average's strongest bin of late, for the noise's floor
  ToneEstimate estimate_;
  bool clearSeen_ = false;  // the shortest average has shown the tones clearly
  int lostBlocks_ = 0;      // blocks since it last showed them
  long restarts_ = 0;
};

}  // namespace deep
