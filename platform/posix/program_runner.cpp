// SPDX-License-Identifier: GPL-3.0-or-later
// posix_spawn rather than fork: nothing of ours runs in the child, whatever threads we have. Only
// the runs we started are waited for, by their own process numbers, never any child at all.
#include "platform/posix/program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {
// Finish looks this often whether its runs have ended.
constexpr auto kFinishPoll = std::chrono::milliseconds(20);

std::string Seconds(std::chrono::milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms.count()) / 1000.0);
  return text;
}
}  // namespace

ProgramRunner::ProgramRunner(std::string program, std::chrono::milliseconds limit, Clock clock)
    : program_(std::move(program)),
      limit_(limit),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

ProgramRunner::~ProgramRunner() {
  for (const Run& run : runs_) {
    kill(-run.pid, SIGKILL);
    kill(run.pid, SIGKILL);
    while (waitpid(run.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

std::optional<std::string> ProgramRunner::Start(const std::string& argument) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Signals we ignore (SIGPIPE in listen) or handle would stay ignored in the child: a program
  // is started as a shell would start it.
  sigset_t defaults, none;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  std::string program = program_, arg = argument;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, program_.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return "cannot start " + program_ + ": " + std::strerror(error);
  runs_.push_back({pid, argument, clock_()});
  return std::nullopt;
}

std::string ProgramRunner::Failure(const Run& run, int status) const {
  const std::string what = program_ + " " + run.argument;
  if (run.killed)
    return what + " ran longer than its limit of " + Seconds(limit_) + " and was killed";
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return "";
    return what + " ended with exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return what + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "";
}

std::vector<std::string> ProgramRunner::Poll() {
  std::vector<std::string> failures;
  const auto now = clock_();
  for (auto it = runs_.begin(); it != runs_.end();) {
    int status = 0;
    const pid_t done = waitpid(it->pid, &status, WNOHANG);
    if (done == it->pid || (done < 0 && errno == ECHILD)) {
      // ECHILD: reaped by someone else (a handler that waits for any child); nothing to say.
      if (done == it->pid) {
        if (std::string f = Failure(*it, status); !f.empty()) failures.push_back(f);
      }
      it = runs_.erase(it);
      continue;
    }
    if (!it->killed && now - it->started >= limit_) {
      // The whole group: a script's own children (scp, curl) end with it; and the program itself
      // should it have left the group.
      kill(-it->pid, SIGKILL);
      kill(it->pid, SIGKILL);
      it->killed = true;
    }
    ++it;
  }
  return failures;
}

std::vector<std::string> ProgramRunner::Finish() {
  std::vector<std::string> failures;
  for (;;) {
    for (std::string& f : Poll()) failures.push_back(std::move(f));
    if (runs_.empty()) return failures;
    const timespec pause{0,
                         std::chrono::duration_cast<std::chrono::nanoseconds>(kFinishPoll).count()};
    nanosleep(&pause, nullptr);
  }
}
