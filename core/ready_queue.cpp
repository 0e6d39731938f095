// SPDX-License-Identifier: GPL-3.0-or-later
// ReadyQueue operations. The queue has an entry for every capture buffer, so a drain that falls
// behind never pushes a buffer out of circulation; the entry after the last stays 0 for the shift.
#include "core/ready_queue.h"

#include <mutex>

#include "core/state.h"

void StoreReadyBuffer(uint32_t user) {
  if (user >= kCaptureSlots) return;
  const uint32_t number = user + 1;
  CaptureStarted.store(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(ReadyLock);
  // A buffer is either queued at the device or pending here, so a repeat can only come from a
  // misbehaving driver; storing it twice would analyse its block twice.
  for (uint32_t i = 0; i < ReadyCount; ++i) {
    if (ReadyQueue[i] == number) return;
  }
  if (ReadyCount < kCaptureSlots) {
    ReadyQueue[ReadyCount] = number;
    ++ReadyCount;
  }
}

uint32_t TakeReadyBuffer() {
  std::lock_guard<std::mutex> lock(ReadyLock);
  const uint32_t head = ReadyQueue[0];
  if (head == 0) return 0;
  for (uint32_t i = 0; i + 1 < kReadyQueueLength; ++i) ReadyQueue[i] = ReadyQueue[i + 1];
  ReadyQueue[kReadyQueueLength - 1] = 0;
  --ReadyCount;
  return head;
}

void ClearReadyQueue() {
  std::lock_guard<std::mutex> lock(ReadyLock);
  ReadyCount = 0;
  for (uint32_t& entry : ReadyQueue) entry = 0;
}
