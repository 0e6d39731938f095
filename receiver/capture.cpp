// SPDX-License-Identifier: GPL-3.0-or-later
// Capture: opening and closing the input device, the completion callback and the drain into
// CaptureRing. Everything but WaveInCallback runs on the user-interface thread.
#include "receiver/capture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "core/state.h"
#include "platform/audio.h"
#include "platform/dialogs.h"
#include "core/ready_queue.h"
#include "core/window.h"

int16_t* InputBlock = nullptr;

namespace {
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The device that was opened, so the close reaches it even if a test swapped devices meanwhile.
AudioInput* openInput = nullptr;

// The watch, all on the user-interface thread.
CaptureClock Clock;
bool Failing = false;  // capture is down, waiting for its next try
bool Told = false;     // the operator knows of the failure; not again until capture has settled
bool Flowing = false;  // a block has come since capture opened
steady_clock::time_point LastBlockAt, NextTryAt, OpenedAt;
milliseconds RetryWait = kCaptureRetryFirst;
uint32_t OpenRate = 0;
bool Holding = false;
std::string Held;  // the failure box held back

steady_clock::time_point Now() {
  return Clock ? Clock() : steady_clock::now();
}

void ScheduleRetry() {
  Failing = true;
  NextTryAt = Now() + RetryWait;
  RetryWait = std::min<milliseconds>(RetryWait * 2, kCaptureRetryMost);
}
}  // namespace

void OpenAudioInput(uint32_t rate) {
  if (openInput) return;  // already open: a device is never opened twice
  OpenRate = rate;
  AudioInput& input = CurrentAudioInput();
  if (!input.Open(rate, &WaveInCallback)) {
    ScheduleRetry();
    if (Told) return;
    Told = true;
    // The device and its reason, when known, on a line of their own under the usual words.
    std::string text = kNoInputDeviceText;
    const std::string why = input.OpenFailure();
    if (!why.empty()) text += "\n" + why;
    if (Holding) {
      Held = text;
    } else {
      ShowMessageBox(kCwProgramTitle, text, MessageIcon::Warning);
    }
    return;
  }
  // The failure is over only once capture has settled (WatchCapture): a server that is still
  // coming up may drop a new stream at once, and that is the same failure.
  Failing = Flowing = false;
  LastBlockAt = OpenedAt = Now();
  openInput = &input;
  InputBlock = new int16_t[kCaptureSlots * kBlockLength]();
  QueueInputBuffers();
  input.Start();
}

void CloseAudioInput() {
  if (!openInput) return;
  openInput->Stop();
  openInput->Reset();
  // Closed before the memory goes, so no driver thread can still be writing into it.
  openInput->Close();
  openInput = nullptr;
  delete[] InputBlock;
  InputBlock = nullptr;
}

void QueueInputBuffers() {
  if (!openInput || !InputBlock) return;
  for (uint32_t i = 0; i < kCaptureSlots; ++i) {
    openInput->AddBuffer(InputBlock + i * kBlockLength, kBlockLength, i);
  }
}

void WaveInCallback(uint32_t user) {
  StoreReadyBuffer(user);
}

void MoveReadyBuffer() {
  const uint32_t number = TakeReadyBuffer();
  if (number == 0) return;
  // Numbers returned by the close's reset may still wait after the buffers are gone.
  if (!InputBlock || !openInput) return;
  CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Capture, false);
  if (CaptureWriteCount - CaptureReadCount >= kCaptureSlots) {
    CaptureReadCount = CaptureWriteCount - (kCaptureSlots - 1);
  }
  int16_t* buffer = InputBlock + (number - 1) * kBlockLength;
  std::memcpy(CaptureRing[CaptureWriteCount & (kCaptureSlots - 1)], buffer,
              kBlockLength * sizeof(int16_t));
  ++CaptureWriteCount;
  openInput->AddBuffer(buffer, kBlockLength, number - 1);
  LastBlockAt = Now();
  Flowing = true;
  CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Capture, true);
}

void WatchCapture() {
  if (Transmitting.load(std::memory_order_acquire)) return;
  if (!openInput) {
    if (Failing && Now() >= NextTryAt) OpenAudioInput(OpenRate);
    return;
  }
  std::string why = openInput->StreamFailure();
  if (why.empty()) {
    if (Now() - LastBlockAt < (Flowing ? kCaptureStallTime : kCaptureStartTime)) {
      if (Now() - OpenedAt >= kCaptureSettleTime) {
        Told = false;
        RetryWait = kCaptureRetryFirst;
      }
      return;
    }
    why = "no sound for " + std::to_string(kCaptureStallTime.count()) + " s";
  }
  const std::string name = openInput->DeviceName();
  CloseAudioInput();
  // The numbers the close handed back name buffers that are gone.
  ClearReadyQueue();
  ScheduleRetry();
  if (Told) return;
  Told = true;
  // Not modal: the window goes on, and so do the retries, while the operator reads it.
  std::string text = kInputStoppedText;
  text += "\n" + (name.empty() ? why : "\"" + name + "\": " + why);
  text += "\nReceiving resumes by itself once the device is back";
  ShowMessageBox(kCwProgramTitle, text, MessageIcon::Warning, false);
}

std::optional<milliseconds> CaptureRetryIn() {
  if (openInput || !Failing) return std::nullopt;
  return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(NextTryAt - Now()));
}

void ExpectCaptureFailure() {
  Told = true;
}

void HoldCaptureMessage(bool hold) {
  Holding = hold;
  if (hold || Held.empty()) return;
  const std::string text = std::move(Held);
  Held.clear();
  ShowMessageBox(kCwProgramTitle, text, MessageIcon::Warning);
}

void ResetCaptureWatch() {
  Holding = false;
  Held.clear();
  Failing = Told = false;
  RetryWait = kCaptureRetryFirst;
  LastBlockAt = NextTryAt = OpenedAt = {};
}

void UseCaptureClock(CaptureClock clock) {
  Clock = std::move(clock);
}
