// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon: the picture described for it, in 16 colours, and the committed PNG that is
// installed for the desktop still matching the drawing.
#include "ui/program_icon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

namespace {

const std::filesystem::path kSourceRoot = QUINTOR_SOURCE_DIR;

constexpr uint32_t kCyan = Rgb(0, 255, 255);
constexpr uint32_t kBlue = Rgb(0, 0, 255);
constexpr uint32_t kYellow = Rgb(255, 255, 0);

TEST(ProgramIcon, ThirtyTwoSquareInTheSixteenColours) {
  PixelSurface icon = DrawProgramIcon();
  ASSERT_EQ(icon.Width(), 32);
  ASSERT_EQ(icon.Height(), 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      EXPECT_NE(std::find(std::begin(kIconPalette), std::end(kIconPalette), icon.Pixel(x, y)),
                std::end(kIconPalette));
    }
  }
}

TEST(ProgramIcon, APathRisingToAPeakUnderAStreakEndingInARedDisc) {
  PixelSurface icon = DrawProgramIcon();
  // Cyan ground.
  EXPECT_EQ(icon.Pixel(31, 31), kCyan);
  EXPECT_EQ(icon.Pixel(16, 31), kCyan);
  // The blue path: its highest point near the top centre, its feet at the lower corners.
  int peakX = -1, peakY = 32;
  for (int y = 0; y < 32 && peakX < 0; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (icon.Pixel(x, y) == kBlue) {
        peakX = x;
        peakY = y;
        break;
      }
    }
  }
  EXPECT_GE(peakX, 12);
  EXPECT_LE(peakX, 19);
  EXPECT_LE(peakY, 12);
  auto blueIn = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (icon.Pixel(x, y) == kBlue) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(blueIn(0, 5, 26, 31));
  EXPECT_TRUE(blueIn(26, 31, 26, 31));
  // The yellow streak starts at the left edge, above the peak; the red disc sits top right.
  bool streakAtEdge = false;
  for (int y = 0; y < peakY; ++y) streakAtEdge |= icon.Pixel(0, y) == kYellow;
  EXPECT_TRUE(streakAtEdge);
  int redCount = 0, redLeft = 32, redBottom = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (icon.Pixel(x, y) == kRed) {
        ++redCount;
        redLeft = std::min(redLeft, x);
        redBottom = std::max(redBottom, y);
      }
    }
  }
  EXPECT_GE(redCount, 9);
  EXPECT_LE(redCount, 40);
  EXPECT_GE(redLeft, 22);
  EXPECT_LE(redBottom, 8);
}

TEST(ProgramIcon, TheInstalledPngIsTheDrawing) {
  QImage png(QString::fromStdString((kSourceRoot / "ui" / "org.quintor.Quintor2.png").string()));
  ASSERT_FALSE(png.isNull()) << "rewrite it with the quintor2_write_icon target";
  ASSERT_EQ(png.size(), QSize(32, 32));
  PixelSurface icon = DrawProgramIcon();
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(png.pixel(x, y) & 0xFFFFFFu, icon.Pixel(x, y)) << x << "," << y;
    }
  }
}

}  // namespace
