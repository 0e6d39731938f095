// SPDX-License-Identifier: GPL-3.0-or-later
// The fading meter on synthetic pixel energies: steady signals read as steady, Rayleigh fading as
// depth one with its Doppler spread, and the noise at lag zero left out.
#include "core/deep/fading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace {

// em + es - 2 of pixels with signal energy level * |g|^2, g a Gaussian-spectrum fading process
// of the given spread (0: steady), and exponential noise in each tone.
std::vector<double> Pixels(double level, double spreadHz, int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::exponential_distribution<double> noise(1.0);
  // AR filtering of white noise would give the wrong spectrum shape; sum sinusoids instead.
  std::vector<double> f(64), phase(64);
  std::normal_distribution<double> doppler(0.0, spreadHz / 2);
  std::uniform_real_distribution<double> uniform(0, 2 * M_PI);
  for (int i = 0; i < 64; ++i) f[i] = doppler(random), phase[i] = uniform(random);
  std::vector<double> out;
  for (int k = 0; k < count; ++k) {
    double power = 1;
    if (spreadHz > 0) {
      std::complex<double> g = 0;
      for (int i = 0; i < 64; ++i)
        g += std::polar(1.0 / 8.0, 2 * M_PI * f[i] * k * 0.256 + phase[i]);
      power = std::norm(g);
    }
    // The tone with signal: |s + n|^2 with n complex Gaussian of unit power.
    const std::complex<double> n(normal(random) / std::sqrt(2.0), normal(random) / std::sqrt(2.0));
    const double on = std::norm(std::sqrt(level * power) + n);
    out.push_back(on + noise(random) - 2.0);
  }
  return out;
}

TEST(FadingMeter, SteadySignal) {
  deep::FadingMeter meter(4000);
  for (double x : Pixels(3.0, 0, 4000, 1)) meter.Add(x);
  EXPECT_NEAR(meter.Level(), 3.0, 0.15);
  EXPECT_LT(meter.Depth(), 0.1);
  EXPECT_EQ(meter.SpreadHz(), 0.0);
}

TEST(FadingMeter, RayleighFading) {
  // 4000 pixels are 17 minutes: hundreds of fades at these rates. Depth within 0.3 of 1, the
  // spread within 30 %.
  for (double spread : {0.3, 0.8}) {
    deep::FadingMeter meter(4000);
    for (double x : Pixels(10.0, spread, 4000, 2)) meter.Add(x);
    EXPECT_NEAR(meter.Level(), 10.0, 2.0) << spread;
    EXPECT_NEAR(meter.Depth(), 1.0, 0.3) << spread;
    EXPECT_NEAR(meter.SpreadHz(), spread, 0.3 * spread) << spread;
  }
}

TEST(FadingMeter, GapsRestartTheLags) {
  deep::FadingMeter meter;
  EXPECT_FALSE(meter.Ready());
  for (int i = 0; i < 40; ++i) {
    meter.Add(5.0);
    meter.Gap();  // every pixel alone: no lag products at all
  }
  EXPECT_TRUE(meter.Ready());
  EXPECT_EQ(meter.Depth(), 0.0);
}

}  // namespace
