// SPDX-License-Identifier: GPL-3.0-or-later
// Timer1's whole tick in the window, as a fraction of the 0.256 s the block lasts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/receive_blocks.h"
#include "core/state.h"
#include "receiver/controls.h"
#include "station/startup.h"
#include "ui/form1.h"

namespace {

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
