// SPDX-License-Identifier: GPL-3.0-or-later
// Devices chosen by the sound server's own names, on a private PulseAudio and a private PipeWire:
// a second null sink beside the default one, listed with its monitor, received from and
// transmitted into by name, and unplugged (its module unloaded) and plugged back under the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/cwid.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "platform/audio_devices.h"
#include "receiver/capture.h"
#include "receiver/controls.h"
#include "receiver/receive_tap.h"
#include "station/ptt.h"
#include "station/switching.h"
#include "tests/support/channel.h"
#include "tests/support/harness.h"
#include "tests/support/private_pipewire.h"
#include "tests/support/private_pulse.h"
#include "tests/support/process_signals.h"
#include "tests/support/spawn_with_output.h"
#include "tests/support/wav_file.h"
#include "transmitter/playback.h"
#include "ui/form1.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The sink chosen by name; the default sink beside it is quintor_null.
constexpr char kSink[] = "quintor_dev";
constexpr char kMonitor[] = "quintor_dev.monitor";
constexpr char kText[] = "CQ";

template <typename Stop>
bool RunUntil(Clock::duration limit, Stop stop) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (stop()) return true;
    ProcessEvents();
    std::this_thread::sleep_for(2ms);
  }
  return stop();
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

std::string FileText(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Waits for a process to end, at most `limit`; its wait status, or -1.
int Wait(pid_t child, Clock::duration limit) {
  const auto end = Clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > end) return -1;
    std::this_thread::sleep_for(20ms);
  }
  return status;
}

// What the window's analysis heard, block by block, passed on to whoever listened before.
class Heard : public ReceiveTap {
 public:
  explicit Heard(ReceiveTap* next) : next_(next) {}
  void BlockAnalysed(const int16_t* samples, uint32_t count) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      samples_.insert(samples_.end(), samples, samples + count);
    }
    if (next_) next_->BlockAnalysed(samples, count);
  }
  void LineCompleted(const PixelSurface& line) override {
    if (next_) next_->LineCompleted(line);
  }
  std::vector<int16_t> Samples() {
    std::lock_guard<std::mutex> hold(lock_);
    return samples_;
  }

 private:
  ReceiveTap* next_;
  std::mutex lock_;
  std::vector<int16_t> samples_;
};

// The parameter: which sound server.
class DeviceByNameE2e : public ::testing::TestWithParam<const char*>, public Harness {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "PipeWire") {
      const std::string missing = PrivatePipeWire::Missing();
      if (!missing.empty()) GTEST_SKIP() << "PipeWire cannot run here: " << missing;
      pipewire_ = std::make_unique<PrivatePipeWire>();
      ASSERT_TRUE(pipewire_->Start()) << "the private PipeWire did not start";
    } else {
      if (!PrivatePulse::Installed()) GTEST_SKIP() << "pulseaudio is not installed";
      pulse_ = std::make_unique<PrivatePulse>();
      ASSERT_TRUE(pulse_->Start()) << "the test's own PulseAudio daemon did not start";
    }
    ASSERT_TRUE(PlugIn()) << "no second null sink";
    program_ = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quintor2";
    dir_ = fs::temp_directory_path() / ("quintor-by-name-" + std::to_string(getpid()));
    fs::create_directories(dir_);

    std::strcpy(Callsign, "Q1ABC");
    std::strcpy(PttPort, "COM1");
    BuildSignalTables();
    BuildCwId(kCwIdHz);
    ResetEngine();
    SetToneBands();
    UseAudioInput(nullptr);
    UseAudioOutput(nullptr);
    UseCaptureClock(nullptr);
    UseTransmitClock(nullptr);
    ChooseAudioDevices({kMonitor, kPulseHostApi}, {kSink, kPulseHostApi});
  }

  void TearDown() override {
    if (heard_) SetReceiveTap(tapBefore_);
    ShutdownEngine();
    CloseAudioInput();
    ClearReadyQueue();
    ChooseAudioDevices({}, {});
    for (pid_t& pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
    pipewire_.reset();
    pulse_.reset();
  }

  // The sink's module loaded, as a USB codec plugged in; false if the server refused it.
  bool PlugIn() {
    const std::string index =
        Output(std::string("pactl load-module module-null-sink sink_name=") + kSink);
    module_ = std::atoi(index.c_str());
    if (index.empty()) return false;
    return !pipewire_ || PrivatePipeWire::WaitForSink(kSink);
  }
  bool Unplug() { return PrivatePulse::Shell("pactl unload-module " + std::to_string(module_)); }

  pid_t Start(std::vector<std::string> args, const std::string& name) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    const pid_t pid = SpawnWithOutput(args, env, dir_ / (name + ".out"), dir_ / (name + ".err"));
    if (pid > 0) children_.push_back(pid);
    return pid;
  }
  int Finish(pid_t pid, Clock::duration limit) {
    const int status = Wait(pid, limit);
    if (status != -1) std::erase(children_, pid);
    return status;
  }

  // The message played into the sink chosen by name, while the default sink carries a steady
  // 1000 Hz tone: what is read can only have come from the chosen sink's monitor.
  void PlayTheMessage(Clock::duration* length) {
    const fs::path message = dir_ / "message.wav", tone = dir_ / "tone.wav";
    // Two seconds of quiet first: a sink woken from idle (PipeWire's especially) may drop its
    // first moments, which is the server waking, not the device chosen by name.
    std::vector<int16_t> samples(2 * 8000, 0);
    const std::vector<int16_t> text = EncodeText(kText);
    samples.insert(samples.end(), text.begin(), text.end());
    WriteWav(message.string(), samples);
    std::vector<int16_t> steady(samples.size());
    for (size_t i = 0; i < steady.size(); ++i) {
      steady[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
    }
    WriteWav(tone.string(), steady);
    *length = std::chrono::milliseconds(samples.size() / 8);
    Start({"paplay", "--device=quintor_null", tone.string()}, "tone");
    player_ = Start({"paplay", std::string("--device=") + kSink, message.string()}, "paplay");
  }

  // quintor2 read of samples: its text.
  std::string Read(const std::vector<int16_t>& samples, const std::string& name) {
    const fs::path wav = dir_ / (name + ".wav");
    WriteWav(wav.string(), samples);
    const pid_t reader = Start({program_.string(), "read", wav.string()}, name + "-read");
    const int status = Finish(reader, 120s);
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << FileText(dir_ / (name + "-read.err"));
    return FileText(dir_ / (name + "-read.out"));
  }

  std::unique_ptr<PrivatePulse> pulse_;
  std::unique_ptr<PrivatePipeWire> pipewire_;
  std::unique_ptr<Heard> heard_;
  ReceiveTap* tapBefore_ = nullptr;
  int module_ = -1;
  fs::path program_, dir_;
  std::vector<pid_t> children_;
  pid_t player_ = -1;
};

TEST_P(DeviceByNameE2e, DevicesListsTheSinkAndItsMonitorByName) {
  const std::string listed = Output(program_.string() + " devices 2>&1");
  EXPECT_TRUE(
      std::regex_search(listed, std::regex(R"((^|\n)    out +\d+  PulseAudio +quintor_dev  )")))
      << listed;
  EXPECT_TRUE(
      std::regex_search(listed, std::regex(R"((^|\n)in +\d+  PulseAudio +quintor_dev\.monitor  )")))
      << listed;
  // The default sink beside it, and ALSA's devices after the server's.
  EXPECT_NE(listed.find("quintor_null.monitor"), std::string::npos) << listed;
  const size_t alsa = listed.find("  ALSA ");
  if (alsa != std::string::npos) {
    EXPECT_LT(listed.find(kMonitor), alsa) << listed;
  }
}

TEST_P(DeviceByNameE2e, TheWindowReceivesFromTheMonitorChosenByName) {
  OpenWindow();
  tapBefore_ = CurrentReceiveTap();
  heard_ = std::make_unique<Heard>(tapBefore_);
  SetReceiveTap(heard_.get());
  OpenAudioInput(SampleRate);
  ASSERT_NE(InputBlock, nullptr) << ::testing::PrintToString(boxes);
  EXPECT_EQ(OpenedAudioInput().name, kMonitor);
  EXPECT_EQ(OpenedAudioInput().hostApi, kPulseHostApi);
  ASSERT_TRUE(RunUntil(10s, [] { return CaptureReadCount >= 2; })) << "no sound from the monitor";
  Clock::duration length;
  PlayTheMessage(&length);
  RunUntil(length + 20s, [&] { return waitpid(player_, nullptr, WNOHANG) == player_; });
  // The server's buffering and the window's last blocks still hold the end.
  RunUntil(3s, [] { return false; });
  CloseAudioInput();
  EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
  EXPECT_EQ(Read(heard_->Samples(), "window"), std::string(kText) + "\n");
}

TEST_P(DeviceByNameE2e, ListenReceivesFromTheMonitorChosenByName) {
  const pid_t listener = Start({program_.string(), "listen", "--device", kMonitor}, "listen");
  ASSERT_GT(listener, 0);
  const auto ready = Clock::now() + 20s;
  while (!(CaughtSignals(listener) & (1ull << (SIGTERM - 1)))) {
    ASSERT_LT(Clock::now(), ready) << FileText(dir_ / "listen.err");
    ASSERT_EQ(waitpid(listener, nullptr, WNOHANG), 0) << FileText(dir_ / "listen.err");
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(1500ms);
  Clock::duration length;
  PlayTheMessage(&length);
  Finish(player_, length + 20s);
  std::this_thread::sleep_for(3s);
  ASSERT_EQ(kill(listener, SIGTERM), 0);
  const int status = Finish(listener, 20s);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << FileText(dir_ / "listen.err");
  const std::string out = FileText(dir_ / "listen.out");
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  CQ\n)")))
      << out << FileText(dir_ / "listen.err");
}

TEST_P(DeviceByNameE2e, TheWindowTransmitsIntoTheSinkChosenByName) {
  OpenWindow();
  // Recorded as a user would, from the chosen sink's monitor; the default sink is not used.
  const fs::path raw = dir_ / "sent.raw";
  const pid_t recorder =
      Start({"parecord", "--raw", "--rate=8000", "--channels=1", "--format=s16le",
             std::string("--device=") + kMonitor, raw.string()},
            "parecord");
  ASSERT_GT(recorder, 0);
  RunUntil(1s, [] { return false; });
  OpenAudioInput(SampleRate);
  ASSERT_NE(InputBlock, nullptr) << ::testing::PrintToString(boxes);
  OpenComPort();
  Form1->Memo4->SetText(kText);
  Form1->Button1->Click();
  ASSERT_EQ(Form1->Button1->Caption(), "Tx OFF");
  EXPECT_EQ(OpenedAudioOutput().name, kSink);
  // Both characters and some idle after them.
  const auto end = Clock::now() + 24s;
  while (Clock::now() < end) {
    RunUntil(100ms, [] { return false; });
    ASSERT_EQ(Form1->Button1->Caption(), "Tx OFF") << ::testing::PrintToString(boxes);
  }
  Form1->Button1->Click();
  RunUntil(3s, [] { return false; });
  kill(recorder, SIGINT);
  Finish(recorder, 10s);
  EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
  const std::string bytes = FileText(raw);
  std::vector<int16_t> sent(bytes.size() / 2);
  std::memcpy(sent.data(), bytes.data(), sent.size() * 2);
  ASSERT_GT(sent.size(), 8000u * 20) << "the recording is short";
  // The text first; Tx OFF cuts the idle after it wherever it stands, which the reader may take
  // for a stroke of one more character.
  const std::string read = Read(sent, "sent");
  EXPECT_EQ(read.substr(0, read.find_first_of(" '\n")), kText) << read;
}

// Unplugged while transmitting: PTT released at once, as for a lost server; capture waits for the
// device by name and comes back with it, never from the default sink meanwhile.
TEST_P(DeviceByNameE2e, UnpluggedWhileTransmittingReleasesPttAndCaptureComesBackByName) {
  OpenWindow();
  // Something records the sink, as in the other loss tests: a small stream on a null sink
  // nobody reads may stay corked. The recorder ends with the sink.
  ASSERT_GT(Start({"parecord", "--raw", "--rate=8000", "--channels=1", "--format=s16le",
                   "--latency-msec=50", std::string("--device=") + kMonitor, "/dev/null"},
                  "parecord"),
            0);
  RunUntil(1s, [] { return false; });
  OpenAudioInput(SampleRate);
  ASSERT_NE(InputBlock, nullptr) << ::testing::PrintToString(boxes);
  OpenComPort();
  const int handle = PttHandle;
  ASSERT_GE(handle, 0);
  Form1->Button1->Click();
  ASSERT_TRUE(lines.Keyed(handle));
  const uint64_t before = OutputBlocksReturned();
  ASSERT_TRUE(RunUntil(10s, [&] { return OutputBlocksReturned() - before >= 2; }))
      << "the sink takes no sound " << ::testing::PrintToString(boxes);

  ASSERT_TRUE(Unplug());
  const auto lost = Clock::now();
  RunUntil(10s, [&] { return !lines.Keyed(handle); });
  const auto released = Clock::now() - lost;
  std::printf("PTT released %lld ms after the sink's module was unloaded\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(released).count()));
  EXPECT_FALSE(lines.Keyed(handle));
  EXPECT_LT(released, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(released).count()
                          << " ms";
  EXPECT_EQ(Form1->Button1->Caption(), "Tx ON");
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[0].text.rfind(std::string("Audio Output Device Stopped\n\"") + kSink + "\"", 0),
            0u)
      << boxes[0].text;

  // Not from the default sink's monitor meanwhile: capture waits for the one chosen.
  RunUntil(3s, [] { return false; });
  EXPECT_EQ(InputBlock, nullptr) << "capture opened " << OpenedAudioInput().name;
  ASSERT_TRUE(PlugIn());
  ASSERT_TRUE(RunUntil(40s, [] { return InputBlock != nullptr; })) << "capture never came back";
  EXPECT_EQ(OpenedAudioInput().name, kMonitor);
  const uint32_t from = CaptureWriteCount;
  EXPECT_TRUE(RunUntil(10s, [&] { return CaptureWriteCount - from >= 3; }))
      << "capture reopened, but no sound comes";
  EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_FALSE(lines.Keyed(handle));
}

// Unplugged while receiving: the window says so, naming the device, and receives again from it
// once it is back.
TEST_P(DeviceByNameE2e, UnpluggedWhileReceivingIsToldAndComesBackByName) {
  TForm1& form = OpenWindow();
  OpenAudioInput(SampleRate);
  ASSERT_NE(InputBlock, nullptr) << ::testing::PrintToString(boxes);
  ASSERT_TRUE(RunUntil(10s, [] { return CaptureWriteCount >= 3; }));
  ASSERT_TRUE(Unplug());
  ASSERT_TRUE(RunUntil(10s, [&] { return !boxes.empty(); })) << "the loss was never noticed";
  EXPECT_EQ(boxes[0].text.rfind(std::string("Audio Input Device Stopped\n\"") + kMonitor + "\"", 0),
            0u)
      << boxes[0].text;
  EXPECT_EQ(InputBlock, nullptr);
  RunUntil(3s, [] { return false; });
  EXPECT_EQ(InputBlock, nullptr) << "capture opened " << OpenedAudioInput().name;
  ASSERT_TRUE(PlugIn());
  ASSERT_TRUE(RunUntil(40s, [] { return InputBlock != nullptr; })) << "capture never came back";
  EXPECT_EQ(OpenedAudioInput().name, kMonitor);
  const uint32_t from = CaptureWriteCount;
  EXPECT_TRUE(RunUntil(10s, [&] { return CaptureWriteCount - from >= 3; }));
  RunUntil(600ms, [] { return false; });
  EXPECT_EQ(form.StatusText(), "Receiving");
  EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
}

INSTANTIATE_TEST_SUITE_P(Servers, DeviceByNameE2e, ::testing::Values("PulseAudio", "PipeWire"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
