// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over between the playback device's completion notices (sound thread) and the refill
// (user-interface thread): one flag per playback buffer, set there and cleared here.
#pragma once

#include <cstdint>

// The device's completion notice for playback buffer user (0 or 1): marks the buffer for refill,
// but only while transmitting, so the buffers a reset hands back at Tx OFF are ignored.
// Runs on the sound thread; stores one flag and returns.
void WaveOutCallback(uint32_t user);

// User-interface side.
bool OutputBufferDone(uint32_t index);  // the device has returned it and it is not refilled yet
void ClearOutputDone(uint32_t index);   // it is queued again
// OutputIndex back to buffer 0 and both flags cleared: every transmission starts in step with a
// device that queues buffer 0 first, whatever the last one left behind.
void ResetOutputFlags();
