// Small tools of the sound tests: the tone power of a stretch of samples, a WAV file for the sound
// server to play, and the blocks a character is sent as.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/audio_file.h"
#include "transmitter/encoder.h"

// Power of one frequency in samples [from, to) at 8000 per second (Goertzel).
inline double Power(const std::vector<int16_t>& s, size_t from, size_t to, double hz) {
  double k = 2.0 * std::cos(2.0 * M_PI * hz / 8000.0), s1 = 0, s2 = 0;
  for (size_t i = from; i < to; ++i) {
    double s0 = s[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// 8000 Hz mono 16-bit WAV, written by the program's own writer.
inline void WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
  std::string error;
  ASSERT_TRUE(WriteWav(path, samples, error)) << error;
}

// The blocks a character is sent as: 'M' mark, 'S' space; spacer first, then rows bottom to top.
inline std::string Raster(uint8_t c) {
  if (c == ' ') return "SSSSSS";
  if (c < kFirstGlyph || c > kLastGlyph) return "";
  const HellGlyph& g = HellFont[c - kFirstGlyph];
  std::string out;
  for (uint32_t k = 0; k < g.Columns; ++k) {
    out += 'S';
    for (uint32_t mask : RowMasks) out += (g.Bitmap[k] & mask) ? 'M' : 'S';
  }
  return out;
}
