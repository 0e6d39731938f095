// SPDX-License-Identifier: GPL-3.0-or-later
// What the capture and playback backends need of a sound system (the sound server's own protocol
// or PortAudio): the device list, a format check and mono 16-bit streams. A seam, so tests can put
// devices and streams of their own in its place.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio_devices.h"

// An open stream. Capture streams are read by the caller's thread; playback streams call their
// fill function from the sound system's thread.
class SoundStream {
 public:
  virtual ~SoundStream() = default;  // closes the stream
  virtual bool Start() = 0;
  // Capture: stops recording. Playback: stops at once, dropping what the host still holds, and
  // returns only once the fill function has finished.
  virtual void Stop() = 0;
  // Capture only: frames waiting to be read, and a read of at most that many.
  virtual long ReadAvailable() { return 0; }
  virtual void Read(int16_t* /*out*/, unsigned long /*frames*/) {}
  // The sound system's reason when the stream has stopped by itself (its server gone, its device
  // unplugged); empty while it runs. Asked from the thread that opened the stream; a capture
  // stream's reader may be reading meanwhile.
  virtual std::string Failure() { return {}; }
  // Playback: the latency the host reports for the open stream, in seconds (0 if unknown).
  virtual double Latency() { return 0; }
};

// Fills frames samples of playback; runs on the sound system's thread.
using PlaybackFill = void (*)(int16_t* out, unsigned long frames, void* context);

struct FormatCheck {
  enum Result { Supported, RateRefused, Failed } result;
  std::string reason;  // the sound system's words when not Supported
};

class SoundSystem {
 public:
  virtual ~SoundSystem() = default;
  // Every device, in the sound system's order; a device's place in it holds for this run only.
  virtual std::vector<AudioDeviceInfo> Devices() = 0;
  virtual int DefaultDevice(AudioDirection direction) = 0;  // -1: none
  // Why there is no device at all in direction (the sound server's reason), for the failure
  // message; empty when there is nothing more to say than that there is none.
  virtual std::string Absence(AudioDirection /*direction*/) { return {}; }
  // Whether the device takes mono 16-bit samples at rate in that direction.
  virtual FormatCheck Check(int device, AudioDirection direction, double rate) = 0;
  // Null on failure, with the reason. pinned: the operator chose this device by name, so a
  // stream on it ends when the device goes rather than being moved elsewhere by the server (a
  // transmission must never go on into another card); otherwise it is the default's, and may
  // follow the default.
  virtual std::unique_ptr<SoundStream> OpenCapture(int device, double rate,
                                                   unsigned long framesPerBuffer, double latency,
                                                   bool pinned, std::string* reason) = 0;
  virtual std::unique_ptr<SoundStream> OpenPlayback(int device, double rate,
                                                    unsigned long framesPerBuffer, double latency,
                                                    bool pinned, PlaybackFill fill, void* context,
                                                    std::string* reason) = 0;
};

// PortAudio itself.
SoundSystem& PortAudioSoundSystem();
// The machine's: the sound server's devices through its own protocol (platform/pulse) while a
// server answers, followed by PortAudio's (plain ALSA, JACK, and the names chosen before).
SoundSystem& MachineSoundSystem();
// The one the backends use: the machine's unless a test has put another in place.
SoundSystem& CurrentSoundSystem();
void UseSoundSystem(SoundSystem* system);  // nullptr: back to the machine's
