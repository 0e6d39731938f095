// SPDX-License-Identifier: GPL-3.0-or-later
// PortAudio's failed-check lines, written to standard error the way its debug print writes them,
// reach nobody unless QUINTOR2_SOUND_DEBUG is set; every other line passes whole and in order.
#include "platform/portaudio/quiet_libraries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

// What PortAudio's ALSA host prints when the server stops answering (its format, as
// PaUtil_DebugPrint hands it to vfprintf on stderr).
constexpr char kPortAudioLine[] =
    "Expression 'alsa_snd_pcm_poll_descriptors_revents( self->pcm, pfds, self->nfds, &revents )' "
    "failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: 3665\n";

// Runs the quieting in a child process whose standard error is a file, writes PortAudio's line
// and ours around it (one of ours in two pieces), and returns what reached the file.
std::string StandardErrorOfChild(const char* debug, const std::string& file) {
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(3);
    close(fd);
    if (debug) {
      setenv("QUINTOR2_SOUND_DEBUG", debug, 1);
    } else {
      unsetenv("QUINTOR2_SOUND_DEBUG");
    }
    QuietSoundLibraries();
    std::fprintf(stderr, "quintor2: first\n");
    std::fprintf(stderr, "%s", kPortAudioLine);
    std::fflush(stderr);  // as PortAudio does after each line
    std::fprintf(stderr, "quintor2: sec");
    std::fprintf(stderr, "ond\n%s", kPortAudioLine);
    std::fprintf(stderr, "Expression 'x' is how this line of ours starts\n");
    std::fflush(stderr);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Case {
  const char* name;
  const char* debug;  // QUINTOR2_SOUND_DEBUG, or nullptr for unset
  bool portAudioShown;
};

class QuietLibraries : public ::testing::TestWithParam<Case> {};

TEST_P(QuietLibraries, PortAudioLinesOnlyWithDebug) {
  ScratchDirectory dir;
  const std::string err = StandardErrorOfChild(GetParam().debug, (dir.Path() / "err").string());
  const std::string ours = "quintor2: first\nquintor2: second\n";
  const std::string ownExpression = "Expression 'x' is how this line of ours starts\n";
  if (GetParam().portAudioShown) {
    EXPECT_EQ(err, "quintor2: first\n" + std::string(kPortAudioLine) + "quintor2: second\n" +
                       kPortAudioLine + ownExpression);
  } else {
    EXPECT_EQ(err, ours + ownExpression);
  }
}

INSTANTIATE_TEST_SUITE_P(Environments, QuietLibraries,
                         ::testing::Values(Case{"Unset", nullptr, false}, Case{"Empty", "", false},
                                           Case{"Set", "1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
