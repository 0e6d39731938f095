// SPDX-License-Identifier: GPL-3.0-or-later
// Unattended listening on the real sound system: `quintor2 listen` with no display hears a played
// message, prints it stamped, and after SIGTERM leaves an archive that `read` reads the same.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "tests/station/reception_test_support.h"
#include "tests/support/process_signals.h"
#include "tests/support/spawn_with_output.h"
#include "tests/support/wav_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kText[] = "CQ Q1ABC";

class ListenE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quintor2";
    ASSERT_TRUE(fs::exists(program)) << program;
    dir = fs::temp_directory_path() / ("quintor-listen-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // No display of any kind: the listener must not need one.
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
          v.rfind("QT_QPA_PLATFORM=", 0) != 0)
        env.push_back(v);
    }
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir);
  }

  // Starts args with standard output and error into files; returns the process.
  pid_t Start(std::vector<std::string> args, const fs::path& out, const fs::path& err) {
    const pid_t child = SpawnWithOutput(args, env, out, err);
    EXPECT_GT(child, 0) << "could not start " << args[0];
    return child;
  }

  // Waits for a process to end, at most `seconds`; its wait status, or -1.
  static int Wait(pid_t child, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }

  fs::path program, dir;
  std::vector<std::string> env;
  pid_t pid = -1;
};

TEST_F(ListenE2eTest, HearsAPlayedMessageAndLeavesAnArchiveThatReadsTheSame) {
  const fs::path wav = dir / "message.wav";
  WriteWav(wav.string(), EncodeText(kText));
  const fs::path archive = dir / "archive";
  const int64_t before = UtcSeconds(std::chrono::system_clock::now());
  pid = Start({program.string(), "listen", "--archive", archive.string()}, dir / "out.txt",
              dir / "err.txt");
  ASSERT_GT(pid, 0);

  // Ready once it catches SIGTERM and capture runs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(CaughtSignals(pid) & (1ull << (SIGTERM - 1)))) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ReadText(dir / "err.txt");
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "ended early: " << ReadText(dir / "err.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  const pid_t player = Start({"paplay", wav.string()}, dir / "paplay.out", dir / "paplay.err");
  const double seconds = EncodeText(kText).size() / 8000.0;
  const int played = Wait(player, seconds + 30);
  ASSERT_TRUE(played >= 0 && WIFEXITED(played) && WEXITSTATUS(played) == 0)
      << "paplay failed: " << ReadText(dir / "paplay.err");
  // The sound server's buffering and a block or two still hold the end.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "ended early: " << ReadText(dir / "err.txt");
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const int status = Wait(pid, 20);
  const int64_t after = UtcSeconds(std::chrono::system_clock::now());
  ASSERT_NE(status, -1) << "still running after SIGTERM";
  pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(dir / "err.txt");

  // The text with its UTC stamp, which lies within the run.
  const std::string out = ReadText(dir / "out.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, std::regex(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)  (.*)\n)")))
      << out << ReadText(dir / "err.txt");
  EXPECT_EQ(m[2].str(), kText);
  const int64_t stamp = ParseStamp(m[1].str());
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);

  // The day's folder: the log as printed, pictures that open, audio closed under its own name.
  const fs::path day = archive / UtcDate(UtcFromSeconds(stamp));
  EXPECT_EQ(ReadText(day / "received.log"), out);
  std::vector<std::string> audio, pictures;
  for (const std::string& f : FilesUnder(archive)) {
    EXPECT_EQ(f.find(".part"), std::string::npos) << f;
    if (f.ends_with(".flac")) audio.push_back(f);
    if (f.ends_with(".png")) pictures.push_back(f);
  }
  // One chunk, or two when the run crossed a UTC hour; read as one recording either way.
  ASSERT_GE(audio.size(), 1u) << ::testing::PrintToString(FilesUnder(archive));
  ASSERT_LE(audio.size(), 2u) << ::testing::PrintToString(FilesUnder(archive));
  std::sort(audio.begin(), audio.end());
  std::vector<int16_t> heard;
  for (const std::string& chunk : audio) {
    AudioFileReader file;
    std::string error;
    ASSERT_TRUE(file.Open((archive / chunk).string(), error)) << error;
    int16_t block[4096];
    for (long n; (n = file.Read(block, std::size(block))) > 0;)
      heard.insert(heard.end(), block, block + n);
  }
  const fs::path recording = dir / "heard.wav";
  WriteWav(recording.string(), heard);
  ASSERT_GE(pictures.size(), 2u) << ::testing::PrintToString(FilesUnder(archive));
  bool classic = false, deep = false;
  for (const std::string& p : pictures) {
    EXPECT_FALSE(LoadPicture(archive / p).isNull()) << p;
    classic = classic || p.find("/classic-") != std::string::npos;
    deep = deep || p.find("/deep-") != std::string::npos;
  }
  EXPECT_TRUE(classic && deep) << ::testing::PrintToString(pictures);

  // The audio decodes again to the same text.
  const pid_t reader =
      Start({program.string(), "read", recording.string()}, dir / "read.txt", dir / "read.err");
  const int read = Wait(reader, 60);
  ASSERT_TRUE(read >= 0 && WIFEXITED(read) && WEXITSTATUS(read) == 0) << ReadText(dir / "read.err");
  EXPECT_EQ(ReadText(dir / "read.txt"), std::string(kText) + "\n");
}

}  // namespace
