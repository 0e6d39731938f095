// SPDX-License-Identifier: GPL-3.0-or-later
// The latest images a grabber page shows: the last period's deep raster or classic lines under a
// caption band saying whose station, when, on what frequency, and what was read.
#pragma once

#include <string>
#include <vector>

#include "station/reception/history_picture.h"

struct Caption {
  std::string call, locator;  // this station's; either may be empty
  UtcTime start, end;         // the span shown
  std::string frequency;      // "14.070000 MHz USB"; empty when no dial is configured
  std::string receiver;       // "deep receiver", "classic display"
  std::string text;           // the text read in the span
};

// The text of the characters read in columns [from, to): doubtful ones as '_', quiet air as one
// space, without spaces at either end.
std::string TextRead(const ColumnStore& store, int64_t from, int64_t to);

// The caption's lines for a picture `width` screen pixels wide: the heading (station, span,
// frequency, receiver), then the text read, each wrapped between words (the text cut after a few
// lines).
struct CaptionLines {
  std::vector<std::string> heading, text;
};
CaptionLines LayOutCaption(const Caption& caption, int width);
// Height of the band holding those lines, screen pixels.
int CaptionHeight(const CaptionLines& lines);
// Draws the band at the top of out.
void DrawCaption(PixelSurface& out, const CaptionLines& lines);

// The deep image: caption, then the rows of columns [from, to) at `scale` (1..8); one empty row
// when there are none.
PixelSurface LatestDeepImage(const Caption& caption, const ColumnStore& store, int64_t from,
                             int64_t to, int scale);
// The classic image: caption, then the lines at `zoom` (1..8); an empty line from the span's
// start when there are none.
PixelSurface LatestClassicImage(const Caption& caption, const std::vector<ClassicRow>& lines,
                                int zoom);
