// SPDX-License-Identifier: GPL-3.0-or-later
// A rigctld with Hamlib's dummy rig on a loopback port, for the tests that key through the real
// Hamlib, and rigctl to read or set its PTT as a second client. Ends with the test process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace rigctld_support {

using namespace std::chrono_literals;

inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// A loopback port nobody listens on right now.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

inline bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Waits for a child at most `limit`, then kills it; its exit status, or -1 if it had to be killed.
inline int Reap(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Forked rather than spawned, so that it can be told to end with us: a test that dies half-way
// must not leave a daemon behind.
inline pid_t StartChild(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

class Rigctld {
 public:
  Rigctld() : rigctld_(FindProgram("rigctld")), rigctl_(FindProgram("rigctl")) {}
  ~Rigctld() { Stop(); }
  Rigctld(const Rigctld&) = delete;
  Rigctld& operator=(const Rigctld&) = delete;

  bool Installed() const { return !rigctld_.empty() && !rigctl_.empty(); }
  int Port() const { return port_; }
  bool Running() const { return daemon_ > 0; }

  // On a free port, or again on the last one (it was ours a moment ago). False if it never
  // listened.
  bool Start(bool samePort = false) {
    // A port can be taken between the look and the bind; a few tries settle it.
    for (int attempt = 0; attempt < 5 && daemon_ <= 0; ++attempt) {
      if (!samePort) port_ = FreePort();
      if (port_ <= 0) return false;
      pid_t pid = StartChild(
          {rigctld_, "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", std::to_string(port_)});
      if (pid < 0) return false;
      auto deadline = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(port_)) {
          daemon_ = pid;
          break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {  // gone: the port was taken
          pid = -1;
          break;
        }
        std::this_thread::sleep_for(20ms);
      }
      if (daemon_ <= 0 && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
      // The same port again may still be held for a moment by the daemon just ended.
      if (daemon_ <= 0 && samePort) std::this_thread::sleep_for(200ms);
    }
    return daemon_ > 0;
  }

  void Stop() {
    if (daemon_ <= 0) return;
    kill(daemon_, SIGTERM);
    Reap(daemon_, 5s);
    daemon_ = -1;
  }

  // What the rig says its PTT is, through a client of its own: "0" or "1".
  std::string ReadPtt() { return Rigctl({"t"}); }
  // Keys or releases it as another program would.
  std::string SetPtt(bool on) { return Rigctl({"T", on ? "1" : "0"}); }

  // rigctl with the network rig at our port and the given command; its output, one line.
  std::string Rigctl(const std::vector<std::string>& command) {
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string where = "127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> args = {rigctl_, "-m", "2", "-r", where};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, rigctl_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      return "spawn failed";
    }
    std::string text;
    char buf[256];
    ssize_t n;
    // rigctl answers at once; Reap bounds a hung one, which closes the pipe.
    std::thread reaper([&] { Reap(pid, 10s); });
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    reaper.join();
    close(out[0]);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

 private:
  std::string rigctld_, rigctl_;
  pid_t daemon_ = -1;
  int port_ = -1;
};

}  // namespace rigctld_support
