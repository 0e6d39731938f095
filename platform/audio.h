// SPDX-License-Identifier: GPL-3.0-or-later
// Sound devices as the engine sees them: mono 16-bit buffers queued to a device, each returned
// through a completion notice that may arrive on the sound system's own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Called on the sound system's thread with the user word of a buffer the device has finished
// (filled for input, played for output). Must only store a number or a flag and return.
using AudioDoneFn = void (*)(uint32_t user);

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // Opens the input device at rate (mono, 16-bit). False if it cannot be opened.
  virtual bool Open(uint32_t rate, AudioDoneFn done) = 0;
  // After a failed Open: the device and the sound system's reason, for a line under the failure
  // message; empty when there is nothing to name (no device at all).
  virtual std::string OpenFailure() const { return {}; }
  // While open: the device's name, for messages about it (empty when it has none to give).
  virtual std::string DeviceName() const { return {}; }
  // While open: the sound system's reason when the stream has died under us (the server gone, the
  // device unplugged); empty while it runs or when the backend cannot tell, which leaves a stall
  // to the engine's own watch on the completion notices.
  virtual std::string StreamFailure() const { return {}; }
  // Appends a buffer to the recording queue; buffers are filled and returned in the order added.
  virtual void AddBuffer(int16_t* data, uint32_t samples, uint32_t user) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Returns every queued buffer through the completion notice.
  virtual void Reset() = 0;
  virtual void Close() = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Opens the output device at rate (mono, 16-bit). False if it cannot be opened.
  virtual bool Open(uint32_t rate, AudioDoneFn done) = 0;
  // As AudioInput::OpenFailure, DeviceName and StreamFailure.
  virtual std::string OpenFailure() const { return {}; }
  virtual std::string DeviceName() const { return {}; }
  virtual std::string StreamFailure() const { return {}; }
  // While open: how long the sound system says a sample takes from us to the device; a buffer's
  // completion can come that much later than its last sample was taken.
  virtual std::chrono::milliseconds Latency() const { return {}; }
  // Queues a buffer; buffers are played in the order written, and data must stay valid until its
  // completion notice.
  virtual void Write(const int16_t* data, uint32_t samples, uint32_t user) = 0;
  // Stops playback at once and returns every queued buffer through the completion notice.
  virtual void Reset() = 0;
  virtual void Close() = 0;
};

// The devices the engine uses: the real (PortAudio) ones unless a test has put others in place.
AudioInput& CurrentAudioInput();
AudioOutput& CurrentAudioOutput();
void UseAudioInput(AudioInput* input);     // nullptr: back to the real one
void UseAudioOutput(AudioOutput* output);  // nullptr: back to the real one
