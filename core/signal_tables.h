// SPDX-License-Identifier: GPL-3.0-or-later
// The signal's constants and the one set-up of every table derived from them: the tones, the
// Morse edge ramp, the analysis window and the grey palette.
#pragma once

#include "core/pixels.h"

// Radians per sample per hertz: slightly short of 2*pi/8000; the tone tables are defined by this
// exact value.
inline constexpr float kPhaseStep = 0.0007853981f;
inline constexpr double kMarkHz = 1000.0;  // black pixel, and the Morse identification
inline constexpr double kSpaceHz = 500.0;  // white pixel
inline constexpr float kCwIdHz = 1000.0f;

// PhaseStep, MarkTone and SpaceTone, EdgeRamp, HannWindow and GreyPalette.
void BuildSignalTables();
// GreyPalette and HannWindow alone (what the analysis needs).
void BuildAnalysisTables();
// The receiver without a window: analysis tables, the scroll and line rectangles for these
// images, the Hell display at the first frame of its first column, and an empty analysis window
// when clearHistory is set (the window's receiver keeps its history across a reset).
void ResetReceiver(const PixelSurface& waterfall, const PixelSurface& current,
                   const PixelSurface& previous, bool clearHistory);
