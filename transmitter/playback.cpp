// SPDX-License-Identifier: GPL-3.0-or-later
// Playback and transmit pacing. The sound card's clock sets the pace: a character leaves the
// transmit buffer only when the audio already encoded has all been queued.
#include "transmitter/playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/encoder.h"
#include "core/state.h"
#include "core/window.h"
#include "platform/audio.h"
#include "platform/dialogs.h"
#include "platform/machine_settings.h"

namespace {

int LevelDb = 0;

// Both playback buffers in one allocation, buffer 1 right after buffer 0; exists while open.
std::unique_ptr<int16_t[]> OutputBuffers;

uint64_t BlocksReturned = 0;

int16_t* OutputBuffer(uint32_t index) {
  return OutputBuffers.get() + index * kBlockLength;
}

// The next identification block; anything past the end of the rendered buffer is silence.
void CopyCwIdBlock(int16_t* out, uint32_t block) {
  size_t start = static_cast<size_t>(block) * kBlockLength;
  size_t n = start < kCwIdCapacity ? std::min<size_t>(kBlockLength, kCwIdCapacity - start) : 0;
  if (n > 0) std::memcpy(out, &CwIdSamples[start], n * sizeof(int16_t));
  std::fill(out + n, out + kBlockLength, int16_t{0});
}

}  // namespace

uint64_t OutputBlocksReturned() {
  return BlocksReturned;
}

bool AudioOutputOpen() {
  return OutputBuffers != nullptr;
}

void OpenAudioOutput(uint32_t rate) {
  AudioOutput& output = CurrentAudioOutput();
  if (!output.Open(rate, WaveOutCallback)) {
    // The device and its reason, when known, on a line of their own under the usual words.
    std::string text = kNoOutputDeviceText;
    const std::string why = output.OpenFailure();
    if (!why.empty()) text += "\n" + why;
    ShowMessageBox(kCwProgramTitle, text, MessageIcon::Warning);
    return;
  }
  OutputBuffers = std::make_unique<int16_t[]>(2 * kBlockLength);
  PrimeOutputBuffers();
}

void PrimeOutputBuffers() {
  for (uint32_t b = 0; b < 2; ++b) {
    std::fill(OutputBuffer(b), OutputBuffer(b) + BlockLength, int16_t{0});
    CurrentAudioOutput().Write(OutputBuffer(b), BlockLength, b);
  }
}

void CloseAudioOutput() {
  if (!OutputBuffers) return;
  AudioOutput& out = CurrentAudioOutput();
  // Transmitting is already clear, so the buffers the reset hands back mark nothing.
  out.Reset();
  OutputBuffers.reset();
  out.Close();
}

void PollOutput() {
  if (!OutputBufferDone(OutputIndex)) return;
  CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Playback, false);
  RefillOutput();
}

void RefillOutput() {
  if (!OutputBuffers) {
    // Only a stale flag can lead here; there is no buffer of this transmission to fill.
    CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Playback, true);
    return;
  }
  ++BlocksReturned;
  // Top up the Hell stream: with nothing pending, take characters until one has audio, or send
  // the idle space. Characters without audio (line breaks) are echoed all the same.
  while (TxWriteCount - TxReadCount < BlockLength) {
    uint8_t c = 0;
    if (CurrentWindow().TakeTransmitCharacter(c)) {
      EncodeHellCharacter(c);
      CurrentWindow().EchoSentCharacter(static_cast<char>(c));
    } else {
      EncodeHellCharacter(' ');
    }
  }

  int16_t* buffer = OutputBuffer(OutputIndex);
  if (CwIdActive) {
    // The Hell stream pauses: TxReadCount stays where it is.
    CopyCwIdBlock(buffer, CwIdBlockIndex);
    ++CwIdBlockIndex;
    if (CwIdBlockIndex > CwIdLastBlock) {
      CwIdActive = 0;
      CurrentWindow().SetCwIdEnabled(true);
      CurrentWindow().SetTxEnabled(true);
      CurrentWindow().FocusTransmitBuffer();
    }
  } else {
    // Whole blocks only, so a block never straddles the end of the ring.
    std::memcpy(buffer, &TxRing[TxReadCount & kTxRingMask], BlockLength * sizeof(int16_t));
    TxReadCount += BlockLength;
  }

  if (LevelDb != 0) ApplyTransmitLevel(buffer, BlockLength, LevelDb);

  // The flag is cleared before the buffer goes back to the device, so its next completion can
  // never be lost, however soon it comes.
  ClearOutputDone(OutputIndex);
  CurrentAudioOutput().Write(buffer, BlockLength, OutputIndex);
  OutputIndex = (OutputIndex + 1) % 2;
  CurrentWindow().SetTimerEnabled(FlowWindow::Timer::Playback, true);
}

void StartCwId() {
  if (std::strcmp(Callsign, "NOCALL") == 0) {
    ShowMessageBox(kQuintoraTitle, kNoCallsignText, MessageIcon::Warning);
    return;
  }
  CwIdLastBlock = CwIdBlockCount;
  CwIdBlockIndex = 0;
  CwIdActive = 1;
  CurrentWindow().SetCwIdEnabled(false);
  CurrentWindow().FocusTransmitBuffer();
}

void SetTransmitLevel(int decibels) {
  LevelDb = std::clamp(decibels, kMinTxLevelDb, 0);
}

int TransmitLevel() {
  return LevelDb;
}

void ApplyTransmitLevel(int16_t* samples, uint32_t count, int decibels) {
  if (decibels == 0) return;
  // Decibels of amplitude, as the rig's and the sound mixer's own scales count them.
  const double gain = std::pow(10.0, decibels / 20.0);
  for (uint32_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(std::lround(samples[i] * gain));
  }
}
