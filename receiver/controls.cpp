// Receiver settings read from the controls; each takes effect from the next analysis frame.
#include "receiver/controls.h"

#include "engine/state.h"
#include "ui/form1.h"

bool WaterfallGainFor(int position, float& gain) {
  // The step from 2 to 3 is tenfold on purpose: 3 is the usable default for weak scatter.
  static constexpr float kGains[] = {0.5f, 1.0f, 10.0f, 20.0f, 40.0f};
  if (position < 1 || position > 5) return false;
  gain = kGains[position - 1];
  return true;
}

bool ToneBandsFor(int index, ToneBand& space, ToneBand& mark) {
  // Bands centred on bins 256 (500 Hz) and 512 (1000 Hz): +-6, +-16 and +-25 bins.
  static constexpr ToneBand kSpace[] = {{250, 262}, {240, 272}, {231, 281}};
  static constexpr ToneBand kMark[] = {{506, 518}, {496, 528}, {487, 537}};
  if (index < 0 || index > 2) return false;
  space = kSpace[index];
  mark = kMark[index];
  return true;
}

void SetWaterfallGain() {
  WaterfallGainFor(Form1->TrackBar1->Position(), WaterfallGain);
}

void SetDisplayGain() {
  DisplayGain = static_cast<float>(Form1->TrackBar2->Position());
}

void SetToneBands() {
  ToneBandsFor(Form1->RadioGroup2->ItemIndex(), SpaceBand, MarkBand);
}
