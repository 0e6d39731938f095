// The startup sequence and ResetEngine, in the order the engine depends on: configuration before
// macros, port and identification; EdgeRamp before BuildCwId; PhaseStep before the tone tables;
// ResetEngine (rate, empty queues) before capture opens.
#include "engine/startup.h"

#include <cmath>
#include <cstring>

#include "engine/ptt.h"
#include "engine/state.h"
#include "receiver/capture.h"
#include "receiver/controls.h"
#include "transmitter/cwid.h"
#include "transmitter/encoder.h"
#include "transmitter/playback.h"
#include "ui/devices.h"
#include "ui/form1.h"
#include "ui/macros.h"
#include "ui/station_config.h"

void RunStartupSequence() {
  // The machine's devices come first, before anything opens one: COM1 may be a USB adapter, the
  // sound card a radio's codec, and the keying a rig's CAT command. Without a settings file this
  // is the station file's behaviour of old: serial PTT on /dev/ttyS0..3, default sound devices.
  LoadDeviceSettings();
  // 1-3. Macros and port only from a file that was read; without one the first-run warning has
  // been shown and the station stays unkeyed until the operator runs Set Up. OpenComPort opens
  // nothing unless the keying is serial.
  if (LoadStationConfig()) {
    BuildMacros(MacroSet::Startup);
    // Byte-wise and case-sensitive: "none" names a port, and fails to open as one.
    if (std::strcmp(PttPort, "NONE") != 0) OpenComPort();
  }
  // A rig keyed by CAT needs no station file: the Devices dialog alone chose it.
  OpenKeyingRig();
  // The identification is keyed on the mark frequency.
  BuildEdgeRamp();
  BuildCwId(1000.0f);
  // Slightly short of 2*pi/8000: the tone tables are defined by this exact value.
  PhaseStep = 0.0007853981f;
  SetToneBands();
  BuildToneTables();
  // The Hell display starts at the first frame of its first column.
  ColumnRow = 12;
  ColumnX = 0;
  ResetEngine();
  OpenAudioInput(SampleRate);
}

void BuildAnalysisTables() {
  for (uint32_t i = 0; i < 256; ++i) GreyPalette[i] = i * 0x010101u;
  for (uint32_t j = 0; j < kBlockLength; ++j) {
    // j + 1 and 6.2831852 (not 2*pi) make the window the receiver's magnitudes are scaled for.
    double v = (1.0 - std::cos((j + 1) * 6.2831852 / kBlockLength)) * 0.5 * (1.0 / 32768.0);
    HannWindow[j] = static_cast<float>(v);
  }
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
  SetWaterfallGain();
  SetDisplayGain();
  const PixelSurface& wf = Form1->Image1->Canvas();
  ScrollSourceRect = {0, 1, wf.Width(), wf.Height()};
  ScrollDestRect = {0, 0, wf.Width(), wf.Height() - 1};
  LineSourceRect = {0, 0, Form1->Image3->Canvas().Width(), Form1->Image3->Canvas().Height()};
  LineDestRect = {0, 0, Form1->Image2->Canvas().Width(), Form1->Image2->Canvas().Height()};
  BuildAnalysisTables();
  OutputIndex = 0;
  CaptureStarted = 0;
  OutputDone[0] = 0;
  OutputDone[1] = 0;
  Form1->Button1->SetEnabled(true);
  Form1->Button11->SetEnabled(false);
  Form1->SetActiveControl(Form1->Memo4.get());
}

void ShutdownEngine() {
  // The transmitter must not stay keyed after the program: playback stops (its returned buffers
  // mark nothing once Transmitting is clear), then the lines drop and the port closes, and a rig
  // keyed by CAT is released and closed.
  Transmitting.store(0, std::memory_order_release);
  if (Form1) Form1->Timer2->SetEnabled(false);
  CloseAudioOutput();
  ReleasePttPort();
  CloseAudioInput();
}
