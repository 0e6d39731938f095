// PortAudio playback behind the AudioOutput seam. The callback only copies queued samples and
// stores completion flags; it never allocates, locks or waits.
#include "platform/portaudio/pa_output.h"

#include <portaudio.h>

#include "platform/output_queue.h"
#include "platform/portaudio/pa_system.h"

namespace {

// Small callback chunks keep a buffer's completion close to its end, and a host latency well
// below one block leaves the refill most of a block's time even right after the start.
constexpr unsigned long kFramesPerCallback = 256;
constexpr double kOutputLatency = 0.1;  // seconds

class PaOutput final : public AudioOutput {
 public:
  bool Open(uint32_t rate, AudioDoneFn done) override {
    if (stream_ || !EnsurePortAudio()) return false;
    PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) return false;
    PaStreamParameters params = {};
    params.device = device;
    params.channelCount = 1;
    params.sampleFormat = paInt16;
    params.suggestedLatency = kOutputLatency;
    done_ = done;
    queue_.Drain(nullptr);
    PaError err = Pa_OpenStream(&stream_, nullptr, &params, rate, kFramesPerCallback,
                                paClipOff | paDitherOff, &PaOutput::Callback, this);
    if (err != paNoError) {
      stream_ = nullptr;
      return false;
    }
    return true;
  }

  void Write(const int16_t* data, uint32_t samples, uint32_t user) override {
    if (!stream_ || !queue_.Push(data, samples, user)) return;
    // The stream starts with the first buffer, so nothing but queued audio is ever played first.
    if (!running_) running_ = Pa_StartStream(stream_) == paNoError;
  }

  void Reset() override {
    if (!stream_) return;
    // Abort drops what the host still holds and returns only once the callback has finished.
    if (running_) Pa_AbortStream(stream_);
    running_ = false;
    queue_.Drain(done_);
  }

  void Close() override {
    if (!stream_) return;
    if (running_) Pa_AbortStream(stream_);
    running_ = false;
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    queue_.Drain(nullptr);
  }

 private:
  static int Callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
    auto* out = static_cast<PaOutput*>(self);
    out->queue_.Pull(static_cast<int16_t*>(output), static_cast<uint32_t>(frames), out->done_);
    return paContinue;
  }

  PaStream* stream_ = nullptr;
  bool running_ = false;
  AudioDoneFn done_ = nullptr;
  OutputQueue queue_;
};

}  // namespace

AudioOutput& PortAudioOutput() {
  // Never destroyed: at exit Pa_Terminate closes whatever stream is still open.
  static PaOutput* output = new PaOutput();
  return *output;
}
