// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures whose height is known only at the end: rows kept in an unnamed file as they come (one
// row in memory), written as PNG at the end, split into numbered files when too tall.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class PictureSpool {
 public:
  PictureSpool() = default;
  ~PictureSpool();
  PictureSpool(const PictureSpool&) = delete;
  PictureSpool& operator=(const PictureSpool&) = delete;

  // The rows are kept in the folder of besidePath (the output's, so they need no room elsewhere),
  // or in the temporary folder for "-". The file has no name: it goes with the process however
  // that ends. False with "cannot write PATH: reason".
  bool Create(const std::string& besidePath, uint32_t width, std::string& error);
  // The next row, width pixels 0x00RRGGBB. A failure (disk full) is remembered for Finish.
  void AddRow(const uint32_t* pixels);
  uint64_t Rows() const { return rows_; }
  // False with the reason if a row could not be kept.
  bool Good(std::string& reason) const;
  // Rows first..first+count-1 as a PNG file on fd (which stays the caller's). False with the
  // reason.
  bool WritePng(int fd, uint64_t first, uint32_t count, std::string& reason);

 private:
  std::FILE* file_ = nullptr;
  uint32_t width_ = 0;
  uint64_t rows_ = 0;
  int error_ = 0;  // errno of the first failed write
};

// How many pictures of at most maxRows rows hold rows rows (at least one).
uint64_t PictureCount(uint64_t rows, uint32_t maxRows);
