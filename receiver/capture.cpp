// Capture: opening and closing the input device, the completion callback and the drain into
// CaptureRing. Everything but WaveInCallback runs on the user-interface thread.
#include "receiver/capture.h"

#include <cstring>
#include <string>

#include "core/state.h"
#include "platform/audio.h"
#include "platform/dialogs.h"
#include "core/ready_queue.h"
#include "core/window.h"

int16_t* InputBlock = nullptr;

namespace {
// The device that was opened, so the close reaches it even if a test swapped devices meanwhile.
AudioInput* openInput = nullptr;
}  // namespace

void OpenAudioInput(uint32_t rate) {
  if (openInput) return;  // already open: a device is never opened twice
  AudioInput& input = CurrentAudioInput();
  if (!input.Open(rate, &WaveInCallback)) {
    // The device and its reason, when known, on a line of their own under the usual words.
    std::string text = "Cannot Open Audio Input Device";
    const std::string why = input.OpenFailure();
    if (!why.empty()) text += "\n" + why;
    ShowMessageBox(kCwProgramTitle, text, MessageIcon::Warning);
    return;
  }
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
  CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Capture, true);
}
