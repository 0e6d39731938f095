// Audio capture: the default input device records into eight buffers that circulate between the
// device and the drain timer, which copies each filled one into CaptureRing for the analysis.
#pragma once

#include <cstdint>

// The eight capture buffers back to back (BlockLength samples each), held while capture is open;
// nullptr while it is closed or after a failed open.
extern int16_t* InputBlock;

// Opens the default input at rate (mono, 16-bit), queues the eight buffers and starts recording.
// If the device cannot be opened: a warning "Cannot Open Audio Input Device", capture stays closed.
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
