// SPDX-License-Identifier: GPL-3.0-or-later
// The front end: complex sums of 128-sample slots at the estimated mark and space frequencies,
// referred to absolute sample time so slot sums add coherently into any window.
#pragma once

#include <complex>
#include <cstdint>

namespace deep {

// One slot's sums: sum x[n] e^(-2 pi i f n / 8000) over its 128 samples, n the absolute index.
struct SlotSums {
  std::complex<float> mark, space;
};

class SlotMixer {
 public:
  SlotMixer();
  // Tone frequencies (Hz, 0..4000) for the slots mixed from now on.
  void SetFrequencies(double markHz, double spaceHz);
  double MarkHz() const { return markHz_; }
  double SpaceHz() const { return spaceHz_; }
  // Sums of the 128 samples x[0..127], which are absolute samples start..start+127.
  SlotSums Mix(const float* x, int64_t start) const;

 private:
  double markHz_ = 0, spaceHz_ = 0;
  float markRe_[128], markIm_[128], spaceRe_[128], spaceIm_[128];  // e^(-2 pi i f j / 8000)
};

// A slot sum taken at fromHz as it would have come out at toHz (a few Hz away): its phase turns
// by the frequency difference over the slot's centre time; the magnitude changes negligibly.
std::complex<float> Retune(std::complex<float> sum, double fromHz, double toHz, int64_t slotStart);

// e^(-2 pi i hz n / 8000) for an absolute sample index n, exact however large n grows.
std::complex<double> Phasor(double hz, double n);

}  // namespace deep
