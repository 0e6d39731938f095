// SPDX-License-Identifier: GPL-3.0-or-later
// Transmit audio: two one-block buffers circulating through the output device, each refilled as it
// comes back, from the Hell stream of the transmit buffer or from the Morse identification.
#pragma once

#include <cstdint>

#include "core/output_flags.h"

inline constexpr const char* kNoOutputDeviceText = "Cannot Open Audio Output Device";
inline constexpr const char* kNoCallsignText = "No Callsign !\nRun Set Up if you want to Transmit";

// Opens the default output at rate with two silent blocks queued; a message box if it fails.
void OpenAudioOutput(uint32_t rate);
// Stops playback at once, drops what was queued, releases the buffers; nothing if not open.
void CloseAudioOutput();
bool AudioOutputOpen();
// Queues buffer 0 and then buffer 1, both silent.
void PrimeOutputBuffers();
// Timer2's work: refill the buffer due next once the device has returned it.
void PollOutput();
// How many buffers the device has handed back for refill since the program started: the sign
// that playback runs.
uint64_t OutputBlocksReturned();
// Tops up the Hell stream, fills buffer OutputIndex with the next block and queues it.
void RefillOutput();
// The CW ID button: the identification replaces the Hell stream from the next block on.
void StartCwId();

// The transmit level, in dB below the full one (0, the default, down to kMinTxLevelDb): for a
// rig whose audio input overloads. Every 6 dB halves the amplitude. It scales what Tx ON plays,
// Hell and CW ID alike, from the next block on; the offline encoder's output is not touched.
void SetTransmitLevel(int decibels);
int TransmitLevel();
// Scales the samples to the level, rounded to the nearest; at 0 dB they are left as they are.
void ApplyTransmitLevel(int16_t* samples, uint32_t count, int decibels);
