// SPDX-License-Identifier: GPL-3.0-or-later
// A small radix-2 FFT for the deep receiver's spectrum: power spectra of real blocks, so the
// receiver does not depend on the classic display's transform.
#pragma once

#include <complex>
#include <vector>

namespace deep {

// In-place complex FFT of a fixed power-of-two length, X[m] = sum x[j] e^(-2 pi i j m / n).
class ComplexFft {
 public:
  explicit ComplexFft(int n);  // n a power of two, 2..2^22
  int Size() const { return n_; }
  void Forward(std::complex<float>* data) const;  // n values, unscaled
  void Inverse(std::complex<float>* data) const;  // n values, unscaled (n x the original)

 private:
  void Run(std::complex<float>* data, bool inverse) const;
  int n_;
  std::vector<std::complex<float>> twiddle_;  // e^(-2 pi i k / n), k < n/2
  std::vector<int> reversed_;                 // bit-reversed index of each position
};

// Power spectrum of n real samples (n a power of two, 4..65536) through a half-length complex
// transform: power[m] = |X[m]|^2 for m = 0..n/2, unscaled.
class RealPowerSpectrum {
 public:
  explicit RealPowerSpectrum(int n);
  int Size() const { return n_; }
  // in: n samples; power: n/2 + 1 values.
  void Compute(const float* in, float* power);

 private:
  int n_;
  ComplexFft half_;
  std::vector<std::complex<float>> work_;
  std::vector<std::complex<float>> rotate_;  // e^(-2 pi i m / n), m < n/2
};

}  // namespace deep
