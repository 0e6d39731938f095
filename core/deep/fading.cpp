// SPDX-License-Identifier: GPL-3.0-or-later
// For Rayleigh fading with a Gaussian Doppler spectrum of deviation s, the power's correlation
// at lag t is exp(-4 pi^2 s^2 t^2): a line in ln C against lag squared, whose slope gives s and
// whose intercept the power's variance, without the noise that sits only at lag zero.
#include "core/deep/fading.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/deep/constants.h"

namespace deep {

FadingMeter::FadingMeter(double memory) : alpha_(1.0 / std::clamp(memory, 16.0, 1e5)) {}

void FadingMeter::Add(double x) {
  ++count_;
  const double a = std::max(alpha_, 1.0 / count_);
  mean_ += a * (x - mean_);
  square_ += a * (x * x - square_);
  for (int d = 1; d <= std::min(recentCount_, kLags); ++d) {
    const double prev = recent_[(recentAt_ - d + 1 + kLags) % kLags];
    ++seen_[d];
    const double b = std::max(alpha_, 1.0 / seen_[d]);
    product_[d] += b * (x * prev - product_[d]);
  }
  recentAt_ = (recentAt_ + 1) % kLags;
  recent_[recentAt_] = x;
  recentCount_ = std::min(recentCount_ + 1, kLags);
}

void FadingMeter::Gap() {
  recentCount_ = 0;
}

namespace {
struct LineFit {
  bool ok = false;
  double intercept = 0, slope = 0;  // ln C = intercept + slope * d^2
};
}  // namespace

static LineFit FitCovariance(const std::array<double, FadingMeter::kLags + 1>& product,
                             const std::array<long, FadingMeter::kLags + 1>& seen, double mean) {
  double c1 = product[1] - mean * mean;
  LineFit f;
  if (seen[1] < 32 || c1 <= 0) return f;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (int d = 1; d <= FadingMeter::kLags; ++d) {
    const double c = product[d] - mean * mean;
    if (seen[d] < 32 || c <= 0.15 * c1) break;
    const double x = double(d) * d, y = std::log(c);
    sx += x, sy += y, sxx += x * x, sxy += x * y, ++n;
  }
  if (n < 2) {
    f.ok = true;
    f.intercept = std::log(c1);
    f.slope = -3.0;  // correlation gone within two pixels: as fast as this meter can tell
    return f;
  }
  const double den = n * sxx - sx * sx;
  f.slope = std::min((n * sxy - sx * sy) / den, 0.0);
  f.intercept = (sy - f.slope * sx) / n;
  f.ok = true;
  return f;
}

double FadingMeter::Depth() const {
  if (!Ready() || mean_ <= 0) return 0;
  const LineFit f = FitCovariance(product_, seen_, mean_);
  if (!f.ok) return 0;
  return std::exp(f.intercept) / (mean_ * mean_);
}

double FadingMeter::SpreadHz() const {
  if (Depth() < 0.25) return 0;
  const LineFit f = FitCovariance(product_, seen_, mean_);
  const double perPixel = std::sqrt(-f.slope);  // 2 pi s T
  return 2.0 * perPixel / (2.0 * std::numbers::pi * kPixelSeconds);
}

}  // namespace deep
