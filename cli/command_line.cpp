// Helpers shared by the offline commands.
#include "cli/command_line.h"

#include <unistd.h>

#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "cli/replace_file.h"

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

bool SavePng(const QImage& image, const std::string& path, std::string& error) {
  return ReplaceFile(
      path,
      [&](int fd, const std::string& tmp) {
        close(fd);
        return image.save(QString::fromStdString(tmp), "PNG");
      },
      error);
}
