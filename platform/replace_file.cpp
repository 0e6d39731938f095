// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary is private until it takes the replaced file's permission bits, so a file kept
// private (0600) never becomes readable by others by being written again.
#include "platform/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

ReplacementFile::~ReplacementFile() {
  Discard();
}

bool ReplacementFile::Create(const std::string& path, std::string& reason) {
  Discard();
  std::string tmp = path + ".partXXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat old {};
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // Set-id bits stay behind: the new content is not the program the old bits were meant for.
    fchmod(fd, old.st_mode & 0777);
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only the superuser may give a file away; the file is then ours, as any new file would be.
    }
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  path_ = path;
  tmp_ = tmp;
  fd_ = fd;
  return true;
}

bool ReplacementFile::Commit(std::string& reason) {
  if (tmp_.empty()) {
    reason = "nothing was written";
    return false;
  }
  // close() reports what some file systems only find out when the data leaves the cache.
  if ((fd_ >= 0 && close(fd_) != 0) || std::rename(tmp_.c_str(), path_.c_str()) != 0) {
    reason = std::strerror(errno);
    fd_ = -1;
    Discard();
    return false;
  }
  fd_ = -1;
  tmp_.clear();
  return true;
}

void ReplacementFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) unlink(tmp_.c_str());
  tmp_.clear();
}

bool ReplaceFile(const std::string& path,
                 const std::function<bool(int fd, const std::string& tmpPath)>& write,
                 std::string& error) {
  ReplacementFile file;
  std::string reason;
  if (!file.Create(path, reason)) {
    error = "cannot write " + path + ": " + reason;
    return false;
  }
  // write closes the descriptor itself; the file must not close it a second time.
  const int fd = dup(file.Fd());
  if (fd < 0 || !write(fd, file.TempPath())) {
    file.Discard();
    error = "cannot write " + path;
    return false;
  }
  if (!file.Commit(reason)) {
    error = "cannot write " + path + ": " + reason;
    return false;
  }
  return true;
}
