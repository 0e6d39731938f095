// SPDX-License-Identifier: GPL-3.0-or-later
// Receiver settings read from the controls; each takes effect from the next analysis frame.
#include "receiver/controls.h"

#include "core/state.h"
#include "core/window.h"

void SetWaterfallGain() {
  WaterfallGainFor(CurrentWindow().WaterfallSensitivity(), WaterfallGain);
}

void SetDisplayGain() {
  DisplayGain = static_cast<float>(CurrentWindow().DisplaySensitivity());
}

void SetToneBands() {
  ToneBandsFor(CurrentWindow().BandwidthChoice(), SpaceBand, MarkBand);
}
