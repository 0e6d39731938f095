// Receiver settings read from the controls; each takes effect from the next analysis frame.
#include "receiver/controls.h"

#include "engine/state.h"
#include "ui/form1.h"

void SetWaterfallGain() {
  // The step from 2 to 3 is tenfold on purpose: 3 is the usable default for weak scatter.
  static constexpr float kGains[] = {0.5f, 1.0f, 10.0f, 20.0f, 40.0f};
  int position = Form1->TrackBar1->Position();
  if (position >= 1 && position <= 5) WaterfallGain = kGains[position - 1];
}

void SetDisplayGain() { DisplayGain = static_cast<float>(Form1->TrackBar2->Position()); }

void SetToneBands() {
  // Bands centred on bins 256 (500 Hz) and 512 (1000 Hz): +-6, +-16 and +-25 bins.
  static constexpr ToneBand kSpace[] = {{250, 262}, {240, 272}, {231, 281}};
  static constexpr ToneBand kMark[] = {{506, 518}, {496, 528}, {487, 537}};
  int index = Form1->RadioGroup2->ItemIndex();
  if (index < 0 || index > 2) return;
  SpaceBand = kSpace[index];
  MarkBand = kMark[index];
}
