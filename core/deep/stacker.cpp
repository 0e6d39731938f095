// SPDX-License-Identifier: GPL-3.0-or-later
// The autocorrelation uses clipped, centred ratios so a few strong pixels cannot fake a repeat;
// each copy's alignment is then refined by a pixel or two against the others, which absorbs a
// pixel slipped by the timing between copies.
#include "core/deep/stacker.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "core/deep/column_framer.h"
#include "core/deep/constants.h"
#include "core/deep/reader.h"

namespace deep {
namespace {

constexpr float kClip = 4.0f;   // likelihood ratios clipped for the period search
constexpr double kFound = 5.5;  // a period found by itself must stand out this much
constexpr int kMinimumPeriod = 10 * kPixelsPerColumn;  // ten columns
constexpr int kSlip = 2;                               // pixels a copy may be moved to line up
constexpr double kAgree = 2.0;     // a copy agrees with the others this many deviations up
constexpr int kLocalColumns = 20;  // columns either side a pixel is centred against
constexpr int kHarmonics = 8;      // multiples of a lag whose correlations add up

std::vector<double> Centred(const std::vector<StackPixel>& pixels) {
  // Centred within each of the six pixel rows of a column, against the mean of that row over
  // the columns nearby: the spacer is always white and the rows differ in how often they are
  // black, which repeats every column in any text; and a steady carrier, or noise whose level
  // drifts, gives ratios of one sign for minutes, which would correlate at every lag. Neither may
  // pass for a repeated message.
  const size_t n = pixels.size();
  std::vector<double> clipped(n, 0.0);
  std::vector<char> used(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!pixels[i].present) continue;
    clipped[i] = std::clamp(pixels[i].llr, -kClip, kClip);
    used[i] = 1;
  }
  // Running sums per row over +-kLocalColumns columns.
  constexpr size_t kReach = static_cast<size_t>(kLocalColumns * kPixelsPerColumn);
  std::vector<double> z(n, 0.0);
  for (int row = 0; row < kPixelsPerColumn; ++row) {
    double sum = 0;
    int count = 0;
    size_t lo = static_cast<size_t>(row), hi = static_cast<size_t>(row);  // window [lo, hi)
    for (size_t i = static_cast<size_t>(row); i < n; i += kPixelsPerColumn) {
      while (hi < n && hi <= i + kReach) {
        sum += clipped[hi];
        count += used[hi];
        hi += kPixelsPerColumn;
      }
      while (lo + kReach < i) {
        sum -= clipped[lo];
        count -= used[lo];
        lo += kPixelsPerColumn;
      }
      if (used[i]) z[i] = clipped[i] - sum / std::max(count, 1);
    }
  }
  return z;
}

double Score(const std::vector<double>& z, int lag) {
  // Every pair of copies correlates, not only neighbours: the sums at lag, 2 lag, ... add up, which
  // with four copies doubles the pairs and lifts the peak by 1.4 over its noise.
  double r = 0, v = 0;
  for (int k = 1; k <= kHarmonics && static_cast<size_t>(k) * lag < z.size(); ++k) {
    const size_t step = static_cast<size_t>(k) * lag;
    for (size_t j = 0; j + step < z.size(); ++j) {
      const double p = z[j] * z[j + step];
      r += p;
      v += p * p;
    }
  }
  return v > 0 ? r / std::sqrt(v) : 0.0;
}

// Copies at multiples of the period, each moved by up to kSlip pixels to agree best with the sum
// of all the others; sum gets the aligned copies' likelihood ratios added.
void Align(const std::vector<StackPixel>& pixels, int period, std::vector<int>& shift,
           std::vector<double>& sum) {
  const int n = static_cast<int>(pixels.size());
  const int count = (n + period - 1) / period;
  shift.assign(count, 0);
  auto at = [&](int copy, int i) {
    const int j = copy * period + shift[copy] + i;
    return j >= 0 && j < n && pixels[j].present ? double(pixels[j].llr) : 0.0;
  };
  sum.assign(period, 0.0);
  for (int c = 0; c < count; ++c) {
    for (int i = 0; i < period; ++i) sum[i] += at(c, i);
  }
  for (int c = 1; c < count; ++c) {
    double bestFit = -1e300;
    int bestShift = 0;
    for (int s = -kSlip; s <= kSlip; ++s) {
      double fit = 0;
      for (int i = 0; i < period; ++i) {
        const int j = c * period + s + i;
        if (j < 0 || j >= n || !pixels[j].present) continue;
        const double others = sum[i] - at(c, i);
        fit += std::clamp(pixels[j].llr, -kClip, kClip) *
               std::clamp(others, -4.0 * kClip, 4.0 * kClip);
      }
      if (fit > bestFit) {
        bestFit = fit;
        bestShift = s;
      }
    }
    for (int i = 0; i < period; ++i) sum[i] -= at(c, i);
    shift[c] = bestShift;
    for (int i = 0; i < period; ++i) sum[i] += at(c, i);
  }
}

// True when at least three quarters of the whole copies agree with the others beyond chance.
bool Consistent(const std::vector<StackPixel>& pixels, const std::vector<double>& z, int period,
                const std::vector<int>& shift) {
  const int n = static_cast<int>(pixels.size());
  const int whole = n / period;
  if (whole < 2) return false;
  auto at = [&](int copy, int i) {
    const int j = copy * period + shift[copy] + i;
    return j >= 0 && j < n ? z[j] : 0.0;
  };
  std::vector<double> total(period, 0.0);
  for (int c = 0; c < whole; ++c) {
    for (int i = 0; i < period; ++i) total[i] += at(c, i);
  }
  int agreeing = 0;
  for (int c = 0; c < whole; ++c) {
    double r = 0, v = 0;
    for (int i = 0; i < period; ++i) {
      const double p = at(c, i) * (total[i] - at(c, i));
      r += p;
      v += p * p;
    }
    agreeing += v > 0 && r / std::sqrt(v) >= kAgree;
  }
  return 4 * agreeing >= 3 * whole;
}

}  // namespace

std::vector<double> RepeatScores(const std::vector<StackPixel>& pixels, int minLag, int maxLag) {
  const std::vector<double> z = Centred(pixels);
  std::vector<double> out;
  for (int lag = std::max(minLag, 1); lag <= maxLag; ++lag) out.push_back(Score(z, lag));
  return out;
}

StackResult StackRepeats(const std::vector<StackPixel>& all, int copies, double pixelSeconds) {
  StackResult result;
  // The stretch from the first to the last present pixel.
  size_t first = 0, last = all.size();
  while (first < all.size() && !all[first].present) ++first;
  while (last > first && !all[last - 1].present) --last;
  std::vector<StackPixel> pixels(all.begin() + first, all.begin() + last);
  if (copies >= 2 && last - first < all.size() / 2) {
    // Told there are copies, but too weak for each to show by itself: every pixel is a look.
    pixels = all;
    for (StackPixel& p : pixels) p.present = true;
  }
  if (pixels.size() < 2 * kMinimumPeriod) return result;
  const int n = static_cast<int>(pixels.size());
  const std::vector<double> z = Centred(pixels);

  int lo = kMinimumPeriod, hi = n / 2;
  if (copies >= 2) {
    // Back to back, the copies fill the stretch; sent in slots with silences between them, the
    // stretch ends with the last copy, a silence short of copies whole periods.
    const double expected = double(n) / copies;
    lo = std::max(lo, static_cast<int>(std::floor(expected * 0.85)));
    hi =
        std::min(std::max(lo, static_cast<int>(std::ceil(double(n) / (copies - 1) * 0.98))), n - 1);
  }
  std::vector<std::pair<double, int>> scored;
  for (int lag = lo; lag <= hi; ++lag) scored.push_back({Score(z, lag), lag});
  std::sort(scored.begin(), scored.end(), std::greater<>());
  if (scored.empty()) return result;
  result.strength = std::max(scored.front().first, 0.0);

  // Candidates: the best few separate peaks. Given the number of copies, the best is taken; found
  // by itself, a period must also hold for most copies, since a message with a call repeated
  // inside it correlates at that distance too.
  std::vector<int> candidates;
  for (const auto& [score, lag] : scored) {
    if (candidates.size() == (copies >= 2 ? 1u : 3u) || (copies < 2 && score < kFound)) break;
    if (std::none_of(candidates.begin(), candidates.end(),
                     [&](int c) { return std::abs(c - lag) <= 3; }))
      candidates.push_back(lag);
  }
  int period = 0;
  std::vector<int> shift;
  std::vector<double> sum;
  for (int candidate : candidates) {
    Align(pixels, candidate, shift, sum);
    if (copies >= 2 || Consistent(pixels, z, candidate, shift)) {
      period = candidate;
      result.strength = Score(z, candidate);
      break;
    }
  }
  if (period == 0) return result;

  // The stretch begins where the transmission began, so the message starts near offset 0: at
  // the whitest column start (a glyph's first column, or a space) within two columns of it,
  // columns found from the spacer pixel, which is white in every copy.
  int phase = 0;
  double spacer = 1e300;
  for (int q = 0; q < kPixelsPerColumn; ++q) {
    double w = 0;
    for (int i = q; i < period; i += kPixelsPerColumn) w += sum[i];
    if (w < spacer) {
      spacer = w;
      phase = q;
    }
  }
  // The nearest column that is white in every pixel (the idle before the first character) wins;
  // without one, the whitest. Of two white ones the whiter may well lie inside the message.
  int cut = phase;
  double whitest = 1e300;
  bool blank = false;
  for (int d : {0, -1, 1, -2, 2}) {
    const int i = (((phase + d * kPixelsPerColumn) % period) + period) % period;
    double w = 0;
    bool allWhite = true;
    for (int k = 0; k < kPixelsPerColumn; ++k) {
      w += sum[(i + k) % period];
      allWhite = allWhite && sum[(i + k) % period] < 0;
    }
    if (blank) continue;
    if (allWhite) {
      blank = true;
      cut = i;
    } else if (w < whitest - 1e-9) {
      whitest = w;
      cut = i;
    }
  }
  ColumnFramer framer(200, 1000);
  std::vector<SoftColumn> columns;
  for (int i = 0; i < period + kPixelsPerColumn; ++i) {
    // One column more than a period, so the column cut at the end is whole once.
    SoftPixel p;
    p.index = pixels.front().index + cut + i;
    p.time = (p.index) * pixelSeconds;
    p.llr = static_cast<float>(sum[(cut + i) % period]);
    p.present = true;
    framer.Push(p, columns);
  }
  framer.Flush(columns);
  // Keep one period's worth of columns.
  const size_t keep = static_cast<size_t>(period / kPixelsPerColumn);
  if (columns.size() > keep) columns.resize(keep);
  result.found = true;
  result.period = period;
  result.copies = std::max(1, static_cast<int>(std::lround(double(n) / period)));
  result.time = pixels.front().index * pixelSeconds;
  result.columns = columns;
  result.chars = ReadColumns(columns);
  return result;
}

}  // namespace deep
