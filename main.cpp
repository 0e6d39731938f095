// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry for commands: an offline command with its arguments, otherwise the window, which
// is a program of its own so that the commands start without loading the window toolkit.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/offline.h"

#ifndef QUINTOR_LIBEXEC_FROM_BINDIR
#define QUINTOR_LIBEXEC_FROM_BINDIR "../libexec/quintor2"  // the build sets it from the layout
#endif

namespace {

// The window program: beside this one in a build tree, else where it is installed.
std::string WindowProgram() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::filesystem::path dir = self.parent_path();
  for (const std::filesystem::path& candidate :
       {dir / "quintor2-window", dir / QUINTOR_LIBEXEC_FROM_BINDIR / "quintor2-window"}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
  }
  return (dir / QUINTOR_LIBEXEC_FROM_BINDIR / "quintor2-window").lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
  if (IsOfflineCommand(argc, argv)) return RunOfflineCommand(argc, argv);
  // The same process becomes the window: its arguments (Qt's own among them) and its process
  // number stay, so whoever started it can still signal it.
  const std::string window = WindowProgram();
  execv(window.c_str(), argv);
  std::fprintf(stderr, "quintor2: cannot start the window (%s): %s\n", window.c_str(),
               std::strerror(errno));
  return 1;
}
