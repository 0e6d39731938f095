// The temporary file is private at first; the finished file gets the mode a new file would have.
#include "platform/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

bool ReplaceFile(const std::string& path,
                 const std::function<bool(int fd, const std::string& tmpPath)>& write,
                 std::string& error) {
  std::string tmp = path + ".partXXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    error = "cannot write " + path;
    return false;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  bool ok = write(fd, tmp) && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::remove(tmp.c_str());
    error = "cannot write " + path;
  }
  return ok;
}
