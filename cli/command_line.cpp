// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the offline commands.
#include "cli/command_line.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int Fail(const std::string& message) {
  std::fprintf(stderr, "quintor2: %s\n", message.c_str());
  return kExitUsage;
}

int FailRun(const std::string& message) {
  std::fprintf(stderr, "quintor2: %s\n", message.c_str());
  return kExitFailure;
}

void Warn(const std::string& message) {
  std::fprintf(stderr, "quintor2: %s\n", message.c_str());
}

bool ParseInt(const char* text, int low, int high, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

bool IsHelpOption(const std::string& arg) {
  return arg == "-h" || arg == "--help";
}

std::string ShownPath(const std::string& path, bool output) {
  if (IsStandardStream(path)) return output ? "standard output" : "standard input";
  return path;
}

std::string Reason(int errnum) {
  return std::strerror(errnum);
}

std::string KindReason(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISCHR(mode)) return "is a character device";
  if (S_ISBLK(mode)) return "is a block device";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISLNK(mode)) return "is a symbolic link";
  return "is not a regular file";
}
