// SPDX-License-Identifier: GPL-3.0-or-later
// What the receive benchmarks share: Hell-like test blocks, and the cost reported as a fraction
// of the 0.256 s a block lasts.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/state.h"

inline constexpr double kBlockSeconds = 0.256;

// A 1000 Hz tone with some noise, so no path is the trivial one.
inline std::vector<int16_t> TestBlock(uint32_t index) {
  std::vector<int16_t> block(kBlockLength);
  uint32_t seed = 12345 + index;
  for (uint32_t i = 0; i < kBlockLength; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<int32_t>(seed >> 16) % 2000;
    const double t = (index * kBlockLength + i) / 8000.0;
    block[i] =
        static_cast<int16_t>(20000.0 * std::sin(2.0 * 3.14159265358979 * 1000.0 * t) + noise);
  }
  return block;
}

inline void SetFractionOfBlock(benchmark::State& state, double blocksPerIteration) {
  state.counters["fraction_of_block"] = benchmark::Counter(
      kBlockSeconds * blocksPerIteration,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
