// SPDX-License-Identifier: GPL-3.0-or-later
// The noise blanker: samples of short impulses (clicks, static crashes) far above the running
// noise level are set to zero before anything else sees them.
#pragma once

#include <array>
#include <cstdint>

namespace deep {

class ImpulseBlanker {
 public:
  // One slot of 128 consecutive samples, blanked in place.
  void Process(float* x);
  // Samples set to zero so far.
  int64_t Blanked() const { return blanked_; }

  static constexpr int kHistory = 64;  // slots (1 s) the noise level is the median of

 private:
  // Blanks the slot where it must; returns its sum of squares after.
  double Blank(float* x, float limit);
  std::array<float, kHistory> power_{};  // mean square of recent slots, after blanking
  int filled_ = 0, next_ = 0, sinceMedian_ = 0;
  double level_ = 0;  // median slot mean square: the noise (and steady signals) without impulses
  int hold_ = 0;      // samples still to blank after an impulse in the slot before
  int64_t blanked_ = 0;
};

}  // namespace deep
