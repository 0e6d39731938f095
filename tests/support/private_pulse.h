// SPDX-License-Identifier: GPL-3.0-or-later
// A PulseAudio daemon of a test's own, in a folder of its own, which the test may kill or freeze
// (SIGSTOP) without touching the server the other sound tests share.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

class PrivatePulse {
 public:
  PrivatePulse() = default;
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;
  ~PrivatePulse() { Stop(); }

  static bool Installed() { return Shell("command -v pulseaudio"); }

  // Points this process (and what it starts) at a new folder and starts the daemon there, with
  // a null sink as the default sink and its monitor as the default source.
  bool Start() {
    char folder[] = "/tmp/quintor-frozen-XXXXXX";
    if (!mkdtemp(folder)) return false;
    folder_ = folder;
    const char* old = std::getenv("PULSE_RUNTIME_PATH");
    if (old) oldRuntime_ = old;
    hadRuntime_ = old != nullptr;
    setenv("PULSE_RUNTIME_PATH", folder_.c_str(), 1);
    // A server the test ended must stay ended.
    std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
    setenv("PULSE_CLIENTCONFIG", (folder_ / "client.conf").c_str(), 1);
    Shell(
        "pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit "
        "--load=module-native-protocol-unix "
        "--load='module-null-sink sink_name=quintor_null'");
    for (int i = 0; i < 50; ++i) {
      if (Shell("pactl info")) {
        return Shell("pactl set-default-sink quintor_null") &&
               Shell("pactl set-default-source quintor_null.monitor");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The daemon's process, from the pid file it keeps in its folder; -1 if none.
  pid_t Pid() const {
    std::ifstream file(folder_ / "pid");
    long pid = -1;
    file >> pid;
    return pid > 0 ? static_cast<pid_t>(pid) : -1;
  }

  bool Freeze() {
    const pid_t pid = Pid();
    frozen_ = pid > 0 && kill(pid, SIGSTOP) == 0;
    return frozen_;
  }
  void Thaw() {
    const pid_t pid = Pid();
    if (frozen_ && pid > 0) kill(pid, SIGCONT);
    frozen_ = false;
  }

  // Thawed first, so it can end; the environment as it was.
  void Stop() {
    if (folder_.empty()) return;
    Thaw();
    Shell("pulseaudio --kill");
    if (hadRuntime_) {
      setenv("PULSE_RUNTIME_PATH", oldRuntime_.c_str(), 1);
    } else {
      unsetenv("PULSE_RUNTIME_PATH");
    }
    unsetenv("PULSE_CLIENTCONFIG");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
  }

  static bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

 private:
  std::filesystem::path folder_;
  std::string oldRuntime_;
  bool hadRuntime_ = false;
  bool frozen_ = false;
};
