// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the program's icon pixel by pixel: on a cyan ground a blue path rises to a peak and falls
// again, an arrowhead on each leg; above it a yellow streak ends in a small red disc.
#include "ui/program_icon.h"

#include <algorithm>
#include <cmath>

const uint32_t kIconPalette[16] = {
    Rgb(0, 0, 0),       Rgb(128, 0, 0),   Rgb(0, 128, 0),   Rgb(128, 128, 0),
    Rgb(0, 0, 128),     Rgb(128, 0, 128), Rgb(0, 128, 128), Rgb(192, 192, 192),
    Rgb(128, 128, 128), Rgb(255, 0, 0),   Rgb(0, 255, 0),   Rgb(255, 255, 0),
    Rgb(0, 0, 255),     Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 255, 255)};

namespace {

constexpr uint32_t kGround = Rgb(0, 255, 255);
constexpr uint32_t kPath = Rgb(0, 0, 255);
constexpr uint32_t kStreak = Rgb(255, 255, 0);
constexpr uint32_t kDisc = Rgb(255, 0, 0);

struct Point {
  float x, y;
};

// Shapes are tested against pixel centres, so the picture is the same on every machine.
Point Centre(int x, int y) {
  return {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
}

// Distance from p to the segment a-b, and where along it (0 at a, 1 at b) the nearest point lies.
float SegmentDistance(Point p, Point a, Point b, float* along) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0f, 1.0f);
  if (along) *along = t;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

float Cross(Point o, Point a, Point b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool InTriangle(Point p, Point a, Point b, Point c) {
  float d1 = Cross(a, b, p), d2 = Cross(b, c, p), d3 = Cross(c, a, p);
  bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

// An arrowhead whose tip lies on the leg from a to b, pointing from a towards b.
bool InArrowhead(Point p, Point a, Point b, float tipAlong) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float length = std::hypot(dx, dy);
  dx /= length;
  dy /= length;
  Point tip{a.x + tipAlong * (b.x - a.x), a.y + tipAlong * (b.y - a.y)};
  constexpr float kLength = 8.0f, kHalfWidth = 4.5f;
  Point base{tip.x - kLength * dx, tip.y - kLength * dy};
  Point left{base.x - kHalfWidth * dy, base.y + kHalfWidth * dx};
  Point right{base.x + kHalfWidth * dy, base.y - kHalfWidth * dx};
  return InTriangle(p, tip, left, right);
}

}  // namespace

PixelSurface DrawProgramIcon() {
  PixelSurface icon(kIconSize, kIconSize);
  const Point start{2.0f, 29.0f}, peak{16.0f, 9.0f}, end{30.0f, 29.0f};
  const Point streakStart{0.0f, 8.0f}, streakEnd{25.0f, 4.0f}, disc{27.5f, 3.5f};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      Point p = Centre(x, y);
      uint32_t colour = kGround;
      float along = 0;
      // The streak thickens towards the disc, as a trail does towards its head.
      if (SegmentDistance(p, streakStart, streakEnd, &along) <= 0.5f + 0.9f * along) {
        colour = kStreak;
      }
      if (std::hypot(p.x - disc.x, p.y - disc.y) <= 2.6f) colour = kDisc;
      if (SegmentDistance(p, start, peak, nullptr) <= 1.0f ||
          SegmentDistance(p, peak, end, nullptr) <= 1.0f || InArrowhead(p, start, peak, 0.6f) ||
          InArrowhead(p, peak, end, 0.8f)) {
        colour = kPath;
      }
      icon.SetPixel(x, y, colour);
    }
  }
  return icon;
}
