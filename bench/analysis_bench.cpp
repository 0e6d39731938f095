// Speed of the receive analysis: the transform, one block's two frames onto the window's images,
// and Timer1's whole tick, each also as a fraction of the 0.256 s the block lasts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/startup.h"
#include "engine/state.h"
#include "receiver/analysis.h"
#include "receiver/controls.h"
#include "receiver/fft.h"
#include "ui/form1.h"

namespace {

constexpr double kBlockSeconds = 0.256;

// Hell-like input: a 1000 Hz tone with some noise, so no path is the trivial one.
std::vector<int16_t> TestBlock(uint32_t index) {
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

void SetFractionOfBlock(benchmark::State& state, double blocksPerIteration) {
  state.counters["fraction_of_block"] = benchmark::Counter(
      kBlockSeconds * blocksPerIteration,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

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
  ReceiveView view = WindowView();
  view.ColumnDone = nullptr;
  view.LineDone = nullptr;
  uint32_t next = 0;
  for (auto _ : state) {
    AnalyseBlock(blocks[next++ & 7].data(), view);
    benchmark::ClobberMemory();
  }
  SetFractionOfBlock(state, 1.0);
}
BENCHMARK(BM_AnalyseBlock);

// Timer1's tick as the program runs it: gating, the ring, both frames, the strip's redraw request
// and, every sixth block, the synchronous repaint of the current line.
void BM_Timer1Tick(benchmark::State& state) {
  for (uint32_t i = 0; i < kCaptureSlots; ++i) {
    std::memcpy(CaptureRing[i], TestBlock(i).data(), kBlockLength * sizeof(int16_t));
  }
  CaptureStarted = 1;
  for (auto _ : state) {
    CaptureWriteCount = CaptureReadCount + 1;
    Form1->Timer1Timer();
  }
  SetFractionOfBlock(state, 1.0);
}
BENCHMARK(BM_Timer1Tick);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  Form1 = new TForm1();
  SetToneBands();
  ColumnRow = 12;
  ColumnX = 0;
  ResetEngine();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete Form1;
  return 0;
}
