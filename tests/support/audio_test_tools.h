// SPDX-License-Identifier: GPL-3.0-or-later
// Small tools of the sound tests: test tones and how well a stretch of samples fits one, a record
// of completion notices, a WAV file for the sound server to play, and a character's blocks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/encoder.h"

// n samples of a sine of hz at rate, starting at phase zero.
inline std::vector<int16_t> Tone(double hz, double rate, size_t n, double amplitude = 10000.0) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / rate)));
  }
  return s;
}

// The best-fitting sine of hz over s[from, to): its amplitude, and what is left of s once it is
// taken out, relative to that amplitude. The rest is small only if no sample was lost or doubled.
struct ToneFit {
  double amplitude, residual;
};
inline ToneFit FitTone(const std::vector<int16_t>& s, size_t from, size_t to, double hz,
                       double rate) {
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    re += s[i] * std::cos(2.0 * M_PI * hz * i / rate);
    im += s[i] * std::sin(2.0 * M_PI * hz * i / rate);
  }
  re *= 2.0 / (to - from);
  im *= 2.0 / (to - from);
  double error = 0;
  for (size_t i = from; i < to; ++i) {
    const double fit =
        re * std::cos(2.0 * M_PI * hz * i / rate) + im * std::sin(2.0 * M_PI * hz * i / rate);
    error += (s[i] - fit) * (s[i] - fit);
  }
  const double amplitude = std::hypot(re, im);
  return {amplitude, std::sqrt(error / (to - from)) / amplitude};
}

// Completion notices as a device sends them (from its own thread), in order.
inline std::mutex noticeLock;
inline std::vector<uint32_t> notices;
inline void Record(uint32_t user) {
  std::lock_guard<std::mutex> hold(noticeLock);
  notices.push_back(user);
}
inline std::vector<uint32_t> Notices() {
  std::lock_guard<std::mutex> hold(noticeLock);
  return notices;
}
inline void ClearNotices() {
  std::lock_guard<std::mutex> hold(noticeLock);
  notices.clear();
}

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
