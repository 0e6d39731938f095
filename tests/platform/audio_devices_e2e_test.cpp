// SPDX-License-Identifier: GPL-3.0-or-later
// Devices chosen by name on the test sound server: a second null sink with ALSA devices of its own
// carries a tone of its own, at the engine's rate and as a card that takes 48000 only.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "platform/audio_devices.h"
#include "platform/portaudio/pa_input.h"
#include "platform/portaudio/pa_output.h"
#include "platform/portaudio/sound_system.h"
#include "station/startup.h"
#include "tests/support/audio_test_tools.h"
#include "tests/support/wav_file.h"

extern char** environ;

namespace {

// The named sink carries one tone while the default carries another, so what the program hears
// and where its sound lands show which device it opened.
constexpr char kSink[] = "quintor_named";
// The named sink's two ALSA devices, beside ALSA's own "default" and "pulse".
constexpr char kAlsaDevices[] =
    "pcm.quintor_named_out { type pulse device \"quintor_named\" }\n"
    "pcm.quintor_named_in { type pulse device \"quintor_named.monitor\" }\n";
const AudioDeviceChoice kNamedIn{"quintor_named_in", "ALSA"};
const AudioDeviceChoice kNamedOut{"quintor_named_out", "ALSA"};

pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

// PortAudio, but every device takes 48000 only, as a raw card may.
class Only48000 : public SoundSystem {
 public:
  std::vector<AudioDeviceInfo> Devices() override { return real_.Devices(); }
  int DefaultDevice(AudioDirection d) override { return real_.DefaultDevice(d); }
  FormatCheck Check(int device, AudioDirection d, double rate) override {
    if (rate != 48000) return {FormatCheck::RateRefused, "Invalid sample rate"};
    return real_.Check(device, d, rate);
  }
  std::unique_ptr<SoundStream> OpenCapture(int device, double rate, unsigned long frames,
                                           double latency, bool pinned,
                                           std::string* reason) override {
    return real_.OpenCapture(device, rate, frames, latency, pinned, reason);
  }
  std::unique_ptr<SoundStream> OpenPlayback(int device, double rate, unsigned long frames,
                                            double latency, bool pinned, PlaybackFill fill,
                                            void* context, std::string* reason) override {
    return real_.OpenPlayback(device, rate, frames, latency, pinned, fill, context, reason);
  }

 private:
  SoundSystem& real_ = PortAudioSoundSystem();
};

// The parameter: whether the devices must run at a rate of their own.
class NamedDeviceE2e : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    // Before PortAudio first looks: ALSA's own configuration and the two devices after it.
    alsaConfig = "/tmp/quintor-alsa-" + std::to_string(getpid()) + ".conf";
    std::ofstream(alsaConfig) << kAlsaDevices;
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + alsaConfig).c_str(), 1);
    const std::string index = Output(std::string("pactl load-module module-null-sink sink_name=") +
                                     kSink + " 2>/dev/null");
    module = std::atoi(index.c_str());
    if (index.empty()) module = -1;
  }
  static void TearDownTestSuite() {
    if (module >= 0) Output("pactl unload-module " + std::to_string(module));
    unlink(alsaConfig.c_str());
  }

  void SetUp() override {
    ASSERT_GE(module, 0) << "no second null sink (is the test sound server running?)";
    ClearNotices();
    UseSoundSystem(GetParam() ? &only48000 : nullptr);
    base = "/tmp/quintor-devices-e2e-" + std::to_string(getpid());
  }
  void TearDown() override {
    for (pid_t pid : children) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    PortAudioInputDevice().Close();
    PortAudioOutput().Close();
    ChooseAudioDevices({}, {});
    UseSoundSystem(nullptr);
    for (const char* suffix : {"-1000.wav", "-500.wav", "-named.raw", "-default.raw"}) {
      unlink((base + suffix).c_str());
    }
  }

  pid_t StartRecorder(const std::string& source, const std::string& path) {
    pid_t pid = Spawn({"parecord", "--raw", "--rate=8000", "--channels=1", "--format=s16le",
                       "--latency-msec=50", "--device=" + source, path});
    if (pid > 0) children.push_back(pid);
    return pid;
  }

  std::vector<int16_t> StopRecorder(pid_t pid, const std::string& path) {
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    std::erase(children, pid);
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  double ExpectedRate() const { return GetParam() ? 48000 : kSampleRate; }

  static std::string alsaConfig;
  static int module;
  Only48000 only48000;
  std::string base;
  std::vector<pid_t> children;
};

std::string NamedDeviceE2e::alsaConfig;
int NamedDeviceE2e::module = -1;

TEST_P(NamedDeviceE2e, InputChosenByNameHearsItsOwnSource) {
  ChooseAudioDevices(kNamedIn, {});
  AudioInput& input = PortAudioInputDevice();
  ASSERT_TRUE(input.Open(kSampleRate, Record)) << input.OpenFailure();
  EXPECT_EQ(OpenedAudioInput().name, "quintor_named_in");
  EXPECT_EQ(OpenedAudioInput().rate, ExpectedRate());
  std::vector<std::vector<int16_t>> buffers(8, std::vector<int16_t>(kBlockLength));
  for (uint32_t i = 0; i < 8; ++i) input.AddBuffer(buffers[i].data(), kBlockLength, i);
  input.Start();

  // Blocks as they come, each handed back at once, with the time it came.
  std::vector<std::vector<int16_t>> blocks;
  std::vector<double> times;
  size_t seen = 0;
  const auto start = std::chrono::steady_clock::now();
  auto collect = [&](std::chrono::milliseconds span, size_t enough) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end && blocks.size() < enough) {
      for (std::vector<uint32_t> now = Notices(); seen < now.size(); ++seen) {
        blocks.push_back(buffers[now[seen]]);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        input.AddBuffer(buffers[now[seen]].data(), kBlockLength, now[seen]);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // The sound server takes a moment to start a stream; the tones wait for the first block.
  collect(std::chrono::milliseconds(5000), 1);
  ASSERT_FALSE(blocks.empty()) << "no sound comes from " << kNamedIn.name;

  // 1000 Hz into the named sink, 500 Hz into the default one at the same time.
  WriteWav(base + "-1000.wav", Tone(1000, 8000, 3 * 8000, 8000));
  WriteWav(base + "-500.wav", Tone(500, 8000, 3 * 8000, 8000));
  pid_t named = Spawn({"paplay", std::string("--device=") + kSink, base + "-1000.wav"});
  pid_t other = Spawn({"paplay", base + "-500.wav"});
  ASSERT_GT(named, 0);
  ASSERT_GT(other, 0);
  children = {named, other};
  collect(std::chrono::milliseconds(4500), SIZE_MAX);
  input.Close();

  // One notice per 0.256 s of sound, whatever rate the device ran at: the pace of the blocks, give
  // or take the reader's tenth of a second and the server's fragments.
  const double span = times.back() - times.front();
  std::printf("%zu blocks in %.2f s\n", blocks.size(), span);
  EXPECT_NEAR(span, (blocks.size() - 1) * 0.256, 0.5);

  // Through the receiver's own analysis: the named source's tone, never the default's.
  PixelSurface waterfall(512, 20), current(160, 24), previous(160, 24);
  ResetReceiver(waterfall, current, previous, true);
  ReceiveView view{waterfall, current, previous, nullptr, nullptr};
  int toneBlocks = 0;
  for (const auto& block : blocks) {
    AnalyseBlock(block.data(), view);
    float loudest = 0;
    int best = kFirstBin;
    for (int k = kFirstBin; k <= kLastBin; ++k) {
      if (Magnitudes[k] > loudest) loudest = Magnitudes[k], best = k;
    }
    EXPECT_LT(Magnitudes[257], 0.01f * Magnitudes[513] + 0.5f) << "the default source was heard";
    if (best == 513 && loudest > 50.0f) ++toneBlocks;
  }
  // Three seconds of tone are about eleven blocks, the first and last partly.
  EXPECT_GE(toneBlocks, 9);
  EXPECT_LE(toneBlocks, 13);
}

TEST_P(NamedDeviceE2e, OutputChosenByNamePlaysIntoItsOwnSink) {
  const std::string namedPath = base + "-named.raw", defaultPath = base + "-default.raw";
  pid_t named = StartRecorder(std::string(kSink) + ".monitor", namedPath);
  pid_t other = StartRecorder("quintor_null.monitor", defaultPath);
  ASSERT_GT(named, 0);
  ASSERT_GT(other, 0);
  for (int i = 0; i < 100; ++i) {
    struct stat a {
    }, b{};
    if (stat(namedPath.c_str(), &a) == 0 && a.st_size > 8000 &&
        stat(defaultPath.c_str(), &b) == 0 && b.st_size > 8000) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  ChooseAudioDevices({}, kNamedOut);
  AudioOutput& output = PortAudioOutput();
  ASSERT_TRUE(output.Open(kSampleRate, Record)) << output.OpenFailure();
  EXPECT_EQ(OpenedAudioOutput().name, "quintor_named_out");
  EXPECT_EQ(OpenedAudioOutput().rate, ExpectedRate());

  // Two buffers circulating, refilled as they come back, as the transmitter does.
  constexpr size_t kBlocks = 10;
  const std::vector<int16_t> tone = Tone(1000, 8000, kBlocks * kBlockLength, 8000);
  std::vector<int16_t> buffers[2] = {std::vector<int16_t>(kBlockLength),
                                     std::vector<int16_t>(kBlockLength)};
  size_t next = 0;
  auto queue = [&](uint32_t b) {
    std::copy_n(tone.begin() + next * kBlockLength, kBlockLength, buffers[b].begin());
    output.Write(buffers[b].data(), kBlockLength, b);
    ++next;
  };
  const auto start = std::chrono::steady_clock::now();
  queue(0);
  queue(1);
  size_t seen = 0;
  while (seen < kBlocks && std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
    for (std::vector<uint32_t> now = Notices(); seen < now.size(); ++seen) {
      if (next < kBlocks) queue(now[seen]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A buffer comes back when the sound system has taken it, the host's latency before it is heard.
  const auto latency = output.Latency();
  std::this_thread::sleep_for(latency + std::chrono::milliseconds(400));
  output.Close();
  std::vector<int16_t> namedSound = StopRecorder(named, namedPath);
  std::vector<int16_t> defaultSound = StopRecorder(other, defaultPath);

  // Every block came back once, at the pace of the sound card: ahead of it by no more than the
  // host's buffer (0.5 s, the two blocks queued at the start and the converter's share of one).
  ASSERT_EQ(seen, kBlocks);
  std::printf("%zu blocks played in %.2f s (host latency %lld ms)\n", kBlocks, seconds,
              static_cast<long long>(latency.count()));
  EXPECT_GT(seconds, kBlocks * 0.256 - std::chrono::duration<double>(latency).count() - 0.256);
  EXPECT_LT(seconds, (kBlocks + 4) * 0.256);

  // The tone lands in the named sink, for about as long as it was played, and nowhere else.
  size_t loud = 0;
  for (size_t at = 0; at + 400 <= namedSound.size(); at += 400) {
    const double mark = Power(namedSound, at, at + 400, 1000),
                 space = Power(namedSound, at, at + 400, 500);
    if (mark > 1e12 && mark > 100 * space) ++loud;
  }
  const double toneSeconds = loud * 400 / 8000.0;
  std::printf("named sink: %.2f s of tone (%zu samples recorded)\n", toneSeconds,
              namedSound.size());
  EXPECT_NEAR(toneSeconds, kBlocks * 0.256, 0.3);
  ASSERT_GT(defaultSound.size(), 8000u);
  for (size_t at = 0; at + 400 <= defaultSound.size(); at += 400) {
    ASSERT_LT(Power(defaultSound, at, at + 400, 1000), 1e8)
        << "sound in the default sink at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, NamedDeviceE2e, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ConvertedFrom48000" : "AtTheEngineRate";
                         });

}  // namespace
