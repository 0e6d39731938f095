// SPDX-License-Identifier: GPL-3.0-or-later
// Layout of a band, top to bottom: the time scale (ticks every 10 s, minutes:seconds from the
// start every 30 s in a built-in 3x5 digit font), the six pixel rows of each column with the
// spacer at the bottom as the transmitter sends them, then the characters read drawn in the
// font they were sent in, blue when sure and orange when shown as '_'.
#include "core/deep/raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "core/deep/constants.h"
#include "core/encoder.h"

namespace deep {
namespace {

constexpr int kScaleHeight = 16;  // screen pixels
constexpr int kGap = 8;
constexpr double kSure = kShownConfidence;  // as the printed text: '_' below this

// 3x5 digits and ':', rows top to bottom, bit 2 the left column.
const std::map<char, std::array<uint8_t, 5>> kDigits = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}};

struct Canvas {
  RasterImage& image;
  void Fill(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int yy = std::max(y, 0); yy < std::min(y + h, image.height); ++yy) {
      for (int xx = std::max(x, 0); xx < std::min(x + w, image.width); ++xx) {
        uint8_t* p = &image.rgb[(static_cast<size_t>(yy) * image.width + xx) * 3];
        p[0] = r, p[1] = g, p[2] = b;
      }
    }
  }
  void Text(int x, int y, const std::string& s, int dot) {
    for (char c : s) {
      auto it = kDigits.find(c);
      if (it != kDigits.end()) {
        for (int row = 0; row < 5; ++row) {
          for (int col = 0; col < 3; ++col) {
            if ((it->second[row] >> (2 - col)) & 1)
              Fill(x + col * dot, y + row * dot, dot, dot, 0, 0, 0);
          }
        }
      }
      x += 4 * dot;
    }
  }
};

std::string Clock(double seconds) {
  const long s = std::lround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

RasterImage DrawRaster(const std::vector<SoftColumn>& columns, const std::vector<ReadChar>& chars,
                       const RasterOptions& options) {
  const int scale = std::clamp(options.scale, 1, 16);
  const int perBand = std::clamp(options.bandColumns, 20, 2000);
  // Columns shown: long stretches without signal give way to a two-column break mark (-1).
  std::vector<long> shown;
  for (size_t i = 0; i < columns.size();) {
    size_t j = i;
    while (j < columns.size() && !columns[j].present) ++j;
    if (j - i > static_cast<size_t>(options.skipAbsent) && !(i == 0 && j == columns.size())) {
      if (i > 0) shown.insert(shown.end(), {-1, -1});
    } else {
      for (size_t k = i; k < j; ++k) shown.push_back(static_cast<long>(k));
    }
    if (j < columns.size()) shown.push_back(static_cast<long>(j));
    i = j + 1;
  }
  while (!shown.empty() && shown.back() < 0) shown.pop_back();
  std::map<int64_t, const ReadChar*> readAt;
  for (const ReadChar& c : chars) readAt[c.firstColumn] = &c;

  const int bands = std::max<int>(1, (static_cast<int>(shown.size()) + perBand - 1) / perBand);
  const int pixelRows = 6 * scale;
  const int textDot = std::max(1, scale / 2);
  const int bandHeight = kScaleHeight + pixelRows + 4 + 5 * textDot + kGap;
  RasterImage image;
  image.width = perBand * scale;
  image.height = bands * bandHeight;
  image.rgb.assign(static_cast<size_t>(image.width) * image.height * 3, 255);
  Canvas canvas{image};

  for (size_t s = 0; s < shown.size(); ++s) {
    const int band = static_cast<int>(s) / perBand;
    const int x = static_cast<int>(s % perBand) * scale;
    const int top = band * bandHeight;
    const int rasterTop = top + kScaleHeight;
    if (shown[s] < 0) {
      canvas.Fill(x, rasterTop, scale, pixelRows, 200, 40, 40);
      continue;
    }
    const SoftColumn& c = columns[shown[s]];
    // Pixels: row 0 (the spacer) at the bottom.
    for (int r = 0; r < 6; ++r) {
      const double mark = 1.0 / (1.0 + std::exp(-std::clamp(double(c.llr[r]), -30.0, 30.0)));
      double grey = 255.0 * (1.0 - mark);
      if (!c.present) grey = 255.0 - 0.35 * (255.0 - grey);  // no signal: faint
      const uint8_t v = static_cast<uint8_t>(std::lround(grey));
      canvas.Fill(x, rasterTop + (5 - r) * scale, scale, scale, v, v, v);
    }
    // The scale: a tick where a multiple of 10 s falls in this column, a label every 30 s.
    const double t0 = c.time, t1 = c.time + 6 * kPixelSeconds;
    const double tick = std::ceil(t0 / 10.0) * 10.0;
    if (tick < t1) {
      const bool major = std::fmod(tick, 30.0) == 0.0;
      canvas.Fill(x, top + kScaleHeight - (major ? 6 : 3), 1, major ? 6 : 3, 0, 0, 0);
      if (major) canvas.Text(x + 2, top + 1, Clock(tick), 1 + (scale >= 4));
    }
    // The character read from here on, in its own glyph.
    auto it = readAt.find(c.index);
    if (it != readAt.end() && it->second->c != ' ' && it->second->present) {
      const ReadChar& rc = *it->second;
      const bool sure = rc.confidence >= kSure;
      const HellGlyph& g = HellFont[rc.c - kFirstGlyph];
      const int textTop = rasterTop + pixelRows + 4;
      for (uint32_t k = 0; k < g.Columns; ++k) {
        for (int r = 0; r < 5; ++r) {
          if (!((g.Bitmap[k] >> r) & 1)) continue;
          canvas.Fill(x + static_cast<int>(k) * scale, textTop + (4 - r) * textDot, scale, textDot,
                      sure ? 30 : 230, sure ? 60 : 130, sure ? 200 : 20);
        }
      }
    }
  }
  return image;
}

}  // namespace deep
