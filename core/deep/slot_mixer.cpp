// SPDX-License-Identifier: GPL-3.0-or-later
// Mixing through per-slot tables: the table holds the oscillator over one slot from phase zero,
// and the slot's starting phase, computed in double from the absolute index, turns the sum.
#include "core/deep/slot_mixer.h"

#include <cmath>
#include <numbers>

#include "core/deep/constants.h"

namespace deep {

std::complex<double> Phasor(double hz, double n) {
  // Whole cycles are dropped before the angle is formed, so hours of samples lose no precision.
  const double cycles = hz * n / kRate;
  const double a = -2.0 * std::numbers::pi * (cycles - std::floor(cycles));
  return {std::cos(a), std::sin(a)};
}

SlotMixer::SlotMixer() {
  SetFrequencies(kMarkHz, kSpaceHz);
}

void SlotMixer::SetFrequencies(double markHz, double spaceHz) {
  if (markHz == markHz_ && spaceHz == spaceHz_) return;
  markHz_ = markHz;
  spaceHz_ = spaceHz;
  // One turn a sample, multiplied on in double: over a slot it drifts far less than a float's
  // last bit, and the tables are remade whenever the tones are retuned.
  const std::complex<double> markTurn = Phasor(markHz, 1), spaceTurn = Phasor(spaceHz, 1);
  std::complex<double> m = 1, s = 1;
  for (int j = 0; j < kSlotSamples; ++j, m *= markTurn, s *= spaceTurn) {
    markRe_[j] = static_cast<float>(m.real());
    markIm_[j] = static_cast<float>(m.imag());
    spaceRe_[j] = static_cast<float>(s.real());
    spaceIm_[j] = static_cast<float>(s.imag());
  }
}

SlotSums SlotMixer::Mix(const float* x, int64_t start) const {
  float mr = 0, mi = 0, sr = 0, si = 0;
  for (int j = 0; j < kSlotSamples; ++j) {
    mr += x[j] * markRe_[j];
    mi += x[j] * markIm_[j];
    sr += x[j] * spaceRe_[j];
    si += x[j] * spaceIm_[j];
  }
  const std::complex<double> pm = Phasor(markHz_, static_cast<double>(start));
  const std::complex<double> ps = Phasor(spaceHz_, static_cast<double>(start));
  return {std::complex<float>(pm * std::complex<double>(mr, mi)),
          std::complex<float>(ps * std::complex<double>(sr, si))};
}

std::complex<float> Retune(std::complex<float> sum, double fromHz, double toHz, int64_t slotStart) {
  if (fromHz == toHz) return sum;
  const std::complex<double> turn =
      Phasor(toHz - fromHz, static_cast<double>(slotStart) + 0.5 * (kSlotSamples - 1));
  return std::complex<float>(turn * std::complex<double>(sum));
}

}  // namespace deep
