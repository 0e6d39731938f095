// The receiver's settings taken from the window's controls: waterfall and display sensitivity,
// and the two tone bands the display searches.
#pragma once

#include "engine/state.h"

// WaterfallGain from TrackBar1: positions 1..5 give 0.5, 1, 10, 20, 40; other values leave it.
void SetWaterfallGain();
// DisplayGain = TrackBar2's position (0..1000).
void SetDisplayGain();
// SpaceBand and MarkBand from RadioGroup2's index (0: 10 Hz, 1: 25 Hz, 2: 50Hz); none leaves them.
void SetToneBands();

// The same settings as values, for painting without a window. False / unchanged outside the
// controls' ranges.
bool WaterfallGainFor(int position, float& gain);
bool ToneBandsFor(int index, ToneBand& space, ToneBand& mark);
