// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding speed: the longest character against a plain copy of the same 147456 bytes, and the
// one-off rendering of a Morse identification.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/cwid.h"
#include "core/encoder.h"
#include "core/signal_tables.h"
#include "core/state.h"

namespace {

void BM_EncodeM(benchmark::State& state) {
  BuildSignalTables();
  for (auto _ : state) {
    TxWriteCount = 0;
    EncodeHellCharacter('M');  // 36 blocks, 73728 samples
    benchmark::DoNotOptimize(TxRing[0]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 36 * kBlockLength * sizeof(int16_t));
}
BENCHMARK(BM_EncodeM);

void BM_MemcpySameBytes(benchmark::State& state) {
  std::vector<int16_t> src(36 * kBlockLength, 1);
  for (auto _ : state) {
    std::memcpy(TxRing, src.data(), src.size() * sizeof(int16_t));
    benchmark::DoNotOptimize(TxRing[0]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * src.size() * sizeof(int16_t));
}
BENCHMARK(BM_MemcpySameBytes);

void BM_BuildCwId12(benchmark::State& state) {
  BuildEdgeRamp();
  for (auto _ : state) {
    BuildCwId(1000.0f, "Q1ABCDEFGHIJ");  // 12 characters
    benchmark::DoNotOptimize(CwIdSamples[0]);
  }
}
BENCHMARK(BM_BuildCwId12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
