// SPDX-License-Identifier: GPL-3.0-or-later
// A look into the capture hand-over queue for tests, taken under its lock like the real users.
// Qt-free, so the thread-sanitizer tests can use it too.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/state.h"

inline std::vector<uint32_t> Entries() {
  std::lock_guard<std::mutex> lock(ReadyLock);
  return std::vector<uint32_t>(ReadyQueue, ReadyQueue + kReadyQueueLength);
}

inline uint32_t Count() {
  std::lock_guard<std::mutex> lock(ReadyLock);
  return ReadyCount;
}
