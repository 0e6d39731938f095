// SPDX-License-Identifier: GPL-3.0-or-later
// The soft raster as a picture a person can read: each pixel a square of screen pixels, black
// for mark and grey for doubt, in bands with a time scale above and the characters read below.
#pragma once

#include <cstdint>
#include <vector>

#include "core/deep/soft.h"

namespace deep {

struct RasterImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows top to bottom
};

struct RasterOptions {
  int scale = 4;          // screen pixels per side of a received pixel (1..16)
  int bandColumns = 160;  // columns per band (about four minutes), 20..2000
  int skipAbsent = 40;    // runs of more columns than this without signal are left out
};

// columns: consecutive columns as framed; chars: what was read from them (any order).
RasterImage DrawRaster(const std::vector<SoftColumn>& columns, const std::vector<ReadChar>& chars,
                       const RasterOptions& options = {});

}  // namespace deep
