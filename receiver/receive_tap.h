// SPDX-License-Identifier: GPL-3.0-or-later
// Who else hears what Timer1's analysis hears: each block after the classic display has had it,
// and each Hell line as it is completed. At most one tap; the display is the same without it.
#pragma once

#include <cstdint>

#include "core/pixels.h"

class ReceiveTap {
 public:
  virtual ~ReceiveTap() = default;
  // A block of samples at 8000 Hz, just analysed.
  virtual void BlockAnalysed(const int16_t* samples, uint32_t count) = 0;
  // The display has moved a completed line up into line (Image2).
  virtual void LineCompleted(const PixelSurface& line) = 0;
};

// nullptr: none. The tap must outlive its setting.
void SetReceiveTap(ReceiveTap* tap);
ReceiveTap* CurrentReceiveTap();
