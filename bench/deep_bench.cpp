// SPDX-License-Identifier: GPL-3.0-or-later
// Deep receiver speed, as ratios to real time: the cost of one 2048-sample block (0.256 s) in
// live use, and reading a 10- and a 30-minute recording the way `quintor2 read` does (libsndfile
// in pieces, the receiver with whole-recording settings), with the heap it needed for each.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/deep/receiver.h"
#include "core/deep/stacker.h"
#include "tests/support/channel.h"

namespace {

constexpr double kBlockSeconds = 2048 / 8000.0;

// About `minutes` of a repeated call at -20 dB with an offset and a clock error.
std::vector<float> Recording(double minutes) {
  std::string text;
  while (text.size() < minutes * 60 / 7.5) text += "CQ CQ DE Q1ABC Q1ABC PSE K ";
  ChannelConfig c;
  c.snrDb = -20;
  c.offsetHz = 13;
  c.clockPpm = 120;
  c.seed = 99;
  return Channel(c).Transmit(EncodeText(text));
}

// Heap in use, MB: sampled while reading, it shows whether memory grows with the length.
double HeapMegabytes() {
  return mallinfo2().uordblks / 1048576.0;
}

// Ten minutes of noise alone at the same level, as most of a listener's day.
std::vector<float> QuietAir() {
  ChannelConfig c;
  c.snrDb = -20;
  c.leadSeconds = 600;
  c.seed = 98;
  return Channel(c).Transmit(EncodeText(""));
}

// Args: blocks between provisional readings (0: none; 16, 4.1 s, is what a reception does), and
// 1 for quiet air instead of the call.
void BM_LiveBlock(benchmark::State& state) {
  static const std::vector<float> call = Recording(10), quiet = QuietAir();
  const std::vector<float>& audio = state.range(1) ? quiet : call;
  const int every = static_cast<int>(state.range(0));
  deep::Receiver receiver(deep::ReceiverConfig::Live());
  const size_t blocks = audio.size() / 2048;
  size_t at = 0;
  long n = 0;
  double spent = 0, provisional = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    receiver.Push(&audio[at * 2048], 2048);
    // What a window would do with the results each block.
    benchmark::DoNotOptimize(receiver.TakePixels());
    benchmark::DoNotOptimize(receiver.TakeColumns());
    benchmark::DoNotOptimize(receiver.TakeChars());
    benchmark::DoNotOptimize(receiver.TakeLines());
    if (every > 0 && ++n % every == 0) {
      const auto before = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(receiver.Provisional());
      provisional +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    }
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    at = (at + 1) % blocks;
  }
  // Share of a block's 0.256 s spent on it (target at most 0.002), and the part of it the
  // provisional readings take.
  state.counters["share_of_block"] = spent / state.iterations() / kBlockSeconds;
  state.counters["provisional_share"] = provisional / state.iterations() / kBlockSeconds;
}
BENCHMARK(BM_LiveBlock)
    ->Args({0, 0})
    ->Args({16, 0})
    ->Args({0, 1})
    ->Args({16, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A recording on disk, written once: 16-bit WAV as a recorder makes it.
std::string RecordingFile(double minutes) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("deep_bench_" + std::to_string(int(minutes)) + "min_" + std::to_string(getpid()) + ".wav"))
          .string();
  if (std::filesystem::exists(path)) return path;
  const std::vector<int16_t> pcm = ToPcm16(Recording(minutes));
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
  sf_close(f);
  return path;
}

void BM_ReadRecording(benchmark::State& state) {
  const double minutes = static_cast<double>(state.range(0));
  const std::string path = RecordingFile(minutes);
  double seconds = 0, heap = 0;
  size_t lines = 0;
  const double before = HeapMegabytes();
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    deep::Receiver receiver(deep::ReceiverConfig::File());
    std::vector<deep::StackPixel> pixels;  // as `read --stack` keeps them
    std::vector<short> shorts(4096);
    std::vector<float> piece(4096);
    for (sf_count_t got; (got = sf_read_short(f, shorts.data(), 4096)) > 0;) {
      for (sf_count_t i = 0; i < got; ++i) piece[i] = shorts[i] / 32768.0f;
      receiver.Push(piece.data(), static_cast<size_t>(got));
      for (const deep::SoftPixel& p : receiver.TakePixels())
        pixels.push_back({p.index, p.llr, p.present});
      receiver.TakeColumns();
      receiver.TakeChars();
      lines += receiver.TakeLines().size();
      heap = std::max(heap, HeapMegabytes() - before);
    }
    receiver.Finish();
    lines += receiver.TakeLines().size();
    sf_close(f);
    seconds = info.frames / 8000.0;
  }
  // Multiple of real time (target at least 1000) and the most heap the reading used (flat in
  // the length: the same for 10 and 30 minutes).
  state.counters["x_real_time"] =
      benchmark::Counter(seconds * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["heap_MB"] = heap;
  state.counters["lines"] = static_cast<double>(lines) / state.iterations();
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadRecording)
    ->Arg(10)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
