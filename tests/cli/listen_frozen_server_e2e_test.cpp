// SPDX-License-Identifier: GPL-3.0-or-later
// `quintor2 listen` under a sound server that stops answering (SIGSTOP): SIGTERM still ends it
// within two seconds with the text it read printed and every archive file closed whole.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/station/reception_test_support.h"
#include "tests/support/private_pulse.h"
#include "tests/support/process_signals.h"
#include "tests/support/spawn_with_output.h"
#include "tests/support/wav_file.h"

// Plays an encoded message through a private PulseAudio daemon to a running listener, freezes the
// daemon, then sends SIGTERM and times the ending. The fixture owns the daemon, a scratch folder
// and both child processes; the parameter changes only how long the freeze lasts before the
// signal. The order matters: the message has to be read before the freeze, because the checks
// afterwards look for its text in both the output and the archive.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kText[] = "CQ Q1ABC";

// How long the server has been frozen when SIGTERM comes: before the capture watch has noticed
// (the close happens in the ending itself), and after it has closed capture and tried again.
struct Case {
  // Becomes the last part of the test's name, where gtest accepts only letters, digits and
  // underscores.
  const char* name;
  std::chrono::milliseconds frozenFor;
};

class ListenFrozenServer : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!PrivatePulse::Installed()) GTEST_SKIP() << "pulseaudio is not installed";
    // The program is looked for one folder above the test binary's own: a test at build/tests/t
    // gives build after two parent_path() calls, hence build/quintor2.
    program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quintor2";
    ASSERT_TRUE(fs::exists(program)) << program;
    dir = fs::temp_directory_path() / ("quintor-frozen-listen-" + std::to_string(getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(pulse.Start()) << "the test's own PulseAudio daemon did not start";
    // Copied after pulse.Start(), so variables set in this process by then reach the children too.
    // rfind with position 0 matches only a prefix, which is why WAYLAND_DISPLAY= needs its own
    // test beside DISPLAY=.
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
          v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("QUINTOR2_SOUND_DEBUG=", 0) != 0)
        env.push_back(v);
    }
  }
  void TearDown() override {
    // Thawed first, since a stopped process leaves signals other than SIGKILL pending. TearDown
    // also runs when SetUp skips or fails, so the daemon may never have started.
    pulse.Thaw();
    for (pid_t p : {pid, player}) {
      // The guard is vital: kill(-1, SIGKILL) would hit every process this user may signal.
      if (p > 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    }
    pulse.Stop();
    fs::remove_all(dir);
  }

  pid_t Start(std::vector<std::string> args, const fs::path& out, const fs::path& err) {
    const pid_t child = SpawnWithOutput(args, env, out, err);
    EXPECT_GT(child, 0) << "could not start " << args[0];
    return child;
  }

  // Waits for a process to end, at most `limit`; its wait status, or -1.
  static int Wait(pid_t child, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    // A result of 0 means still running. The deadline is looked at only after such a poll, so a
    // child that has ended is reported even if late. On a timeout the child is left running and
    // unreaped.
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
  }

  PrivatePulse pulse;
  fs::path program, dir;
  std::vector<std::string> env;
  pid_t pid = -1, player = -1;
};

TEST_P(ListenFrozenServer, EndsOnSigtermWithWhatItRead) {
  const fs::path wav = dir / "message.wav";
  WriteWav(wav.string(), EncodeText(kText));
  const fs::path archive = dir / "archive";
  pid = Start({program.string(), "listen", "--archive", archive.string()}, dir / "out.txt",
              dir / "err.txt");
  ASSERT_GT(pid, 0);
  auto deadline = Clock::now() + std::chrono::seconds(20);
  // Signal n is bit n - 1 of the mask: SIGTERM is 15 on Linux, so bit 14, 0x4000. Before a handler
  // is in place, SIGTERM's default action would simply kill the listener.
  while (!(CaughtSignals(pid) & (1ull << (SIGTERM - 1)))) {
    ASSERT_LT(Clock::now(), deadline) << ReadText(dir / "err.txt");
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "ended early: " << ReadText(dir / "err.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  player = Start({"paplay", wav.string()}, dir / "paplay.out", dir / "paplay.err");
  const int played = Wait(player, std::chrono::seconds(60));
  player = -1;
  ASSERT_TRUE(played >= 0 && WIFEXITED(played) && WEXITSTATUS(played) == 0)
      << "paplay failed: " << ReadText(dir / "paplay.err");
  std::this_thread::sleep_for(std::chrono::seconds(3));

  ASSERT_TRUE(pulse.Freeze());
  std::this_thread::sleep_for(GetParam().frozenFor);
  ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "ended early: " << ReadText(dir / "err.txt");
  const auto signalled = Clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // The limit is wider than the two seconds demanded below, so an ending that takes 4 s fails with
  // its measured time and the later checks still run.
  const int status = Wait(pid, std::chrono::seconds(10));
  const auto took = Clock::now() - signalled;
  ASSERT_NE(status, -1) << "still running 10 s after SIGTERM";
  // Cleared only after the timeout check: until then TearDown must still kill the child, and once
  // it is reaped its number may belong to another process.
  pid = -1;
  EXPECT_LT(took, std::chrono::seconds(2))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(dir / "err.txt");

  // The message read before the freeze, printed and logged; audio closed whole.
  const std::string out = ReadText(dir / "out.txt");
  EXPECT_NE(out.find(std::string("  ") + kText + "\n"), std::string::npos) << out;
  int flac = 0;
  std::string log;
  for (const std::string& f : FilesUnder(archive)) {
    EXPECT_EQ(f.find(".part"), std::string::npos) << f;
    flac += f.ends_with(".flac");
    if (f.ends_with("received.log")) log = ReadText(archive / f);
  }
  EXPECT_GE(flac, 1) << ::testing::PrintToString(FilesUnder(archive));
  EXPECT_EQ(log, out);
  // PortAudio's own failed checks stay off standard error.
  const std::string err = ReadText(dir / "err.txt");
  EXPECT_EQ(err.find("Expression '"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Freezes, ListenFrozenServer,
                         ::testing::Values(Case{"AtOnce", std::chrono::milliseconds(300)},
                                           Case{"AfterTheWatch", std::chrono::milliseconds(6000)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
