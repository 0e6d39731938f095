// SPDX-License-Identifier: GPL-3.0-or-later
// The window program, started by `quintor2` without a command: the main window and its message
// loop; a plain message instead for a mistyped --option or when there is no display to show it on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/toolkit.h"
#include "ui/form1.h"

namespace {

// The options Qt's application objects and their X11 and Wayland platforms take, without their
// leading dash; Qt reads them with two dashes too (--platform offscreen, --style=Fusion).
struct ToolkitOption {
  const char* name;
  bool takesValue;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"reverse", false},      {"session", true},
    {"style", true},         {"stylesheet", true},
    {"widgetcount", false},  {"display", true},
    {"geometry", true},      {"name", true},
    {"title", true},         {"visual", true},
    {"sync", false},         {"nograb", false},
    {"dograb", false},       {"ncols", true},
    {"cmap", false},         {"fn", true},
    {"font", true},          {"bg", true},
    {"background", true},    {"fg", true},
    {"foreground", true},    {"btn", true},
    {"button", true},        {"im", true},
    {"inputstyle", true},    {"testability", false},
    {"qdebug", false},
};

const ToolkitOption* FindToolkitOption(const std::string& name) {
  for (const ToolkitOption& option : kToolkitOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// The first "--word" or "--word=value" that is none of Qt's options (a mistyped option, which Qt
// would silently ignore), or null. Single-dash words stay Qt's to judge; the value after one of
// Qt's options is its value, whatever it looks like.
const char* UnknownLongOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') continue;
    const size_t dashes = arg[1] == '-' ? 2 : 1;
    const size_t equals = arg.find('=');
    const ToolkitOption* option = FindToolkitOption(
        arg.substr(dashes, equals == std::string::npos ? equals : equals - dashes));
    if (!option && dashes == 2 && arg.size() > 2) return argv[i];
    if (option && option->takesValue && equals == std::string::npos) ++i;
  }
  return nullptr;
}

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
  if (const char* unknown = UnknownLongOption(argc, argv)) {
    std::fprintf(stderr,
                 "quintor2: unknown option %s\n"
                 "usage: quintor2 [QT-OPTION...] | quintor2 COMMAND [OPTION...] (see quintor2 "
                 "--help)\n",
                 unknown);
    return 2;  // a usage error, as the commands' are
  }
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
