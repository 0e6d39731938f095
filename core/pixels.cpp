// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel surface operations: single-pixel writes, rectangle copies and the outlined fill.
#include "core/pixels.h"

#include <algorithm>
#include <cstring>

// Pixels lie row by row from the top, (x, y) at y * width + x; widening to size_t first keeps that
// product out of int overflow.
PixelSurface::PixelSurface(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, kWhite) {}

uint32_t PixelSurface::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kWhite;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

void PixelSurface::SetPixel(int x, int y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * width_ + x] = colour;
}

void PixelSurface::CopyRect(const TRect& dstRect, const PixelSurface& src, const TRect& srcRect) {
  int w = std::min(dstRect.Right - dstRect.Left, srcRect.Right - srcRect.Left);
  int h = std::min(dstRect.Bottom - dstRect.Top, srcRect.Bottom - srcRect.Top);
  int sx = srcRect.Left, sy = srcRect.Top, dx = dstRect.Left, dy = dstRect.Top;
  // Clip against both surfaces.
  if (sx < 0) {
    // sx is negative here, so adding it narrows the copy and subtracting it moves the destination
    // right: Left = -3 with w = 10 gives w = 7 and dx 3 larger.
    w += sx;
    dx -= sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    dy -= sy;
    sy = 0;
  }
  if (dx < 0) {
    w += dx;
    sx -= dx;
    dx = 0;
  }
  if (dy < 0) {
    h += dy;
    sy -= dy;
    dy = 0;
  }
  // The right and bottom limits come last because the steps above move the origins. Without
  // overlap w or h ends at zero or below, which must return before w is turned into an unsigned
  // byte count.
  w = std::min({w, src.width_ - sx, width_ - dx});
  h = std::min({h, src.height_ - sy, height_ - dy});
  if (w <= 0 || h <= 0) return;
  auto copyRow = [&](int row) {
    std::memmove(&pixels_[static_cast<size_t>(dy + row) * width_ + dx],
                 &src.pixels_[static_cast<size_t>(sy + row) * src.width_ + sx],
                 w * sizeof(uint32_t));
  };
  // Copying upwards within one surface must go top-down, downwards bottom-up.
  if (&src == this && dy > sy) {
    // With dy = sy + 1, going top-down would overwrite the second source row before it was read
    // and repeat the first one all the way down.
    for (int row = h - 1; row >= 0; --row) copyRow(row);
  } else {
    for (int row = 0; row < h; ++row) copyRow(row);
  }
}

void PixelSurface::Rectangle(const TRect& r, uint32_t pen, uint32_t brush) {
  for (int y = r.Top; y < r.Bottom; ++y) {
    for (int x = r.Left; x < r.Right; ++x) {
      // Right and Bottom are exclusive, so a rectangle one or two pixels wide is all pen.
      bool edge = x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1;
      SetPixel(x, y, edge ? pen : brush);
    }
  }
}

void PixelSurface::Fill(uint32_t colour) {
  std::fill(pixels_.begin(), pixels_.end(), colour);
}
