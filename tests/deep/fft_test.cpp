// SPDX-License-Identifier: GPL-3.0-or-later
// The deep receiver's transform against a plain DFT, its inverse, and the real power spectrum's
// bins for a tone, for DC and for the highest frequency.
#include "core/deep/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

TEST(ComplexFft, MatchesTheDefinition) {
  for (int n : {2, 8, 64, 512}) {
    std::mt19937 random(n);
    std::normal_distribution<float> value;
    std::vector<std::complex<float>> x(n);
    for (auto& v : x) v = {value(random), value(random)};
    std::vector<std::complex<float>> y = x;
    deep::ComplexFft(n).Forward(y.data());
    for (int m = 0; m < n; ++m) {
      std::complex<double> sum = 0;
      for (int j = 0; j < n; ++j) {
        sum += std::complex<double>(x[j]) * std::polar(1.0, -2.0 * std::numbers::pi * j * m / n);
      }
      // Float rounding grows with log n; 1e-4 of the values' size is far above it.
      ASSERT_NEAR(y[m].real(), sum.real(), 1e-4 * std::sqrt(n)) << n << " " << m;
      ASSERT_NEAR(y[m].imag(), sum.imag(), 1e-4 * std::sqrt(n)) << n << " " << m;
    }
    deep::ComplexFft(n).Inverse(y.data());
    for (int j = 0; j < n; ++j) ASSERT_NEAR(std::abs(y[j] / float(n) - x[j]), 0, 1e-5);
  }
}

TEST(ComplexFft, RejectsLengthsItCannotDo) {
  EXPECT_THROW(deep::ComplexFft(12), std::invalid_argument);
  EXPECT_THROW(deep::ComplexFft(1), std::invalid_argument);
}

TEST(RealPowerSpectrum, PutsAToneInItsBin) {
  const int n = 4096;
  std::vector<float> x(n), power(n / 2 + 1);
  // 1000 Hz at 8000 Hz in 4096 points: bin 512 exactly, amplitude 1 -> |X|^2 = (n/2)^2.
  for (int i = 0; i < n; ++i) x[i] = std::sin(2.0 * std::numbers::pi * 1000.0 * i / 8000.0);
  deep::RealPowerSpectrum(n).Compute(x.data(), power.data());
  EXPECT_NEAR(power[512] / (n * n / 4.0), 1.0, 1e-4);
  double rest = 0;
  for (int m = 0; m <= n / 2; ++m) rest += m == 512 ? 0 : power[m];
  EXPECT_LT(rest / power[512], 1e-8);
  // DC and the top bin come out of the packing too.
  for (int i = 0; i < n; ++i) x[i] = 0.5f + ((i & 1) ? -0.25f : 0.25f);
  deep::RealPowerSpectrum(n).Compute(x.data(), power.data());
  EXPECT_NEAR(power[0], 0.25 * n * n, 1e-3 * n * n);
  EXPECT_NEAR(power[n / 2], 0.0625 * n * n, 1e-3 * n * n);
}

}  // namespace
