// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, drawn in code: a troposcatter path under a meteor streak, 32 x 32 pixels in
// the 16 colours of the classic palette. The window shows it; ui/icon/ writes it out as a PNG.
#pragma once

#include <cstdint>

#include "core/pixels.h"

inline constexpr int kIconSize = 32;

// The 16-colour palette the icon is painted from (0x00RRGGBB).
extern const uint32_t kIconPalette[16];

PixelSurface DrawProgramIcon();
