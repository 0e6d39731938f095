// SPDX-License-Identifier: GPL-3.0-or-later
// The beacon on the real sound server, keying Hamlib's dummy rig through rigctld: two slots a
// minute apart, each slot's tone on the sink within 2 s of its time, PTT keyed only inside the
// slots and released at the end, and the recording read back by stacking the two copies. Again
// with both cores loaded. Skipped without rigctld and rigctl.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/audio_file.h"
#include "station/reception/schedule.h"
#include "tests/support/rigctld.h"
#include "tests/support/spawn_with_output.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SystemTime = std::chrono::system_clock::time_point;

constexpr char kText[] = "TEST";
constexpr char kCall[] = "Q1ABC";
// The slot's time to the tone on the sink: Tx ON on the next step of the schedule (0.1 s), two
// silent blocks (0.512 s), and the server's start of a new stream (PulseAudio's idle null sink
// takes it at its next wake-up).
constexpr double kToneWithin = 2.0;
// PTT stays keyed until the slot's sound is out of the sound card: after the sound's end on the
// sink, the two blocks the release waits (0.512 s) and the server's report of it. PTT is read by a
// second client, which takes its own time to start and ask.
constexpr auto kPttAfterSlot = 2000ms;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Wait(pid_t child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(20ms);
  }
  return status;
}

std::vector<int16_t> ReadSound(const fs::path& path) {
  AudioFileReader reader;
  std::string error;
  std::vector<int16_t> sound;
  if (!reader.Open(path.string(), error)) return sound;
  int16_t block[4096];
  for (long n; (n = reader.Read(block, 4096)) > 0;) sound.insert(sound.end(), block, block + n);
  return sound;
}

double Seconds(SystemTime t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

struct PttReading {
  SystemTime asked, answered;
  std::string value;
};

class BeaconE2e : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    program_ = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quintor2";
    ASSERT_TRUE(fs::exists(program_)) << program_;
    if (!rig_.Installed()) GTEST_SKIP() << "rigctld or rigctl missing";
    dir_ = fs::temp_directory_path() / ("quintor-beacon-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "config" / "quintor2");
    ASSERT_TRUE(rig_.Start());
    std::ofstream(dir_ / "config" / "quintor2" / "quintor2.conf")
        << "[ptt]\nmethod=hamlib\n[rig]\nmodel=2\nport=127.0.0.1:" << rig_.Port() << "\n";
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("XDG_CONFIG_HOME=", 0) != 0 && v.rfind("DISPLAY=", 0) != 0) env_.push_back(v);
    }
    env_.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    if (GetParam()) {
      for (int i = 0; i < 2; ++i) {
        spinners_.push_back(
            SpawnWithOutput({"sh", "-c", "while :; do :; done"}, env_, "/dev/null", "/dev/null"));
      }
    }
  }

  void TearDown() override {
    polling_ = false;
    if (poller_.joinable()) poller_.join();
    for (pid_t p : {beacon_, recorder_}) {
      if (p > 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    }
    for (pid_t p : spinners_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    rig_.Stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void PollPtt() {
    poller_ = std::thread([this] {
      while (polling_) {
        PttReading r;
        r.asked = std::chrono::system_clock::now();
        r.value = rig_.ReadPtt();
        r.answered = std::chrono::system_clock::now();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          readings_.push_back(r);
        }
        std::this_thread::sleep_for(100ms);
      }
    });
  }

  fs::path program_, dir_;
  std::vector<std::string> env_;
  rigctld_support::Rigctld rig_;
  std::vector<pid_t> spinners_;
  pid_t beacon_ = -1, recorder_ = -1;
  std::thread poller_;
  std::atomic<bool> polling_{true};
  std::mutex mutex_;
  std::vector<PttReading> readings_;
};

TEST_P(BeaconE2e, TwoSlotsOnTheMinuteKeyedOnlyInsideAndReadByStacking) {
  const fs::path wav = dir_ / "sink.wav";
  recorder_ = SpawnWithOutput({"python3", QUINTOR_SOURCE_DIR "/tests/support/timed_record.py",
                               wav.string(), "quintor_null.monitor"},
                              env_, dir_ / "rec.out", dir_ / "rec.err");
  ASSERT_GT(recorder_, 0);
  PollPtt();
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(rig_.ReadPtt(), "0");

  // The first slot a few seconds from now (--at within the minute), the second a minute later.
  const auto now = std::chrono::system_clock::now();
  const auto first = std::chrono::ceil<std::chrono::seconds>(now + 8s);
  const int at = static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(first.time_since_epoch()).count() % 60);
  char atText[8];
  std::snprintf(atText, sizeof atText, "00:%02d", at);
  beacon_ = SpawnWithOutput({program_.string(), "beacon", "--every", "1", "--at", atText, "--count",
                             "2", "--call", kCall, kText},
                            env_, dir_ / "out.txt", dir_ / "err.txt");
  ASSERT_GT(beacon_, 0);

  ScheduleSettings settings;
  settings.text = kText;
  settings.call = kCall;
  const auto airTime = SlotAirTime(settings);
  const SystemTime slots[2] = {first, first + 60s};
  const int status = Wait(beacon_, 150s);
  beacon_ = -1;
  ASSERT_NE(status, -1) << "the beacon did not end";
  const std::string out = ReadText(dir_ / "out.txt"), err = ReadText(dir_ / "err.txt");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << err;
  std::this_thread::sleep_for(3s);  // the recorder's own latency
  kill(recorder_, SIGTERM);
  ASSERT_NE(Wait(recorder_, 20s), -1);
  recorder_ = -1;
  polling_ = false;
  poller_.join();

  // A line for each slot sent, and nothing said on standard error.
  size_t sent = 0;
  for (size_t at = out.find(" sent: "); at != std::string::npos; at = out.find(" sent: ", at + 1))
    ++sent;
  EXPECT_EQ(sent, 2u) << out;
  EXPECT_EQ(err, "");

  // Each slot's tone reaches the sink within 2 s of its time. The recorder says by when its first
  // sample was surely made, so the times found are the latest the tones can have begun.
  const std::vector<int16_t> sound = ReadSound(wav);
  const double t0 = std::strtod(ReadText(wav.string() + ".t0").c_str(), nullptr);
  ASSERT_GT(t0, 0);
  double soundEnd[2] = {0, 0};  // the latest each slot's sound can have ended, UTC seconds
  for (int k = 0; k < 2; ++k) {
    const double from = Seconds(slots[k]) - 1.0;
    size_t i = static_cast<size_t>(std::max(0.0, (from - t0) * 8000));
    while (i < sound.size() && std::abs(sound[i]) < 3000) ++i;
    ASSERT_LT(i, sound.size()) << "no tone in slot " << k + 1;
    const double late = t0 + i / 8000.0 - Seconds(slots[k]);
    // And the whole slot is there: its sound lasts the air time less the two silent blocks at
    // its start and the quiet end of the identification, with nothing lost on the way.
    size_t end = i;
    const size_t limit = std::min(sound.size(), i + static_cast<size_t>(50 * 8000));
    for (size_t j = i; j < limit; ++j) {
      if (std::abs(sound[j]) >= 3000) end = j;
    }
    const double lasted = (end - i) / 8000.0;
    soundEnd[k] = t0 + end / 8000.0;
    const double air = std::chrono::duration<double>(airTime).count();
    std::printf("slot %d: the tone on the sink %.2f s after the slot's time, for %.2f s\n", k + 1,
                late, lasted);
    EXPECT_LT(late, kToneWithin) << "slot " << k + 1;
    EXPECT_GT(late, -0.3) << "slot " << k + 1 << " began before its time";
    EXPECT_GT(lasted, air - 0.512 - 1.5) << "slot " << k + 1 << " lost some of its sound";
    EXPECT_LT(lasted, air) << "slot " << k + 1;
  }

  // PTT: keyed inside each slot, never outside one, released at the end.
  bool keyedIn[2] = {false, false};
  for (const PttReading& r : readings_) {
    if (r.value != "1") continue;
    bool inside = false;
    for (int k = 0; k < 2; ++k) {
      // Keyed from the slot's time until its sound is out: bounded by the air time, and by the
      // end of the sound on the sink, which comes later by as long as the server took to start.
      const double until = std::max(Seconds(slots[k] + airTime), soundEnd[k]) +
                           std::chrono::duration<double>(kPttAfterSlot).count();
      if (r.answered >= slots[k] && Seconds(r.asked) <= until) {
        inside = true;
        keyedIn[k] = true;
      }
    }
    EXPECT_TRUE(inside) << "PTT keyed outside the slots at " << Seconds(r.asked) - Seconds(first)
                        << " s from the first; the sounds ended at " << soundEnd[0] - Seconds(first)
                        << " and " << soundEnd[1] - Seconds(first);
  }
  std::string keyedAt;  // what the poller saw, for a failure's message
  for (const PttReading& r : readings_) {
    if (r.value != "0")
      keyedAt += " " + std::to_string(std::lround(Seconds(r.asked) - Seconds(first))) + ":" +
                 (r.value.empty() ? "?" : r.value);
  }
  EXPECT_TRUE(keyedIn[0] && keyedIn[1])
      << readings_.size() << " readings; not 0, s from the first slot:" << keyedAt;
  ASSERT_FALSE(readings_.empty());
  EXPECT_EQ(readings_.back().value, "0");
  EXPECT_EQ(rig_.ReadPtt(), "0");

  // The far end stacks the two copies and reads the text.
  if (const char* keep = std::getenv("QUINTOR_KEEP_RECORDING"))
    fs::copy_file(wav, keep, fs::copy_options::overwrite_existing);
  const fs::path json = dir_ / "read.json";
  const pid_t reader = SpawnWithOutput(
      {program_.string(), "read", wav.string(), "--stack", "2", "--json", json.string()}, env_,
      dir_ / "read.out", dir_ / "read.err");
  ASSERT_GT(reader, 0);
  const int read = Wait(reader, 60s);
  ASSERT_TRUE(WIFEXITED(read) && WEXITSTATUS(read) == 0) << ReadText(dir_ / "read.err");
  const std::string summary = ReadText(json);
  const size_t stack = summary.find("\"stack\"");
  ASSERT_NE(stack, std::string::npos) << summary;
  const size_t textAt = summary.find("\"text\": \"", stack);
  ASSERT_NE(textAt, std::string::npos) << summary;
  std::string stacked = summary.substr(textAt + 9);
  stacked = stacked.substr(0, stacked.find('"'));
  stacked.erase(0, stacked.find_first_not_of(' '));
  // The Morse identification after the text is no Hell, and may read as a letter or two.
  EXPECT_NE(stacked.find(kText), std::string::npos) << summary;
}

// A signal in the middle of a slot ends it at once: PTT released, the program gone.
TEST_P(BeaconE2e, ASignalEndsTheSlotAtOnce) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const auto first =
        std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now() + 3s);
    const int at = static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(first.time_since_epoch()).count() % 60);
    char atText[8];
    std::snprintf(atText, sizeof atText, "00:%02d", at);
    beacon_ = SpawnWithOutput(
        {program_.string(), "beacon", "--every", "1", "--at", atText, "--call", kCall, kText}, env_,
        dir_ / "out.txt", dir_ / "err.txt");
    ASSERT_GT(beacon_, 0);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (rig_.ReadPtt() != "1") {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the slot never keyed";
      ASSERT_EQ(waitpid(beacon_, nullptr, WNOHANG), 0) << ReadText(dir_ / "err.txt");
      std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(1s);
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(beacon_, sig), 0);
    const int status = Wait(beacon_, 10s);
    beacon_ = -1;
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(dir_ / "err.txt");
    EXPECT_LT(took, 2.0);
    EXPECT_EQ(rig_.ReadPtt(), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Load, BeaconE2e, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("BothCoresBusy") : std::string("Idle");
                         });

}  // namespace
