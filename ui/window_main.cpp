// SPDX-License-Identifier: GPL-3.0-or-later
// The window program, started by `quintor2` without a command: the main window and its message
// loop, or a plain message when there is no display to show it on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/toolkit.h"
#include "ui/form1.h"

namespace {

bool IsSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The platform Qt will take: -platform NAME (or --platform) on the command line, else
// QT_QPA_PLATFORM; empty when neither names one.
std::string ChosenPlatform(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return argv[i + 1];
    }
  }
  const char* env = std::getenv("QT_QPA_PLATFORM");
  return env ? env : "";
}

bool NamesDisplay(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0) {
      return true;
    }
  }
  return false;
}

// Whether every platform in "name[:options];name..." needs a display server: X11 or Wayland,
// which Qt also picks when none is named. Qt aborts when it cannot open one; the others
// (offscreen, minimal, vnc, linuxfb, eglfs...) need none.
bool NeedsDisplayServer(const std::string& platforms) {
  if (platforms.empty()) return true;
  size_t start = 0;
  while (start <= platforms.size()) {
    size_t end = platforms.find(';', start);
    if (end == std::string::npos) end = platforms.size();
    const std::string entry = platforms.substr(start, end - start);
    const std::string name = entry.substr(0, entry.find(':'));
    if (!name.empty() && name != "xcb" && name.rfind("wayland", 0) != 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !NamesDisplay(argc, argv) &&
      NeedsDisplayServer(ChosenPlatform(argc, argv))) {
    std::fputs(
        "quintor2: no display: the window needs DISPLAY (X11) or WAYLAND_DISPLAY set, or\n"
        "QT_QPA_PLATFORM=offscreen; the commands (encode, decode, read, listen, devices, "
        "beacon)\nwork without one: see quintor2 --help\n",
        stderr);
    return 1;
  }
  return RunApplication(argc, argv, []() -> TForm* {
    Form1 = new TForm1();
    return Form1;
  });
}
