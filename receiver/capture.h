// SPDX-License-Identifier: GPL-3.0-or-later
// Audio capture: the default input device records into eight buffers that circulate between the
// device and the drain timer, which copies each filled one into CaptureRing for the analysis.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

inline constexpr const char* kNoInputDeviceText = "Cannot Open Audio Input Device";
inline constexpr const char* kInputStoppedText = "Audio Input Device Stopped";
// A receiving capture that hands over no block for this long has stalled (blocks come every
// 0.256 s).
inline constexpr std::chrono::seconds kCaptureStallTime{2};
// The first block after an open may take longer: a sound server that has just come up, or
// is busy, can be slow to start a new stream.
inline constexpr std::chrono::seconds kCaptureStartTime{6};
// The first try to reopen a lost capture comes after this, each further one after twice the wait
// of the one before, never more than kCaptureRetryMost.
inline constexpr std::chrono::seconds kCaptureRetryFirst{1};
inline constexpr std::chrono::seconds kCaptureRetryMost{30};
// A capture that has run this long since it opened has got over its failure: the next one is
// told afresh and retried from kCaptureRetryFirst.
inline constexpr std::chrono::seconds kCaptureSettleTime{10};

// The eight capture buffers back to back (BlockLength samples each), held while capture is open;
// nullptr while it is closed or after a failed open.
extern int16_t* InputBlock;

// Opens the default input at rate (mono, 16-bit), queues the eight buffers and starts recording.
// If the device cannot be opened: a warning "Cannot Open Audio Input Device", capture stays closed
// and WatchCapture tries again. The warning comes once per failure: not again while the same one
// lasts (at every Tx OFF, at every retry), only after capture has run for kCaptureSettleTime.
void OpenAudioInput(uint32_t rate);
// Stops recording, takes the buffers back (their notices land in ReadyQueue), closes the device
// and releases InputBlock. Does nothing while capture is closed. Leaves the ring and queue alone.
void CloseAudioInput();
// Queues buffers 0..7 in order, so buffer 0 is filled first.
void QueueInputBuffers();
// The device's notice that the buffer with user word `user` is full (sound system's thread).
void WaveInCallback(uint32_t user);
// Timer3's work: copies the oldest filled buffer into the next CaptureRing slot and hands the
// buffer back to the device; one buffer per call. When more than eight blocks would wait, the
// oldest unread one is dropped, so no block is analysed twice.
void MoveReadyBuffer();

// Timer3's watch over capture, after MoveReadyBuffer, in receive only. A capture whose stream the
// sound system reports dead, or that has handed over no block for kCaptureStallTime, is closed,
// reported once in a box that does not hold up the window, and tried again by itself after
// kCaptureRetryFirst, then twice as long each time (at most kCaptureRetryMost) until it opens.
// A capture that fails again before it has settled is the same failure: no new box, and the
// waits go on growing.
void WatchCapture();
// While capture is down and waiting for its next try: the time until that try; nothing otherwise.
std::optional<std::chrono::milliseconds> CaptureRetryIn();
// The operator already knows why capture may fail now (the sound system was lost under a
// transmission): no box for it until capture has settled; the retries go on as ever.
void ExpectCaptureFailure();
// While held, the input's failure box waits: Tx OFF releases PTT before anything may stop it.
// Letting go shows the box that waited, if any.
void HoldCaptureMessage(bool hold);
// Forgets the failures and retries, as a new program has none.
void ResetCaptureWatch();
// The clock the watch measures by; tests put their own in its place (empty: the steady clock).
using CaptureClock = std::function<std::chrono::steady_clock::time_point()>;
void UseCaptureClock(CaptureClock clock);
