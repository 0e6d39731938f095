// SPDX-License-Identifier: GPL-3.0-or-later
// A day of `quintor2 listen` at full speed, only the sound card and the clock simulated: resident
// memory and heap each simulated hour. Usage: listen_memory [HOURS] [ARCHIVE-DIR] [--stack]
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/audio.h"
#include "station/reception/listener.h"
#include "tests/support/channel.h"

namespace {

constexpr double kNoiseRms = 1000;  // the receiver's noise, 16-bit units
constexpr double kSnrDb = 0;        // the call's signal over the noise in 2500 Hz
constexpr int kCallEveryBlocks = 10 * 60 * 8000 / 2048;  // a call each ten minutes

// A sound card that is never late: each buffer handed to it is filled at once and returned.
class GeneratorInput : public AudioInput {
 public:
  GeneratorInput() {
    // The call, scaled so its tones have the set SNR against the noise in 2500 Hz.
    std::vector<int16_t> clean = EncodeText("CQ CQ DE Q1ABC Q1ABC K");
    double peak = 1;
    for (int16_t s : clean) peak = std::max(peak, std::abs(double(s)));
    const double amplitude = std::sqrt(2 * 0.625 * std::pow(10, kSnrDb / 10)) * kNoiseRms;
    call_.resize(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) call_[i] = float(clean[i] * amplitude / peak);
  }
  bool Open(uint32_t, AudioDoneFn done) override {
    done_ = done;
    return true;
  }
  void AddBuffer(int16_t* data, uint32_t samples, uint32_t user) override {
    if (!started_) {
      queued_.push_back({data, samples, user});
      return;
    }
    Fill(data, samples);
    done_(user);
  }
  void Start() override {
    started_ = true;
    for (const Pending& p : queued_) AddBuffer(p.data, p.samples, p.user);
    queued_.clear();
  }
  void Stop() override { started_ = false; }
  void Reset() override {}
  void Close() override {}
  int64_t Blocks() const { return blocks_; }

 private:
  struct Pending {
    int16_t* data;
    uint32_t samples, user;
  };
  // Gaussian noise (sum of four uniforms) and, from each call's start, its samples added.
  void Fill(int16_t* out, uint32_t n) {
    const int64_t block = blocks_++;
    const int64_t into = block % kCallEveryBlocks;
    for (uint32_t i = 0; i < n; ++i) {
      double u = 0;
      for (int k = 0; k < 4; ++k) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        u += double(state_ >> 11) * (1.0 / 9007199254740992.0);
      }
      double s = (u - 2.0) * std::sqrt(3.0) * kNoiseRms;
      const size_t at = static_cast<size_t>(into) * n + i;
      if (at < call_.size()) s += call_[at];
      out[i] = static_cast<int16_t>(std::clamp(std::lround(s), -32768L, 32767L));
    }
  }
  AudioDoneFn done_ = nullptr;
  bool started_ = false;
  std::vector<Pending> queued_;
  std::vector<float> call_;
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
  int64_t blocks_ = 0;
};

double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 24;
  std::string folder = argc > 2 ? argv[2] : "";
  const bool stack = argc > 3 && std::string(argv[3]) == "--stack";
  bool temporary = false;
  if (folder.empty()) {
    char pattern[] = "/tmp/quintor-listen-memory-XXXXXX";
    folder = mkdtemp(pattern);
    temporary = true;
  }
  GeneratorInput card;
  UseAudioInput(&card);
  // 2026-12-17T00:00:00Z, moving on a block with every block the card has filled.
  const UtcTime start = UtcFromSeconds(1797465600);
  auto clock = [&] {
    return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       std::chrono::duration<double>(card.Blocks() * 0.256));
  };
  ListenOptions options;
  options.archiveFolder = folder;
  options.audio = true;
  options.stack = stack;
  std::FILE* text = std::fopen("/dev/null", "w");
  Listener listener(options, clock, text);
  std::string error;
  if (!listener.Start(error)) {
    std::fprintf(stderr, "listen_memory: %s\n", error.c_str());
    return 1;
  }
  const int64_t perHour = static_cast<int64_t>(3600 / 0.256);
  const int64_t total = static_cast<int64_t>(hours * perHour);
  std::printf("hour  resident MiB  heap MiB  lines  files  wall s\n");
  const auto wall = std::chrono::steady_clock::now();
  int64_t analysed = 0, nextReport = 0;
  while (analysed < total) {
    if (analysed >= nextReport) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
      std::printf("%4lld  %12.1f  %8.1f  %5d  %5d  %6.1f\n",
                  static_cast<long long>(analysed / perHour), ResidentMiB(),
                  mallinfo2().uordblks / 1048576.0, listener.LinesPrinted(),
                  listener.ArchiveInUse()->FilesWritten(), seconds);
      std::fflush(stdout);
      nextReport += perHour;
    }
    analysed += listener.Poll();
  }
  listener.Finish();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  std::printf("%4.0f  %12.1f  %8.1f  %5d  %5d  %6.1f  (end)\n", hours, ResidentMiB(),
              mallinfo2().uordblks / 1048576.0, listener.LinesPrinted(),
              listener.ArchiveInUse()->FilesWritten(), seconds);
  std::printf("%.0f hours of listening in %.0f s: %.0fx real time\n", hours, seconds,
              hours * 3600 / seconds);
  std::fclose(text);
  UseAudioInput(nullptr);
  if (temporary) std::filesystem::remove_all(folder);
  return 0;
}
