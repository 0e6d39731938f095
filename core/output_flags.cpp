// SPDX-License-Identifier: GPL-3.0-or-later
// Playback completion flags. The sound thread only ever sets a flag and the user-interface thread
// only reads and clears it; release and acquire carry the played buffer's state across.
#include "core/output_flags.h"

#include "core/state.h"

void WaveOutCallback(uint32_t user) {
  if (user > 1) return;
  if (Transmitting.load(std::memory_order_acquire) != 0) {
    OutputDone[user].store(1, std::memory_order_release);
  }
}

bool OutputBufferDone(uint32_t index) {
  return OutputDone[index & 1].load(std::memory_order_acquire) != 0;
}

void ClearOutputDone(uint32_t index) {
  OutputDone[index & 1].store(0, std::memory_order_release);
}

void ResetOutputFlags() {
  OutputIndex = 0;
  OutputDone[0].store(0, std::memory_order_release);
  OutputDone[1].store(0, std::memory_order_release);
}
