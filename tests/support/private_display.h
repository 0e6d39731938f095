// SPDX-License-Identifier: GPL-3.0-or-later
// A private X server for the tests that show the real window: Xvfb on a display number nobody
// holds, so tests running side by side never share or race for one. Killed with its owner.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

class PrivateDisplay {
 public:
  PrivateDisplay() = default;
  ~PrivateDisplay() { Kill(); }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // False where Xvfb is missing or never came up.
  bool Start() {
    namespace fs = std::filesystem;
    for (int d = 90 + getpid() % 50; d < 200; ++d) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(d);
      if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(d) + "-lock")) continue;
      const std::string display = ":" + std::to_string(d);
      pid_ = fork();
      if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies half-way leaves no server behind
        execlp("Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
               static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        if (fs::exists(socket)) {
          name_ = display;
          number_ = d;
          return true;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;  // not there, or lost the race
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (waitpid(pid_, nullptr, WNOHANG) == 0) return false;  // neither up nor gone: give up
      pid_ = -1;
    }
    return false;
  }

  // ":93", for DISPLAY.
  const std::string& Name() const { return name_; }

  // Ends the server at once, as a display lost under a running window. Killed, it cannot remove
  // its lock and socket: they are removed here, or each run would use up display numbers.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (number_ >= 0) {
      std::error_code ec;
      std::filesystem::remove("/tmp/.X11-unix/X" + std::to_string(number_), ec);
      std::filesystem::remove("/tmp/.X" + std::to_string(number_) + "-lock", ec);
      number_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int number_ = -1;
  std::string name_;
};
