// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/helper_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifndef QUINTOR_LIBEXEC_FROM_BINDIR
// Locates a sister program from this executable's own path, not from the working folder or PATH,
// and turns the current process into it, so the caller sees a return only on failure.
#define QUINTOR_LIBEXEC_FROM_BINDIR "../libexec/quintor2"  // the build sets it from the layout
#endif

std::string HelperProgram(const char* name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::filesystem::path dir = self.parent_path();
  for (const std::filesystem::path& candidate :
       {dir / name, dir / QUINTOR_LIBEXEC_FROM_BINDIR / name}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
  }
  // Neither place has it: the installed path is returned anyway, so the failure message names it.
  return (dir / QUINTOR_LIBEXEC_FROM_BINDIR / name).lexically_normal().string();
}

int BecomeHelperProgram(const char* name, char** argv) {
  const std::string program = HelperProgram(name);
  // execv drops buffered stdio output, so it goes out first.
  std::fflush(nullptr);
  execv(program.c_str(), argv);
  std::fprintf(stderr, "quintor2: cannot start %s (%s): %s\n", name, program.c_str(),
               std::strerror(errno));
  return 1;
}
