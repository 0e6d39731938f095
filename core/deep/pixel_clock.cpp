// SPDX-License-Identifier: GPL-3.0-or-later
// The chunk phasor is the first harmonic, over the 16 slot offsets of a pixel, of the energy
// collected by pixel-long windows: it points at the offset where windows line up with the
// pixels. A clock error turns the phasor slowly from chunk to chunk; the fit undoes the turn.
#include "core/deep/pixel_clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/deep/constants.h"

namespace deep {
namespace {

// E|phasor|^2 of one chunk of noise alone, W in units of the noise: neighbouring windows share
// slots, so the energies are correlated; summed here once.
double NoisePhasorPower() {
  double s = 0;
  for (int d = -15; d <= 15; ++d) {
    const double c = (16.0 - std::abs(d)) / 16.0;
    s += c * c * std::cos(2.0 * std::numbers::pi * d / 16.0);
  }
  return 2.0 * kChunkSlots * s;  // two tones, 256 windows
}

const std::complex<double>* Harmonic() {
  static const auto table = [] {
    std::vector<std::complex<double>> t(16);
    for (int p = 0; p < 16; ++p) t[p] = std::polar(1.0, -2.0 * std::numbers::pi * p / 16.0);
    return t;
  }();
  return table.data();
}

}  // namespace

ChunkTiming AnalyseChunk(int64_t index, const std::complex<float>* mark,
                         const std::complex<float>* space, double markNoise, double spaceNoise) {
  ChunkTiming c;
  c.index = index;
  c.centre = static_cast<double>(index * kChunkSamples + kChunkSamples / 2);
  std::complex<double> m = 0, s = 0;
  for (int i = 0; i < 15; ++i) {
    m += std::complex<double>(mark[i]);
    s += std::complex<double>(space[i]);
  }
  const double im = 1.0 / markNoise, is = 1.0 / spaceNoise;
  double w[kChunkSlots];
  double total = 0;
  for (int k = 0; k < kChunkSlots; ++k) {
    m += std::complex<double>(mark[k + 15]);
    s += std::complex<double>(space[k + 15]);
    w[k] = std::norm(m) * im + std::norm(s) * is;
    total += w[k];
    m -= std::complex<double>(mark[k]);
    s -= std::complex<double>(space[k]);
  }
  c.level = total / kChunkSlots - 2.0;
  // The start or end of a transmission (or a sudden fade) ramps the window energy up or down
  // over one pixel, which would pull the phasor; a period whose neighbours differ by far more
  // than the noise allows is left out.
  constexpr int kPeriods = kChunkSlots / 16;
  double period[kPeriods];
  for (int i = 0; i < kPeriods; ++i) {
    period[i] = 0;
    for (int k = 0; k < 16; ++k) period[i] += w[16 * i + k];
    period[i] /= 16;
  }
  const double level = std::max(c.level, 0.0);
  const double deviation = 0.8 * std::sqrt(2.0 + 2.0 * level);
  const std::complex<double>* h = Harmonic();
  const int64_t firstStart = index * kChunkSlots - 15;  // first window's starting slot
  std::complex<double> phasor = 0;
  for (int i = 0; i < kPeriods; ++i) {
    const double step =
        std::abs(period[std::min(i + 1, kPeriods - 1)] - period[std::max(i - 1, 0)]);
    if (step > 4.0 * std::sqrt(2.0) * deviation && step > 0.7 * level) continue;
    for (int k = 16 * i; k < 16 * i + 16; ++k) phasor += w[k] * h[(firstStart + k) & 15];
  }
  c.phasor = phasor;
  return c;
}

ClockFit FitClock(const std::vector<ChunkTiming>& chunks, double centre, double halfWidth,
                  double maxRate) {
  static const double noisePower = NoisePhasorPower();
  struct Term {
    double dt;
    std::complex<double> z;
    double noise;  // variance of z from noise
  };
  std::vector<Term> terms;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const double dt = chunks[i].centre - centre;
    if (std::abs(dt) >= halfWidth) continue;
    // Signal level smoothed over neighbours so one noisy chunk does not weigh too much; the
    // weight level / (1 + level) is what a chunk's evidence is worth against its noise.
    double level = chunks[i].level, n = 1;
    if (i > 0 && chunks[i - 1].index == chunks[i].index - 1) level += chunks[i - 1].level, ++n;
    if (i + 1 < chunks.size() && chunks[i + 1].index == chunks[i].index + 1)
      level += chunks[i + 1].level, ++n;
    level = std::max(level / n, 0.0);
    const double taper = 1.0 - (dt / halfWidth) * (dt / halfWidth);
    const double w = taper * level / (1.0 + level);
    if (w <= 0) continue;
    terms.push_back({dt, w * chunks[i].phasor, w * w * noisePower * (1.0 + 2.0 * level)});
  }
  ClockFit fit;
  if (terms.empty()) return fit;
  double span = 0;
  for (const Term& t : terms) span = std::max(span, std::abs(t.dt));
  auto evaluate = [&](double rate) {
    std::complex<double> y = 0;
    const double k = 2.0 * std::numbers::pi * rate / kPixelSamples;
    for (const Term& t : terms) y += t.z * std::polar(1.0, k * t.dt);
    return y;
  };
  // Steps small enough that the phase at the ends of the span moves by at most 0.25 rad.
  const double step = std::clamp(
      0.25 * kPixelSamples / (2.0 * std::numbers::pi * std::max(span, 1.0)), 2e-6, maxRate);
  auto refine = [&](double rate) {
    // Parabolas through ever closer neighbours: the peak is flat, and lopsided weights make a
    // parabola through wide neighbours miss it.
    for (double h = step; h > 0.01 * step; h *= 0.25) {
      if (rate - h < -maxRate || rate + h > maxRate) break;
      const double a = std::norm(evaluate(rate - h)), b = std::norm(evaluate(rate)),
                   c = std::norm(evaluate(rate + h));
      const double den = a - 2 * b + c;
      if (den >= 0) break;
      rate += h * std::clamp(0.5 * (a - c) / den, -1.0, 1.0);
    }
    return rate;
  };
  const int n = static_cast<int>(std::ceil(maxRate / step));
  // The grid of rates at once: each term's phasor turns by a fixed angle from one rate to the
  // next, so two sines and cosines a term instead of one a term and rate.
  std::vector<std::complex<double>> grid(static_cast<size_t>(2 * n + 1), 0.0);
  for (const Term& t : terms) {
    const double turn = 2.0 * std::numbers::pi * step / kPixelSamples * t.dt;
    const std::complex<double> by = std::polar(1.0, turn);
    std::complex<double> v = t.z * std::polar(1.0, -n * turn);
    for (std::complex<double>& y : grid) {
      y += v;
      v *= by;
    }
  }
  double rate = 0, best = -1;
  for (int i = -n; i <= n; ++i) {
    const double p = std::norm(grid[static_cast<size_t>(i + n)]);
    if (p > best) {
      best = p;
      rate = i * step;
    }
  }
  rate = refine(rate);
  // Chunks whose phase disagrees with the fit by far more than their noise allows are left out
  // and the fit repeated: the start and end of a transmission bias their chunk's phase.
  std::complex<double> y = evaluate(rate);
  const double k = 2.0 * std::numbers::pi * rate / kPixelSamples;
  const size_t before = terms.size();
  std::erase_if(terms, [&](const Term& t) {
    const double residual = std::abs(std::arg(t.z * std::polar(1.0, k * t.dt) * std::conj(y)));
    const double deviation = std::sqrt(t.noise / 2.0) / std::max(std::abs(t.z), 1e-300);
    return residual > 3.0 * deviation + 0.2;
  });
  if (terms.empty()) return fit;
  if (terms.size() != before) {
    rate = refine(rate);
    y = evaluate(rate);
  }
  double noise = 0;
  for (const Term& t : terms) noise += t.noise;
  // The rate's standard error: each chunk's phase has variance noise / 2|signal|^2, and the
  // rate is the slope of phase against time.
  double sw = 0, swx = 0, swxx = 0;
  const double perRate = 2.0 * std::numbers::pi / kPixelSamples;
  for (const Term& t : terms) {
    const double signal = std::max(std::norm(t.z) - t.noise, 0.0);
    const double w = 2.0 * signal / t.noise, x = perRate * t.dt;
    sw += w, swx += w * x, swxx += w * x * x;
  }
  const double spread = sw > 0 ? swxx - swx * swx / sw : 0.0;
  fit.rateDeviation = spread > 0 ? 1.0 / std::sqrt(spread) : 1.0;
  fit.valid = true;
  fit.centre = centre;
  fit.rate = rate;
  fit.phase = -std::arg(y) * kPixelSamples / (2.0 * std::numbers::pi);
  if (fit.phase < 0) fit.phase += kPixelSamples;
  if (fit.phase >= kPixelSamples) fit.phase -= kPixelSamples;
  fit.strength = std::abs(y) / std::sqrt(noise);
  return fit;
}

}  // namespace deep
