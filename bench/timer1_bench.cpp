// Timer1's whole tick in the window, as a fraction of the 0.256 s the block lasts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "station/startup.h"
#include "core/state.h"
#include "receiver/controls.h"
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
