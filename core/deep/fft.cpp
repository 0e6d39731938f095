// SPDX-License-Identifier: GPL-3.0-or-later
// Iterative decimation-in-time FFT with precomputed twiddles and bit reversal; the real transform
// packs even and odd samples into one complex transform of half the length.
#include "core/deep/fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace deep {

ComplexFft::ComplexFft(int n) : n_(n) {
  if (n < 2 || n > (1 << 22) || (n & (n - 1)) != 0) throw std::invalid_argument("FFT length");
  twiddle_.resize(n / 2);
  for (int k = 0; k < n / 2; ++k) {
    double a = -2.0 * std::numbers::pi * k / n;
    twiddle_[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
  reversed_.resize(n);
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  for (int i = 0; i < n; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    reversed_[i] = r;
  }
}

void ComplexFft::Forward(std::complex<float>* data) const {
  Run(data, false);
}
void ComplexFft::Inverse(std::complex<float>* data) const {
  Run(data, true);
}

void ComplexFft::Run(std::complex<float>* data, bool inverse) const {
  for (int i = 0; i < n_; ++i) {
    if (i < reversed_[i]) std::swap(data[i], data[reversed_[i]]);
  }
  for (int half = 1; half < n_; half *= 2) {
    const int stride = n_ / (2 * half);
    for (int start = 0; start < n_; start += 2 * half) {
      for (int k = 0; k < half; ++k) {
        std::complex<float> w = twiddle_[k * stride];
        if (inverse) w = std::conj(w);
        const std::complex<float> a = data[start + k];
        const std::complex<float> b = data[start + k + half];
        // Written out: std::complex multiplication checks for infinities and is much slower.
        const std::complex<float> t(b.real() * w.real() - b.imag() * w.imag(),
                                    b.real() * w.imag() + b.imag() * w.real());
        data[start + k] = a + t;
        data[start + k + half] = a - t;
      }
    }
  }
}

RealPowerSpectrum::RealPowerSpectrum(int n) : n_(n), half_(n / 2), work_(n / 2), rotate_(n / 2) {
  for (int m = 0; m < n / 2; ++m) {
    double a = -2.0 * std::numbers::pi * m / n;
    rotate_[m] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
}

void RealPowerSpectrum::Compute(const float* in, float* power) {
  const int h = n_ / 2;
  for (int i = 0; i < h; ++i) work_[i] = {in[2 * i], in[2 * i + 1]};
  half_.Forward(work_.data());
  // X[m] = E[m] + e^(-2 pi i m / n) O[m], with E and O the transforms of the even and odd
  // samples recovered from the packed transform Z: E = (Z[m] + Z*[h-m]) / 2,
  // O = (Z[m] - Z*[h-m]) / 2i.
  for (int m = 0; m <= h; ++m) {
    const std::complex<float> z = work_[m % h];
    const std::complex<float> zc = std::conj(work_[(h - m) % h]);
    const std::complex<float> e = 0.5f * (z + zc);
    const std::complex<float> d = 0.5f * (z - zc);
    const std::complex<float> o(d.imag(), -d.real());  // d / i
    const std::complex<float> r = m < h ? rotate_[m] : std::complex<float>(-1.0f, 0.0f);
    const std::complex<float> x =
        e + std::complex<float>(o.real() * r.real() - o.imag() * r.imag(),
                                o.real() * r.imag() + o.imag() * r.real());
    power[m] = x.real() * x.real() + x.imag() * x.imag();
  }
}

}  // namespace deep
