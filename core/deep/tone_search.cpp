// SPDX-License-Identifier: GPL-3.0-or-later
// The joint search sums the normalised excess of the two tone bins 500 Hz apart, so the weaker
// mark tone (black is rarer than white) is found with the space tone's help; the noise floor is a
// median over bins well away from both tones, which a few carriers cannot move much.
#include "core/deep/tone_search.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/deep/constants.h"

namespace deep {
namespace {
constexpr double kDetect = 6.5;     // z to declare the tones present
constexpr double kRelease = 4.0;    // z below which they are lost again
constexpr double kEachTone = 2.0;   // each tone's own excess must reach this many deviations
constexpr double kCarry = 3.0;      // one tone's excess counts up to this many times the other's
constexpr double kClear = 12.0;     // z at which an average's peak is sharp enough to use
constexpr long kMinimumBlocks = 8;  // an average of fewer blocks has too long a tail to trust
constexpr double kDynamicRange = 1e-5;  // 50 dB: a tone's splatter in a clean recording
constexpr double kLoudestFade = 0.99;   // per block: the loudest bin of late falls 10 dB a minute
constexpr int kLostBlocks = 24;         // blocks (6 s) without a clear signal that was there: gone
constexpr double kStandsOut = 8.0;      // a tone's bin over the noise's in one block: there
}  // namespace

ToneSearch::ToneSearch(double searchHz)
    : searchHz_(std::clamp(searchHz, 10.0, 80.0)),
      spectrum_(kFftLength),
      window_(kPixelSamples),
      padded_(kFftLength, 0.0f),
      power_(kFftLength / 2 + 1) {
  searchBins_ = static_cast<int>(std::ceil(searchHz_ / kBinHz));
  for (int i = 0; i < kPixelSamples; ++i) {
    window_[i] =
        static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kPixelSamples));
    windowEnergy_ += double(window_[i]) * window_[i];
  }
  lowBin_ = static_cast<int>(200.0 / kBinHz);
  highBin_ = static_cast<int>(1400.0 / kBinHz);
  for (int tau : kTimeConstants) {
    averages_.push_back({tau, 0, std::vector<float>(highBin_ - lowBin_ + 1, 0.0f)});
  }
  // Noise regions beside each tone, clear of the search range and the keyed tones' main lobes,
  // each on its own side of 750 Hz so the other tone never falls into it.
  const double guard = searchHz_ + 15.0;
  for (int b = lowBin_; b <= highBin_; ++b) {
    const double f = b * kBinHz;
    const double ds = std::abs(f - kSpaceHz), dm = std::abs(f - kMarkHz);
    if (f < 735.0 && ds >= guard && ds <= guard + 180.0) spaceNoiseBins_.push_back(b - lowBin_);
    if (f > 765.0 && dm >= guard && dm <= guard + 180.0) markNoiseBins_.push_back(b - lowBin_);
  }
}

double ToneSearch::Median(const std::vector<float>& power, const std::vector<int>& bins) {
  scratch_.clear();
  for (int i : bins) scratch_.push_back(power[i]);
  auto mid = scratch_.begin() + scratch_.size() / 2;
  std::nth_element(scratch_.begin(), mid, scratch_.end());
  return *mid;
}

double ToneSearch::Peak(const std::vector<float>& power, int bin) const {
  // Parabola through the logarithms of three bins: near exact for a Hann window's main lobe.
  const int i = bin - lowBin_;
  if (i <= 0 || i + 1 >= static_cast<int>(power.size())) return bin;
  const double a = std::log(std::max(power[i - 1], 1e-30f));
  const double b = std::log(std::max(power[i], 1e-30f));
  const double c = std::log(std::max(power[i + 1], 1e-30f));
  const double den = a - 2 * b + c;
  if (den >= 0) return bin;
  return bin + std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
}

void ToneSearch::Analyse(Average& a) {
  const long count = std::min<long>(a.count, 2L * a.tau - 1);  // samples the average holds
  // Median of an average of `count` exponential values, relative to its mean.
  const double k = std::max<long>(count, 1);
  const double medianRatio = std::pow(1.0 - 1.0 / (9.0 * k), 3.0);
  a.spaceNoise = Median(a.power, spaceNoiseBins_) / medianRatio;
  a.markNoise = Median(a.power, markNoiseBins_) / medianRatio;
  // A clean recording's silence holds next to no noise: beside a strong tone starting, its
  // splatter would stand out as a second tone and pair with it at a wrong offset. For the pairing,
  // nothing received over the air is cleaner than kDynamicRange below its strongest bin.
  const double strongest = *std::max_element(a.power.begin(), a.power.end());
  const double markFloor = std::max({a.markNoise, strongest * kDynamicRange, 1e-30});
  const double spaceFloor = std::max({a.spaceNoise, strongest * kDynamicRange, 1e-30});
  const double spread = 1.0 / std::sqrt(k);  // deviation of one bin's average over its mean
  const int m0 = static_cast<int>(std::lround(kMarkHz / kBinHz));
  const int s0 = static_cast<int>(std::lround(kSpaceHz / kBinHz));
  double best = -1e30;
  if (count < kMinimumBlocks) {
    a.z = 0;
    return;
  }
  int bestOffset = 0;
  for (int d = -searchBins_; d <= searchBins_; ++d) {
    const double em = a.power[m0 + d - lowBin_] / markFloor - 1.0;
    const double es = a.power[s0 + d - lowBin_] / spaceFloor - 1.0;
    if (em < kEachTone * spread || es < kEachTone * spread) continue;
    // Neither tone may carry the other: a lone carrier beside one noisy bin is not the pair.
    const double cm = std::min(em, kCarry * es + spread), cs = std::min(es, kCarry * em + spread);
    // The mean of the two normalised bins is an average of 2k exponential values when there is
    // only noise; its Wilson-Hilferty transform is near normal even for short averages.
    const double m = 1.0 + 0.5 * (cm + cs);
    const double v = 1.0 / (18.0 * k);
    const double z = (std::cbrt(m) - (1.0 - v)) / std::sqrt(v);
    if (z > best) {
      best = z;
      bestOffset = d;
    }
  }
  a.z = std::max(best, 0.0);
  if (best <= 0) return;
  // Each tone's own peak near the joint one, interpolated, then one offset for both weighted by
  // how far each stands out: the tones share the transmitter's and receiver's offsets.
  auto refine = [&](int centre, double noise, double& excess) {
    int bin = centre;
    for (int b = centre - 1; b <= centre + 1; ++b) {
      if (a.power[b - lowBin_] > a.power[bin - lowBin_]) bin = b;
    }
    excess = std::max(a.power[bin - lowBin_] / noise - 1.0, 0.0);
    return Peak(a.power, bin) * kBinHz;
  };
  double wm = 0, ws = 0;
  const double fm = refine(m0 + bestOffset, a.markNoise, wm);
  const double fs = refine(s0 + bestOffset, a.spaceNoise, ws);
  wm *= wm;
  ws *= ws;
  const double offset = (wm * (fm - kMarkHz) + ws * (fs - kSpaceHz)) / std::max(wm + ws, 1e-30);
  a.markHz = kMarkHz + offset;
  a.spaceHz = kSpaceHz + offset;
}

void ToneSearch::Forget(double hz) {
  // A Hann window's main lobe is two bins either side of the line; a bin more for its skirt.
  const int centre = static_cast<int>(std::lround(hz / kBinHz));
  for (Average& a : averages_) {
    const double noise = hz > 750.0 ? a.markNoise : a.spaceNoise;
    for (int b = centre - 3; b <= centre + 3; ++b) {
      if (b >= lowBin_ && b <= highBin_) a.power[b - lowBin_] = static_cast<float>(noise);
    }
  }
}

void ToneSearch::AddBlock(const float* samples) {
  for (int i = 0; i < kPixelSamples; ++i) padded_[i] = samples[i] * window_[i];
  spectrum_.Compute(padded_.data(), power_.data());
  ++blocks_;
  const float* p = power_.data() + lowBin_;
  const size_t n = averages_[0].power.size();
  for (Average& a : averages_) {
    // A plain mean until the average has seen its time constant, then exponential forgetting.
    ++a.count;
    const float alpha = 1.0f / static_cast<float>(std::min<long>(a.count, a.tau));
    for (size_t i = 0; i < n; ++i) a.power[i] += alpha * (p[i] - a.power[i]);
    Analyse(a);
  }
  // A clear signal gone for a while (a transmission ended): the longer averages would hold it
  // for minutes, and a weaker one after it would be looked for at its tones and level. They
  // start again; a weak signal never seen clearly does not restart them.
  // Gone: neither tone of the last estimate stands out of this block's own spectrum (a clear
  // signal always sends one of them), block after block.
  const Average& shortest = averages_[0];
  auto stands = [&](double hz, double noise) {
    const int bin = static_cast<int>(std::lround(hz / kBinHz));
    return bin >= lowBin_ && bin <= highBin_ && power_[bin] > kStandsOut * noise;
  };
  if (shortest.z >= kClear) clearSeen_ = true;
  if (stands(estimate_.markHz, shortest.markNoise) ||
      stands(estimate_.spaceHz, shortest.spaceNoise)) {
    lostBlocks_ = 0;
  } else if (clearSeen_ && ++lostBlocks_ >= kLostBlocks) {
    for (Average& a : averages_) {
      a.count = 0;  // the next block starts it afresh
      a.z = 0;
    }
    estimate_.present = false;
    ++restarts_;
    clearSeen_ = false;
    lostBlocks_ = 0;
    loudest_ = 0;
  }
  // Noise for the pixel sums from the shortest average: it follows changes within seconds.
  // A clean recording has next to no noise, and what the noise regions then hold is the tones'
  // own splatter, different beside each tone and changing with the text: the pixels' energies
  // would swing a hundredfold and one tone would seem far louder than the other, so that whole
  // columns read as no signal. Both are measured against at least a floor kDynamicRange under
  // the loudest bin of late, which noise received over the air always exceeds.
  loudest_ = std::max(loudest_ * kLoudestFade,
                      double(*std::max_element(shortest.power.begin(), shortest.power.end())));
  const double floor = loudest_ * kDynamicRange;
  const double perPixel = kPixelSamples / windowEnergy_;
  markNoise_ = std::max(shortest.markNoise, floor) * perPixel;
  spaceNoise_ = std::max(shortest.spaceNoise, floor) * perPixel;

  // The shortest average that shows the tones clearly, as it follows drift best; failing that,
  // the one that shows them most clearly, a long one for a weak steady signal.
  const Average* best = &averages_[0];
  for (const Average& a : averages_) {
    if (a.z > best->z) best = &a;
  }
  for (const Average& a : averages_) {
    if (a.z >= kClear) {
      best = &a;
      break;
    }
  }
  estimate_.present = best->z >= (estimate_.present ? kRelease : kDetect);
  estimate_.z = best->z;
  estimate_.averageBlocks = best->tau;
  if (estimate_.present) {
    estimate_.markHz = best->markHz;
    estimate_.spaceHz = best->spaceHz;
  }
}

}  // namespace deep
