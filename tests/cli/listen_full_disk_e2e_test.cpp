// SPDX-License-Identifier: GPL-3.0-or-later
// `quintor2 listen` on the real sound system with its archive on a small tmpfs: the disk filled
// under it keeps the chunk written readable, freed room brings a new chunk, and after SIGKILL the
// next start leaves only readable chunks.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "tests/station/reception_test_support.h"
#include "tests/support/process_signals.h"
#include "tests/support/spawn_with_output.h"
#include "tests/support/wav_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class ListenFullDiskE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quintor2";
    ASSERT_TRUE(fs::exists(program)) << program;
    dir = fs::temp_directory_path() / ("quintor-full-disk-" + std::to_string(getpid()));
    archive = dir / "archive";
    fs::create_directories(archive);
    if (mount("tmpfs", archive.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno)
                   << "); the archive's own tests stand in with a file size limit";
    }
    mounted = true;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0) env.push_back(v);
    }
  }
  void TearDown() override {
    for (pid_t p : {listener, player}) {
      if (p > 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    }
    if (mounted) umount2(archive.c_str(), MNT_DETACH);
    fs::remove_all(dir);
  }

  pid_t Start(std::vector<std::string> args, const fs::path& out, const fs::path& err) {
    const pid_t child = SpawnWithOutput(args, env, out, err);
    EXPECT_GT(child, 0) << "could not start " << args[0];
    return child;
  }

  // `listen` on the archive, once it catches SIGTERM (its capture is open by then).
  pid_t StartListener(const std::string& run) {
    const pid_t p = Start({program.string(), "listen", "--archive", archive.string()},
                          dir / (run + ".out"), dir / (run + ".err"));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!(CaughtSignals(p) & (1ull << (SIGTERM - 1)))) {
      if (Clock::now() > deadline || waitpid(p, nullptr, WNOHANG) != 0) {
        ADD_FAILURE() << run << " did not start: " << ReadText(dir / (run + ".err"));
        return p;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return p;
  }

  // Waits up to `seconds` for done() to hold.
  static bool WaitFor(double seconds, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // The audio chunks in the archive, complete (.flac) and being written (.part).
  std::vector<std::string> Chunks(bool parts) const {
    std::vector<std::string> out;
    for (const std::string& f : FilesUnder(archive)) {
      if (f.find("/audio-") != std::string::npos && f.ends_with(".part") == parts) out.push_back(f);
    }
    return out;
  }

  fs::path program, dir, archive;
  std::vector<std::string> env;
  pid_t listener = -1, player = -1;
  bool mounted = false;
};

TEST_F(ListenFullDiskE2eTest, FullDiskKeepsTheChunksReadableAndAKillLosesNoneOfThem) {
  // Loud noise: FLAC needs about 15 bits a sample for it, about 15 kB a second, so the 2 MiB
  // disk is a concern within a minute or two.
  std::mt19937 random(17);
  std::uniform_int_distribution<int> sample(-12000, 12000);
  std::vector<int16_t> noise(8000 * 120);
  for (int16_t& s : noise) s = static_cast<int16_t>(sample(random));
  const fs::path wav = dir / "noise.wav";
  WriteWav(wav.string(), noise);

  listener = StartListener("first");
  ASSERT_FALSE(HasFailure());
  player = Start({"paplay", wav.string()}, dir / "paplay.out", dir / "paplay.err");
  ASSERT_GT(player, 0);

  // A chunk with some seconds in it, then the disk filled by someone else.
  ASSERT_TRUE(WaitFor(30, [&] {
    const std::vector<std::string> parts = Chunks(true);
    return parts.size() == 1 && fs::file_size(archive / parts[0]) > 100000;
  })) << ::testing::PrintToString(FilesUnder(archive));
  const std::string firstChunk = Chunks(true)[0];
  {
    const int fd = open((archive / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> page(4096, 'f');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    close(fd);
  }

  // Said once on standard error; the chunk is closed under its name and reads, while listening
  // goes on.
  ASSERT_TRUE(WaitFor(20, [&] {
    return ReadText(dir / "first.err").find("No space left on device") != std::string::npos;
  })) << ReadText(dir / "first.err");
  ASSERT_EQ(waitpid(listener, nullptr, WNOHANG), 0) << ReadText(dir / "first.err");
  const std::string closed = firstChunk.substr(0, firstChunk.size() - 5);
  EXPECT_FALSE(fs::exists(archive / firstChunk));
  const std::vector<int16_t> kept = ReadSamples(archive / closed);
  EXPECT_GT(kept.size(), 8000u * 5) << closed;
  EXPECT_EQ(HeaderFrames(archive / closed), static_cast<int64_t>(kept.size()));

  // Room again: a new chunk within a minute, which the kill below leaves unfinished.
  fs::remove(archive / "filler");
  ASSERT_TRUE(WaitFor(60,
                      [&] {
                        const std::vector<std::string> parts = Chunks(true);
                        return parts.size() == 1 && fs::file_size(archive / parts[0]) > 50000;
                      }))
      << ::testing::PrintToString(FilesUnder(archive)) << ReadText(dir / "first.err");
  const std::string secondChunk = Chunks(true)[0];
  EXPECT_NE(secondChunk, firstChunk);
  ASSERT_EQ(kill(listener, SIGKILL), 0);
  waitpid(listener, nullptr, 0);
  listener = -1;
  kill(player, SIGKILL);
  waitpid(player, nullptr, 0);
  player = -1;
  const std::string firstErr = ReadText(dir / "first.err");
  size_t said = 0;
  for (size_t at = 0; (at = firstErr.find("Archive:", at)) != std::string::npos; ++at) ++said;
  EXPECT_EQ(said, 1u) << firstErr;

  // The next start finishes it and says so; it ends cleanly on SIGTERM.
  listener = StartListener("second");
  ASSERT_FALSE(HasFailure());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(kill(listener, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(listener, &status, 0), listener);
  listener = -1;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(dir / "second.err");
  const std::string secondName = secondChunk.substr(0, secondChunk.size() - 5);
  EXPECT_NE(ReadText(dir / "second.err").find("Finished, and readable: " + secondName),
            std::string::npos)
      << ReadText(dir / "second.err");

  // Only chunks any reader reads, each with the length its header gives; log lines whole.
  EXPECT_TRUE(Chunks(true).empty()) << ::testing::PrintToString(FilesUnder(archive));
  const std::vector<std::string> chunks = Chunks(false);
  EXPECT_GE(chunks.size(), 2u) << ::testing::PrintToString(chunks);
  for (const std::string& c : chunks) {
    const std::vector<int16_t> samples = ReadSamples(archive / c);
    EXPECT_EQ(HeaderFrames(archive / c), static_cast<int64_t>(samples.size())) << c;
    if (c == closed || c == secondName) {
      EXPECT_FALSE(samples.empty()) << c;
    }
  }
  for (const std::string& f : FilesUnder(archive)) {
    if (!f.ends_with("received.log")) continue;
    const std::string log = ReadText(archive / f);
    EXPECT_TRUE(log.empty() || log.ends_with("\n")) << log;
    EXPECT_TRUE(
        std::regex_match(log, std::regex(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  [^\n]*\n)*)")))
        << log;
  }
}

}  // namespace
