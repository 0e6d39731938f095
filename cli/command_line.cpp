// Helpers shared by the offline commands.
#include "cli/command_line.h"

#include <cstdio>
#include <cstdlib>

int Fail(const std::string& message) {
  std::fprintf(stderr, "quintor2: %s\n", message.c_str());
  return 2;
}

bool ParseInt(const char* text, int low, int high, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}
