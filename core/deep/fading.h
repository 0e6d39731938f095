// SPDX-License-Identifier: GPL-3.0-or-later
// Level and fading of the received signal from the pixels' signal energies: the mean gives the
// SNR, the covariance between pixels a few apart (where the noise is independent) the depth and
// rate of the fading.
#pragma once

#include <array>

namespace deep {

class FadingMeter {
 public:
  static constexpr int kLags = 16;  // pixels, 4.1 s
  // memory: pixels over which the statistics fade (16..100000).
  explicit FadingMeter(double memory = 512);
  // One pixel with signal: em + es - 2, its signal energy over the noise (unbiased, noisy).
  void Add(double excess);
  // A pixel without signal: the lag products restart after it.
  void Gap();
  bool Ready() const { return count_ >= 32; }
  double Level() const { return mean_; }  // mean Es/N0 of a pixel, linear
  // Variance of the signal energy over its squared mean: about 1 for Rayleigh fading, 0 steady.
  double Depth() const;
  // Doppler spread (Hz, the 2-sigma width of a Gaussian Doppler spectrum); 0 when steady.
  double SpreadHz() const;

 private:
  double alpha_;
  long count_ = 0;
  double mean_ = 0, square_ = 0;
  std::array<double, kLags + 1> product_{};  // E[x_j x_(j-d)], d = 1..kLags
  std::array<long, kLags + 1> seen_{};
  std::array<double, kLags> recent_{};  // last values, newest at recentAt_
  int recentCount_ = 0, recentAt_ = 0;
};

}  // namespace deep
