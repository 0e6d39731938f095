// The startup sequence and ResetEngine, in the order the engine depends on: configuration before
// macros, port and identification; EdgeRamp before BuildCwId; PhaseStep before the tone tables;
// ResetEngine (rate, empty queues) before capture opens.
#include "engine/startup.h"

#include <cmath>

#include "engine/state.h"
#include "transmitter/cwid.h"
#include "transmitter/encoder.h"
#include "ui/form1.h"

void RunStartupSequence() {
  // 1. LoadStationConfig; on the first-run path steps 2 and 3 are skipped.
  // 2. BuildMacros (startup texts).
  // 3. OpenComPort unless PttPort is exactly "NONE".
  // 4, 5. The identification is keyed on the mark frequency.
  BuildEdgeRamp();
  BuildCwId(1000.0f);
  // 6.
  PhaseStep = 0.0007853981f;
  // 7. SetToneBands.
  // 8.
  BuildToneTables();
  // 9. The Hell display starts at the first frame of its first column.
  ColumnRow = 12;
  ColumnX = 0;
  // 10.
  ResetEngine();
  // 11. OpenAudioInput(SampleRate).
}

void ResetEngine() {
  BlockLength = kBlockLength;
  {
    std::lock_guard<std::mutex> lock(ReadyLock);
    ReadyCount = 0;
    for (uint32_t& entry : ReadyQueue) entry = 0;
  }
  CaptureWriteCount = 0;
  CaptureReadCount = 0;
  Transmitting = 0;
  SampleRate = kSampleRate;
  // 6. SetWaterfallGain.
  // 7. SetDisplayGain.
  const PixelSurface& wf = Form1->Image1->Canvas();
  ScrollSourceRect = {0, 1, wf.Width(), wf.Height()};
  ScrollDestRect = {0, 0, wf.Width(), wf.Height() - 1};
  LineSourceRect = {0, 0, Form1->Image3->Canvas().Width(), Form1->Image3->Canvas().Height()};
  LineDestRect = {0, 0, Form1->Image2->Canvas().Width(), Form1->Image2->Canvas().Height()};
  for (uint32_t i = 0; i < 256; ++i) GreyPalette[i] = i * 0x010101u;
  for (uint32_t j = 0; j < BlockLength; ++j) {
    // j + 1 and 6.2831852 (not 2*pi) make the window the receiver's magnitudes are scaled for.
    double v = (1.0 - std::cos((j + 1) * 6.2831852 / BlockLength)) * 0.5 * (1.0 / 32768.0);
    HannWindow[j] = static_cast<float>(v);
  }
  OutputIndex = 0;
  CaptureStarted = 0;
  OutputDone[0] = 0;
  OutputDone[1] = 0;
  Form1->Button1->SetEnabled(true);
  Form1->Button11->SetEnabled(false);
  Form1->SetActiveControl(Form1->Memo4.get());
}

void ShutdownEngine() {
  // Playback, PTT and capture are released here as their code lands.
}
