// SPDX-License-Identifier: GPL-3.0-or-later
// The handler may only call async-signal-safe functions: it reads paths from fixed slots, which
// are filled while the signals are held back, and calls unlink() and raise().
#include "cli/interrupt.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kSlots = 16;  // a command writes a few files at a time, whatever its length

struct Slot {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX];
};
Slot slots[kSlots];

void RemoveRunFiles(int signal) {
  for (Slot& slot : slots) {
    if (slot.used) unlink(slot.path);
  }
  // Ends the process by the same signal once the handler returns, as if it had none.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  raise(signal);
}

}  // namespace

InterruptCleanup::InterruptCleanup() {
  static_assert(std::size(kSignals) == sizeof(previous_) / sizeof(previous_[0]));
  struct sigaction action {};
  action.sa_handler = RemoveRunFiles;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);  // one cleanup at a time
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &action, &previous_[i]);
  }
}

InterruptCleanup::~InterruptCleanup() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &previous_[i], nullptr);
  }
}

InterruptsHeld::InterruptsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int s : kSignals) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, &saved_);
}

InterruptsHeld::~InterruptsHeld() {
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

int RegisterForCleanup(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  InterruptsHeld held;
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slots[i].used = 1;
    return i;
  }
  return -1;
}

void UnregisterCleanup(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].used = 0;
}
