// SPDX-License-Identifier: GPL-3.0-or-later
// PNG pictures written a row at a time through libpng, so a picture of any height needs memory
// for one row only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// A tEXt chunk: a keyword PNG names ("Creation Time", "Software", "Comment"), 1..79 characters,
// and its text; both Latin-1, without NUL.
struct PngText {
  std::string keyword, text;
};

class PngWriter {
 public:
  PngWriter() = default;
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  // Starts an 8-bit RGB picture of width x height pixels (1..2^31-1 each) on an open file, its
  // text chunks ahead of the pixels, where a reader finds them without decoding the picture.
  bool Start(std::FILE* file, uint32_t width, uint32_t height,
             const std::vector<PngText>& texts = {});
  // The next row, top first: width pixels 0x00RRGGBB.
  bool WriteRow(const uint32_t* pixels);
  // After the last row; false if any step failed.
  bool Finish();

 private:
  struct State;
  State* state_ = nullptr;
};

// Writes a picture whose rows come from row(y), y = 0..height-1, to an open file through a
// duplicate of fd, which stays open and the caller's. row may give nullptr when its own source
// fails (errno saying why). False if any step failed, with errno's value of the failure in errnum
// (EIO where there was none).
bool WritePngTo(int fd, uint32_t width, uint32_t height,
                const std::function<const uint32_t*(uint32_t y)>& row, int& errnum,
                const std::vector<PngText>& texts = {});

// Writes a picture whose rows come from row(y), y = 0..height-1, to path through a temporary file
// beside it. False with the reason in error; then nothing is left under either name.
bool WritePng(const std::string& path, uint32_t width, uint32_t height,
              const std::function<const uint32_t*(uint32_t y)>& row, std::string& error,
              const std::vector<PngText>& texts = {});
