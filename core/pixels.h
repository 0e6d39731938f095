// SPDX-License-Identifier: GPL-3.0-or-later
// A pixel surface: the drawing target of the waterfall and the Hell lines. Needs no display, so the
// receive path can be tested (and run offline) without a window; TImage shows one on screen.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/state.h"  // TRect

// Colours are 0x00RRGGBB.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return (r << 16) | (g << 8) | b;
}
inline constexpr uint32_t kWhite = Rgb(255, 255, 255);
inline constexpr uint32_t kBlack = Rgb(0, 0, 0);
inline constexpr uint32_t kRed = Rgb(255, 0, 0);
inline constexpr uint32_t kCyan = Rgb(0, 255, 255);

class PixelSurface {
 public:
  PixelSurface(int width, int height);  // white at start

  int Width() const { return width_; }
  int Height() const { return height_; }
  // x: 0..Width-1, y: 0..Height-1; writes outside are ignored, reads outside give white.
  uint32_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, uint32_t colour);
  // Copies src's srcRect onto dstRect of this surface (same size, clipped to both surfaces);
  // src may be this surface, overlapping rectangles are handled.
  void CopyRect(const TRect& dstRect, const PixelSurface& src, const TRect& srcRect);
  // Filled rectangle with a one-pixel outline.
  void Rectangle(const TRect& r, uint32_t pen, uint32_t brush);
  void Fill(uint32_t colour);
  const uint32_t* Row(int y) const { return &pixels_[static_cast<size_t>(y) * width_]; }
  uint32_t* MutableRow(int y) { return &pixels_[static_cast<size_t>(y) * width_]; }  // y in range
  const uint32_t* Data() const { return pixels_.data(); }

 private:
  int width_, height_;
  std::vector<uint32_t> pixels_;
};
