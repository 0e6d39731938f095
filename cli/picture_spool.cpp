// SPDX-License-Identifier: GPL-3.0-or-later
// The rows are kept as they are painted (4 bytes a pixel) and converted to RGB by the PNG writer,
// one row in memory at a time.
#include "cli/picture_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cli/command_line.h"
#include "cli/interrupt.h"
#include "platform/png_file.h"

namespace {

// An unnamed file in folder: O_TMPFILE where the file system has it, else a name removed at once.
int UnnamedFile(const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/.quintor2-rowsXXXXXX";
  InterruptsHeld held;  // never left under its name
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace

PictureSpool::~PictureSpool() {
  if (file_) std::fclose(file_);
}

bool PictureSpool::Create(const std::string& besidePath, uint32_t width, std::string& error) {
  namespace fs = std::filesystem;
  std::string folder;
  if (IsStandardStream(besidePath)) {
    std::error_code ec;
    folder = fs::temp_directory_path(ec).string();
    if (ec) folder = "/tmp";
  } else {
    folder = fs::path(besidePath).parent_path().string();
    if (folder.empty()) folder = ".";
  }
  int fd = UnnamedFile(folder);
  if (fd >= 0) file_ = fdopen(fd, "w+b");
  if (!file_) {
    error = "cannot write " + ShownPath(besidePath, true) + ": " + Reason(errno) +
            " (keeping its rows in " + folder + ")";
    if (fd >= 0) close(fd);
    return false;
  }
  width_ = width;
  return true;
}

void PictureSpool::AddRow(const uint32_t* pixels) {
  if (error_ != 0) return;
  if (std::fwrite(pixels, sizeof(uint32_t), width_, file_) != width_) error_ = errno ? errno : EIO;
  ++rows_;
}

bool PictureSpool::Good(std::string& reason) const {
  if (error_ == 0) return true;
  reason = Reason(error_);
  return false;
}

bool PictureSpool::WritePng(int fd, uint64_t first, uint32_t count, std::string& reason) {
  if (!Good(reason)) return false;
  std::vector<uint32_t> row(width_);
  const off_t at = static_cast<off_t>(first * width_ * sizeof(uint32_t));
  if (std::fflush(file_) != 0 || fseeko(file_, at, SEEK_SET) != 0) {
    reason = Reason(errno);
    return false;
  }
  int errnum = 0;
  const bool ok = WritePngTo(
      fd, width_, count,
      [&](uint32_t) -> const uint32_t* {
        errno = 0;
        return std::fread(row.data(), sizeof(uint32_t), width_, file_) == width_ ? row.data()
                                                                                 : nullptr;
      },
      errnum);
  if (!ok) reason = Reason(errnum);
  return ok;
}

uint64_t PictureCount(uint64_t rows, uint32_t maxRows) {
  return rows == 0 ? 1 : (rows + maxRows - 1) / maxRows;
}
