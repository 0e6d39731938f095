// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the receive analysis kernels: the transform and one block's two frames onto images the
// size of the window's, each also as a fraction of the 0.256 s the block lasts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/receive_blocks.h"
#include "core/analysis.h"
#include "core/display.h"
#include "core/fft.h"
#include "core/signal_tables.h"
#include "core/state.h"

namespace {

void BM_ForwardFft(benchmark::State& state) {
  std::vector<float> input(kBlockLength);
  for (uint32_t i = 0; i < kBlockLength; ++i) input[i] = std::sin(0.37f * i) * HannWindow[i];
  std::vector<float> data(2 * kBlockLength);
  for (auto _ : state) {
    std::memcpy(data.data(), input.data(), kBlockLength * sizeof(float));
    ForwardFft(data.data(), kBlockLength);
    benchmark::DoNotOptimize(data.data());
  }
  SetFractionOfBlock(state, 0.5);  // one of the block's two frames
}
BENCHMARK(BM_ForwardFft);

void BM_AnalyseBlock(benchmark::State& state) {
  std::vector<std::vector<int16_t>> blocks;
  for (uint32_t i = 0; i < 8; ++i) blocks.push_back(TestBlock(i));
  PixelSurface waterfall(512, 20), current(512, 24), previous(512, 24);
  ResetReceiver(waterfall, current, previous, true);
  ReceiveView view{waterfall, current, previous, nullptr, nullptr};
  uint32_t next = 0;
  for (auto _ : state) {
    AnalyseBlock(blocks[next++ & 7].data(), view);
    benchmark::ClobberMemory();
  }
  SetFractionOfBlock(state, 1.0);
}
BENCHMARK(BM_AnalyseBlock);

}  // namespace

int main(int argc, char** argv) {
  BuildSignalTables();
  ToneBandsFor(1, SpaceBand, MarkBand);
  WaterfallGainFor(3, WaterfallGain);
  DisplayGain = 300.0f;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
