// SPDX-License-Identifier: GPL-3.0-or-later
// A private PipeWire with its session manager and pulse server, on a session bus of its own, in a
// folder of its own; PULSE_SERVER points this process and its children at it while it runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class PrivatePipeWire {
 public:
  PrivatePipeWire() = default;
  PrivatePipeWire(const PrivatePipeWire&) = delete;
  PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;
  ~PrivatePipeWire() { Stop(); }

  // Why it cannot run here, or empty when its programs are installed.
  static std::string Missing() {
    for (const char* tool : {"pipewire", "pipewire-pulse", "wireplumber", "dbus-daemon"}) {
      if (!Shell(std::string("command -v ") + tool)) return std::string(tool) + " is not installed";
    }
    return {};
  }

  // Started with a null sink "quintor_null" as the default sink and its monitor as the default
  // source, as PrivatePulse has them.
  bool Start() {
    if (!Missing().empty()) return false;
    char folder[] = "/tmp/quintor-pw-XXXXXX";
    if (!mkdtemp(folder)) return false;
    folder_ = folder;
    // Its pulse server makes its socket under XDG_RUNTIME_DIR, not where the shared one is.
    if (const char* shared = std::getenv("PULSE_RUNTIME_PATH")) sharedRuntime_ = shared;
    unsetenv("PULSE_RUNTIME_PATH");
    setenv("XDG_RUNTIME_DIR", folder, 1);
    const std::string bus = "unix:path=" + (folder_ / "bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    bus_ = Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + bus});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pipewire_ = Spawn({"pipewire"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    session_ = Spawn({"wireplumber"});
    pulse_ = Spawn({"pipewire-pulse"});
    const std::string server = "unix:" + (folder_ / "pulse" / "native").string();
    setenv("PULSE_SERVER", server.c_str(), 1);
    for (int i = 0; i < 50; ++i) {
      if (Shell("pactl info")) {
        return Shell("pactl load-module module-null-sink sink_name=quintor_null") &&
               WaitForSink("quintor_null") && Shell("pactl set-default-sink quintor_null") &&
               Shell("pactl set-default-source quintor_null.monitor");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void Stop() {
    if (folder_.empty()) return;
    unsetenv("PULSE_SERVER");
    End(pulse_, SIGTERM);
    End(session_, SIGTERM);
    End(pipewire_, SIGTERM);
    End(bus_, SIGTERM);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    if (!sharedRuntime_.empty()) setenv("PULSE_RUNTIME_PATH", sharedRuntime_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
  }

  // PipeWire makes a loaded sink a moment after pactl returns.
  static bool WaitForSink(const std::string& name) {
    for (int i = 0; i < 50; ++i) {
      if (Shell("pactl list short sinks | grep -q '\\s" + name + "\\s'")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  static bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  // Started with its output to /dev/null: the servers' own chatter is no part of a test's report.
  static pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    return error == 0 ? pid : -1;
  }

  static void End(pid_t& pid, int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }

  std::filesystem::path folder_;
  std::string sharedRuntime_;
  pid_t bus_ = -1, pipewire_ = -1, session_ = -1, pulse_ = -1;
};
