// SPDX-License-Identifier: GPL-3.0-or-later
// The quintor2 program itself, run by the command-line tests: input fed, output kept, status or
// signal returned; as the user "nobody" when the tests run as root and permissions must hold, and
// within a bound on its memory (as `ulimit -v` sets) when a test asks.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#ifndef QUINTOR_BINARY
#error "QUINTOR_BINARY must name the built program"
#endif

struct ProgramResult {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

// Exit status of a child that could not become the unprivileged user.
inline constexpr int kCannotDropPrivileges = 125;
// Exit status of a child that could not take its memory bound.
inline constexpr int kCannotBoundMemory = 124;

class Program {
 public:
  // memoryLimit: the most address space the program may take, bytes; 0 for no bound.
  explicit Program(const std::vector<std::string>& args, bool unprivileged = false,
                   rlim_t memoryLimit = 0) {
    signal(SIGPIPE, SIG_IGN);  // a program that stops reading must not end the test
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      // The test process may hold signals back or ignore them; the program starts plain.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGPIPE, SIG_DFL);
      if (memoryLimit > 0) {
        const rlimit bound{memoryLimit, memoryLimit};
        if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(kCannotBoundMemory);
      }
      if (unprivileged && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
          _exit(kCannotDropPrivileges);
        }
      }
      std::vector<std::string> all{QUINTOR_BINARY};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(QUINTOR_BINARY, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    CloseInput();
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }
  // Writes to its standard input; false once it no longer reads.
  bool Write(const std::string& data) {
    for (size_t done = 0; done < data.size();) {
      ssize_t n = write(in_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // Reads its output to the end and waits for it.
  ProgramResult Wait() {
    ProgramResult r;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          into[i]->append(buf, static_cast<size_t>(n));
        } else {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool waited_ = false;
};

// Runs it to the end with input on standard input.
inline ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& input = "",
                                bool unprivileged = false, rlim_t memoryLimit = 0) {
  Program p(args, unprivileged, memoryLimit);
  std::thread feeder([&] {
    p.Write(input);
    p.CloseInput();
  });
  ProgramResult r = p.Wait();
  feeder.join();
  return r;
}
