// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's settings taken from the window's controls: waterfall and display sensitivity,
// and the two tone bands the display searches.
#pragma once

#include "core/analysis.h"
#include "core/display.h"

// WaterfallGain from the waterfall sensitivity (TrackBar1): positions 1..5 give 0.5, 1, 10, 20,
// 40; other values leave it.
void SetWaterfallGain();
// DisplayGain = the display sensitivity (TrackBar2's position, 0..1000).
void SetDisplayGain();
// SpaceBand and MarkBand from the bandwidth choice (RadioGroup2: 10, 25 or 50 Hz); none leaves
// them.
void SetToneBands();
