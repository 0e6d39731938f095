// SPDX-License-Identifier: GPL-3.0-or-later
// Tx ON and Tx OFF. Every step runs on the user-interface thread; the order of the steps is what
// keeps a keyed transmitter from ever carrying anything but our own playback.
#include "station/switching.h"

#include <string>

#include "core/ready_queue.h"
#include "core/state.h"
#include "core/window.h"
#include "platform/audio.h"
#include "platform/dialogs.h"
#include "receiver/capture.h"
#include "station/ptt.h"
#include "transmitter/playback.h"

namespace {
// A switch waiting on one of its message boxes is still under way; no other may begin meanwhile.
bool Switching = false;

int TimeoutMinutes = 0;
TransmitClock Clock;
std::chrono::steady_clock::time_point TxStartedAt;

// The stream watch: the returned-buffer count at the open and last seen, when it last moved, and
// whether the sink has begun to play (before that, only kOutputStartTime counts).
uint64_t BlocksAtOpen = 0, BlocksSeen = 0;
bool OutputRunning = false;
std::chrono::steady_clock::time_point OutputOpenedAt, LastBlockAt;
// The watch has already released PTT for the switch under way.
bool ReleasedEarly = false;

std::chrono::steady_clock::time_point Now() {
  return Clock ? Clock() : std::chrono::steady_clock::now();
}
}  // namespace

void SwitchTransmitReceive() {
  if (Switching) return;
  Switching = true;
  if (CurrentWindow().TxCaption() == "Tx ON") {
    CurrentWindow().SetTxCaption("Tx OFF");
    StartTransmit();
  } else {
    CurrentWindow().SetTxCaption("Tx ON");
    StopTransmit();
  }
  Switching = false;
}

void StartTransmit() {
  Transmitting.store(1, std::memory_order_release);
  TxStartedAt = Now();
  CurrentWindow().ActivateTransmitBuffer();
  CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Playback, true);
  CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Analysis, false);
  CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Capture, false);
  CurrentWindow().SetCwIdEnabled(true);
  // Neither the station nor the devices may change under a running transmission.
  CurrentWindow().SetSetupMenusEnabled(false);
  CloseAudioInput();
  TxReadCount = 0;
  TxWriteCount = 0;
  // No device is open here, so nothing can set a flag behind our back: the refill starts in step
  // with this transmission's buffer 0, whatever the last transmission left.
  ResetOutputFlags();
  OpenAudioOutput(SampleRate);
  if (!AudioOutputOpen()) {
    // Nothing would reach the transmitter: it is never keyed, and the station is back in
    // receive at once. The message has named the device and its reason.
    CurrentWindow().SetTxCaption("Tx ON");
    StopTransmit();
    return;
  }
  // The watch starts from the open, not from Tx ON: closing capture and opening playback take
  // their own time, which is no stall of the new stream.
  OutputOpenedAt = Now();
  OutputRunning = false;
  BlocksAtOpen = BlocksSeen = OutputBlocksReturned();
  KeyTransmitter();
}

void StopTransmit() {
  // Cleared first, so the buffers that stopping hands back mark nothing for refill.
  Transmitting.store(0, std::memory_order_release);
  CurrentWindow().ActivateTransmitBuffer();
  CloseAudioOutput();
  // An identification cut short is over: the next transmission starts with Hell.
  CwIdActive = 0;
  CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Playback, false);
  CurrentWindow().SetCwIdEnabled(false);
  CurrentWindow().SetSetupMenusEnabled(true);
  CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Analysis, true);
  CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Capture, true);
  // The numbers of the buffers capture returned when it closed at Tx ON.
  ClearReadyQueue();
  // A capture that cannot open says so only once PTT is released: its box waits for the
  // operator, and the transmitter must not wait with it.
  HoldCaptureMessage(true);
  OpenAudioInput(SampleRate);
  if (!ReleasedEarly) UnkeyTransmitter();
  ReleasedEarly = false;
  HoldCaptureMessage(false);
}

void SetTransmitTimeout(int minutes) {
  TimeoutMinutes = minutes > 0 ? minutes : 0;
}

int TransmitTimeout() {
  return TimeoutMinutes;
}

std::string TransmitTimeoutText(int minutes) {
  return "Transmit Time-Out !\nSwitched to receive after " + std::to_string(minutes) +
         (minutes == 1 ? " minute" : " minutes") + " of transmission";
}

void CheckTransmitTimeout() {
  if (TimeoutMinutes == 0 || Switching || !Transmitting.load(std::memory_order_acquire)) return;
  if (Now() - TxStartedAt < std::chrono::minutes(TimeoutMinutes)) return;
  // The very path of Tx OFF, caption first, so nothing tells the two apart afterwards; the
  // transmitter is released before the operator is asked to read anything.
  const int minutes = TimeoutMinutes;
  SwitchTransmitReceive();
  ShowMessageBox(kQuintoraTitle, TransmitTimeoutText(minutes), MessageIcon::Warning);
}

void CheckOutputStream() {
  if (Switching || !Transmitting.load(std::memory_order_acquire) || !AudioOutputOpen()) return;
  const auto now = Now();
  if (OutputBlocksReturned() != BlocksSeen) {
    BlocksSeen = OutputBlocksReturned();
    // A new stream takes as many blocks as its latency holds at once, before the sink plays any
    // (ALSA's pulse plugin, then a wait of a second or more while an idle sink wakes): only a
    // block back beyond those shows the sink playing.
    const auto held = CurrentAudioOutput().Latency();
    const auto block = std::chrono::milliseconds(1000 * kBlockLength / kSampleRate);
    if (OutputRunning || BlocksSeen - BlocksAtOpen >
                             uint64_t((held + block - std::chrono::milliseconds(1)) / block)) {
      LastBlockAt = now;
      OutputRunning = true;
    }
  }
  std::string why = CurrentAudioOutput().StreamFailure();
  if (why.empty() && OutputRunning) {
    if (now - LastBlockAt < kOutputStallTime + CurrentAudioOutput().Latency()) return;
    why = "it took no sound for a second";
  } else if (why.empty()) {
    if (now - OutputOpenedAt < kOutputStartTime) return;
    why =
        "the sound system accepted no sound in " + std::to_string(kOutputStartTime.count()) + " s";
  }
  const std::string name = CurrentAudioOutput().DeviceName();
  // Released before anything else: closing a stream whose server is gone may take its time, and
  // the reopened capture, likely gone with it, must not put a box in front of the release.
  UnkeyTransmitter();
  ReleasedEarly = true;
  ExpectCaptureFailure();
  // Tx OFF's own path, caption first, so the window cannot tell the two apart afterwards.
  SwitchTransmitReceive();
  std::string text = kOutputStoppedText;
  text += "\n" + (name.empty() ? why : "\"" + name + "\": " + why);
  text += "\nPTT released, switched to receive";
  ShowMessageBox(kCwProgramTitle, text, MessageIcon::Warning);
}

std::chrono::steady_clock::duration TransmitElapsed() {
  if (!Transmitting.load(std::memory_order_acquire)) return {};
  return Now() - TxStartedAt;
}

void UseTransmitClock(TransmitClock clock) {
  Clock = std::move(clock);
}
