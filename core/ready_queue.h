// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over of filled capture buffers from the sound system's thread to the drain timer:
// ReadyQueue holds their numbers in completion order, guarded by ReadyLock. Needs no window.
#pragma once

#include <cstdint>

// The capture callback's work for the buffer with user word `user` (0..7): sets CaptureStarted
// and appends buffer number user + 1. A word that names no capture buffer changes nothing, and a
// number already pending is not stored twice. Holds ReadyLock only for a few stores.
void StoreReadyBuffer(uint32_t user);

// The drain's take: the oldest pending buffer number (1..8), with the rest moved forward one
// entry; 0 when nothing is pending.
uint32_t TakeReadyBuffer();

// Forgets every pending number (reset, and the switch back to receive before capture reopens).
void ClearReadyQueue();
