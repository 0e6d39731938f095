// SPDX-License-Identifier: GPL-3.0-or-later
// A click is a few milliseconds many deviations over the noise: the median of the slots' mean
// squares ignores it, a sample beyond kThreshold of that level marks it, and a margin either side
// takes its edges. A slot where too much would go is a signal or the level changing, not a click.
#include "core/deep/blanker.h"

#include <algorithm>
#include <cmath>

#include "core/deep/constants.h"

namespace deep {
namespace {
constexpr double kThreshold = 5.0;  // deviations; Gaussian noise passes it once in 2 million
constexpr int kBefore = 8;          // samples blanked before the first one over it (1 ms)
constexpr int kAfter = 24;          // and after the last one (3 ms): the click's ringing
constexpr int kMostOver = kSlotSamples / 4;  // more samples over it in a slot are no impulse
constexpr int kMedianEvery = 8;              // slots between updates of the level
}  // namespace

double ImpulseBlanker::Blank(float* x, float limit) {
  // Blanked: what the slot before still holds, and from the first sample over the limit less the
  // margin to the last one plus the margin.
  int start = hold_ > 0 ? 0 : kSlotSamples, end = hold_, over = 0;
  if (level_ > 0) {
    for (int i = 0; i < kSlotSamples; ++i) {
      if (std::abs(x[i]) > limit) {
        ++over;
        start = std::min(start, std::max(i - kBefore, 0));
        end = std::max(end, i + kAfter + 1);
      }
    }
  }
  hold_ = std::max(end - kSlotSamples, 0);
  end = std::min(end, kSlotSamples);
  if (over > kMostOver) {
    hold_ = 0;  // the level moved: take it as it is and let the median follow
  } else if (end > start) {
    std::fill(x + start, x + end, 0.0f);
    blanked_ += end - start;
  }
  double sum = 0;
  for (int i = 0; i < kSlotSamples; ++i) sum += double(x[i]) * x[i];
  return sum;
}

void ImpulseBlanker::Process(float* x) {
  // The common case first, in one cheap pass: nothing over the limit, nothing held.
  float square[8] = {}, peak[8] = {};
  for (int i = 0; i < kSlotSamples; i += 8) {
    for (int u = 0; u < 8; ++u) {
      square[u] += x[i + u] * x[i + u];
      peak[u] = std::max(peak[u], std::abs(x[i + u]));
    }
  }
  double sum = 0;
  float largest = 0;
  for (int u = 0; u < 8; ++u) sum += square[u], largest = std::max(largest, peak[u]);
  const float limit = static_cast<float>(kThreshold * std::sqrt(level_));
  if (hold_ > 0 || (level_ > 0 && largest > limit)) sum = Blank(x, limit);
  power_[next_] = static_cast<float>(sum / kSlotSamples);
  next_ = (next_ + 1) % kHistory;
  filled_ = std::min(filled_ + 1, kHistory);
  if (++sinceMedian_ >= kMedianEvery || filled_ < kHistory) {
    sinceMedian_ = 0;
    std::array<float, kHistory> sorted = power_;
    auto mid = sorted.begin() + filled_ / 2;
    std::nth_element(sorted.begin(), mid, sorted.begin() + filled_);
    level_ = *mid;
  }
}

}  // namespace deep
