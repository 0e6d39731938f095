// SPDX-License-Identifier: GPL-3.0-or-later
// One PortAudio initialisation for the whole program, and the sound system the backends use,
// PortAudio's own unless a test has put another in place.
#include "platform/portaudio/pa_system.h"

#include <portaudio.h>

#include <atomic>
#include <cstdlib>

#include "platform/portaudio/quiet_libraries.h"
#include "platform/portaudio/sound_system.h"

bool EnsurePortAudio() {
  static const bool ready = [] {
    QuietSoundLibraries();
    if (Pa_Initialize() != paNoError) return false;
    std::atexit([] { Pa_Terminate(); });
    return true;
  }();
  return ready;
}

namespace {

// PortAudio's text, with the host's own when PortAudio has none of its own to give. A plain open
// failure comes back as a bad device combination, which a one-way stream cannot have.
std::string Reason(PaError error) {
  if (error == paBadIODeviceCombination) return "Device cannot be opened";
  std::string text = Pa_GetErrorText(error);
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host && host->errorText && *host->errorText) text += std::string(": ") + host->errorText;
  }
  return text;
}

PaStreamParameters Parameters(int device, double latency) {
  PaStreamParameters params = {};
  params.device = device;
  params.channelCount = 1;
  params.sampleFormat = paInt16;
  params.suggestedLatency = latency;
  return params;
}

bool Exists(int device) {
  return device >= 0 && device < Pa_GetDeviceCount() && Pa_GetDeviceInfo(device);
}

class PaCapture final : public SoundStream {
 public:
  explicit PaCapture(PaStream* stream) : stream_(stream) {}
  ~PaCapture() override { Pa_CloseStream(stream_); }
  bool Start() override {
    error_.store(paNoError, std::memory_order_relaxed);
    return Pa_StartStream(stream_) == paNoError;
  }
  void Stop() override {
    if (Pa_IsStreamStopped(stream_) == 0) Pa_StopStream(stream_);
  }
  long ReadAvailable() override {
    const long available = Pa_GetStreamReadAvailable(stream_);
    if (available < 0) error_.store(static_cast<PaError>(available), std::memory_order_relaxed);
    return available;
  }
  void Read(int16_t* out, unsigned long frames) override {
    const PaError error = Pa_ReadStream(stream_, out, frames);
    // Overflow reports are of no use here; anything else means the stream is gone.
    if (error != paNoError && error != paInputOverflowed) {
      error_.store(error, std::memory_order_relaxed);
    }
  }
  // Only the reader's own error words: asking PortAudio about a stream another thread is reading
  // is not safe.
  std::string Failure() override {
    const PaError error = error_.load(std::memory_order_relaxed);
    return error == paNoError ? std::string() : Reason(error);
  }

 private:
  PaStream* stream_;
  std::atomic<PaError> error_{paNoError};  // the last error the reader met
};

class PaPlayback final : public SoundStream {
 public:
  PaPlayback(PlaybackFill fill, void* context) : fill_(fill), context_(context) {}
  ~PaPlayback() override {
    if (stream_) Pa_CloseStream(stream_);
  }
  PaError Open(const PaStreamParameters& params, double rate, unsigned long frames) {
    return Pa_OpenStream(&stream_, nullptr, &params, rate, frames, paClipOff | paDitherOff,
                         &PaPlayback::Callback, this);
  }
  bool Start() override {
    started_ = Pa_StartStream(stream_) == paNoError;
    return started_;
  }
  // Abort returns only once the callback has finished.
  void Stop() override {
    started_ = false;
    if (Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
  }
  // A started stream that is no longer active has been ended by the host: our callback never
  // asks to stop.
  std::string Failure() override {
    if (!started_) return {};
    const PaError active = Pa_IsStreamActive(stream_);
    if (active < 0) return Reason(active);
    return active == 0 ? "the sound system ended the stream" : std::string();
  }
  double Latency() override {
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    return info ? info->outputLatency : 0;
  }

 private:
  static int Callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
    auto* playback = static_cast<PaPlayback*>(self);
    playback->fill_(static_cast<int16_t*>(output), frames, playback->context_);
    return paContinue;
  }

  PaStream* stream_ = nullptr;
  bool started_ = false;
  PlaybackFill fill_;
  void* context_;
};

class PortAudioSystem final : public SoundSystem {
 public:
  std::vector<AudioDeviceInfo> Devices() override {
    std::vector<AudioDeviceInfo> devices;
    if (!EnsurePortAudio()) return devices;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      AudioDeviceInfo device;
      if (info) {
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        device.name = info->name ? info->name : "";
        device.hostApi = api && api->name ? api->name : "";
        device.canInput = info->maxInputChannels > 0;
        device.canOutput = info->maxOutputChannels > 0;
        device.defaultRate = info->defaultSampleRate;
      }
      devices.push_back(device);  // kept even if empty, so places match PortAudio's numbers
    }
    return devices;
  }

  int DefaultDevice(AudioDirection direction) override {
    if (!EnsurePortAudio()) return -1;
    PaDeviceIndex device = direction == AudioDirection::Input ? Pa_GetDefaultInputDevice()
                                                              : Pa_GetDefaultOutputDevice();
    return device == paNoDevice ? -1 : device;
  }

  FormatCheck Check(int device, AudioDirection direction, double rate) override {
    if (!EnsurePortAudio() || !Exists(device)) return {FormatCheck::Failed, "Invalid device"};
    const PaStreamParameters params = Parameters(device, 0.1);
    const bool input = direction == AudioDirection::Input;
    PaError error =
        Pa_IsFormatSupported(input ? &params : nullptr, input ? nullptr : &params, rate);
    if (error == paFormatIsSupported) return {FormatCheck::Supported, ""};
    return {error == paInvalidSampleRate ? FormatCheck::RateRefused : FormatCheck::Failed,
            Reason(error)};
  }

  std::unique_ptr<SoundStream> OpenCapture(int device, double rate, unsigned long framesPerBuffer,
                                           double latency, std::string* reason) override {
    if (!EnsurePortAudio() || !Exists(device)) {
      *reason = "Invalid device";
      return nullptr;
    }
    // At least the device's own safe latency: the reader comes only every tenth of a second.
    PaStreamParameters params =
        Parameters(device, std::max(latency, Pa_GetDeviceInfo(device)->defaultHighInputLatency));
    PaStream* stream = nullptr;
    PaError error =
        Pa_OpenStream(&stream, &params, nullptr, rate, framesPerBuffer, paNoFlag, nullptr, nullptr);
    if (error != paNoError) {
      *reason = Reason(error);
      return nullptr;
    }
    return std::make_unique<PaCapture>(stream);
  }

  std::unique_ptr<SoundStream> OpenPlayback(int device, double rate, unsigned long framesPerBuffer,
                                            double latency, PlaybackFill fill, void* context,
                                            std::string* reason) override {
    if (!EnsurePortAudio() || !Exists(device)) {
      *reason = "Invalid device";
      return nullptr;
    }
    auto playback = std::make_unique<PaPlayback>(fill, context);
    PaError error = playback->Open(Parameters(device, latency), rate, framesPerBuffer);
    if (error != paNoError) {
      *reason = Reason(error);
      return nullptr;
    }
    return playback;
  }
};

SoundSystem* chosenSystem = nullptr;

}  // namespace

SoundSystem& PortAudioSoundSystem() {
  static PortAudioSystem* const system = new PortAudioSystem();
  return *system;
}

SoundSystem& CurrentSoundSystem() {
  return chosenSystem ? *chosenSystem : PortAudioSoundSystem();
}

void UseSoundSystem(SoundSystem* system) {
  chosenSystem = system;
}
