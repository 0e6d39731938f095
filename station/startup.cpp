// SPDX-License-Identifier: GPL-3.0-or-later
// The startup sequence and ResetEngine, in the order the engine depends on: configuration before
// macros, port and identification; EdgeRamp before BuildCwId; PhaseStep before the tone tables;
// ResetEngine (rate, empty queues) before capture opens.
#include "station/startup.h"

#include <cstring>

#include "core/cwid.h"
#include "core/display.h"
#include "core/encoder.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "core/window.h"
#include "receiver/capture.h"
#include "receiver/controls.h"
#include "station/device_settings.h"
#include "station/macro_text.h"
#include "station/ptt.h"
#include "station/rig_keying.h"
#include "station/station_file.h"
#include "transmitter/playback.h"

void RunStartupSequence() {
  // The machine's devices come first, before anything opens one: COM1 may be a USB adapter, the
  // sound card a radio's codec, and the keying a rig's CAT command. Without a settings file this
  // is the station file's behaviour of old: serial PTT on /dev/ttyS0..3, default sound devices.
  LoadDeviceSettings();
  // Macros and port only from a file that was read; without one the first-run warning has
  // been shown and the station stays unkeyed until the operator runs Set Up. OpenComPort opens
  // nothing unless the keying is serial.
  if (LoadStationConfig()) {
    BuildMacros(MacroSet::Startup);
    // Byte-wise and case-sensitive: "none" names a port, and fails to open as one.
    if (std::strcmp(PttPort, "NONE") != 0) OpenComPort();
  }
  // A rig keyed by CAT needs no station file: the Devices dialog alone chose it.
  OpenKeyingRig();
  // Tones, edge ramp and analysis tables first: the identification is rendered with the ramp,
  // and keyed on the mark frequency.
  BuildSignalTables();
  BuildCwId(kCwIdHz);
  SetToneBands();
  // The Hell display starts at the first frame of its first column.
  ColumnRow = kFramesPerColumn;
  ColumnX = 0;
  ResetEngine();
  OpenAudioInput(SampleRate);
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
  FlowWindow& window = CurrentWindow();
  const ReceiveView view = window.View();
  ResetReceiver(view.Waterfall, view.CurrentLine, view.PreviousLine, false);
  OutputIndex = 0;
  CaptureStarted = 0;
  OutputDone[0] = 0;
  OutputDone[1] = 0;
  window.SetTxEnabled(true);
  window.SetCwIdEnabled(false);
  window.ActivateTransmitBuffer();
}

void ShutdownEngine() {
  // The transmitter must not stay keyed after the program: playback stops (its returned buffers
  // mark nothing once Transmitting is clear), then the lines drop and the port closes, and a rig
  // keyed by CAT is released and closed.
  Transmitting.store(0, std::memory_order_release);
  if (HasCurrentWindow()) CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Playback, false);
  CloseAudioOutput();
  // The rig's unkey gets a second at most: a rig that does not answer must not hold the exit.
  FinishRigLink();
  ReleasePttPort();
  CloseAudioInput();
}
