// SPDX-License-Identifier: GPL-3.0-or-later
// One playback refill that takes the longest character (36 blocks) from the transmit buffer, timed
// against the 0.256 s a block lasts; the argument is how much Sent Data already holds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <string>

#include "core/encoder.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "platform/audio.h"
#include "station/startup.h"
#include "transmitter/playback.h"
#include "ui/form1.h"

namespace {

// A device that takes buffers and does nothing, so only the refill itself is measured.
class NullOutput final : public AudioOutput {
 public:
  bool Open(uint32_t, AudioDoneFn) override { return true; }
  void Write(const int16_t*, uint32_t, uint32_t) override {}
  void Reset() override {}
  void Close() override {}
};

void BM_RefillLongestCharacter(benchmark::State& state) {
  NullOutput device;
  UseAudioOutput(&device);
  Form1 = new TForm1();
  BuildSignalTables();
  ResetEngine();
  Transmitting = 1;
  OpenAudioOutput(SampleRate);
  std::string sent;
  while (sent.size() < static_cast<size_t>(state.range(0))) sent += "CQ CQ DE Q1ABC ";
  sent.resize(static_cast<size_t>(state.range(0)));
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Form1->Memo4->SetText("M");  // 6 columns, 73728 samples
    Form1->Memo1->SetText(sent);
    TxReadCount = TxWriteCount = 0;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    RefillOutput();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double block = static_cast<double>(kBlockLength) / kSampleRate;
  state.counters["of_block"] = seconds / static_cast<double>(state.iterations()) / block;
  Transmitting = 0;
  CloseAudioOutput();
  UseAudioOutput(nullptr);
  delete Form1;
  Form1 = nullptr;
}
// Sent Data holds at most 4096 characters (it keeps the newest 3072 and trims 1024 at a time);
// the last case is a refill that trims.
BENCHMARK(BM_RefillLongestCharacter)
    ->Arg(20)
    ->Arg(2000)
    ->Arg(4096)
    ->Arg(4097)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
