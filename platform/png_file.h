// PNG pictures written a row at a time through libpng, so a picture of any height needs memory
// for one row only.
#pragma once

#include <cstdint>
#include <cstdio>

class PngWriter {
 public:
  PngWriter() = default;
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  // Starts an 8-bit RGB picture of width x height pixels (1..2^31-1 each) on an open file.
  bool Start(std::FILE* file, uint32_t width, uint32_t height);
  // The next row, top first: width pixels 0x00RRGGBB.
  bool WriteRow(const uint32_t* pixels);
  // After the last row; false if any step failed.
  bool Finish();

 private:
  struct State;
  State* state_ = nullptr;
};
