// SPDX-License-Identifier: GPL-3.0-or-later
// One PortAudio initialisation for the whole program, and PortAudio as a sound system: plain
// ALSA, JACK, and the ALSA names chosen before the sound server's own were offered.
#include "platform/portaudio/pa_system.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/portaudio/quiet_libraries.h"
#include "platform/portaudio/sound_system.h"

namespace {

// Calls the sound system has held past their bound and not yet answered. While there are any,
// the server is taken as frozen: checks and opens fail at once instead of each waiting its
// bound, and the exit does not wait for PortAudio to close what it still holds.
std::atomic<int> lateCalls{0};

// How long a caller waits for one stopping, closing or opening of a stream: a frozen sound server
// never answers, and the window's thread or the listener's loop must go on (PTT is released after
// the output closes, so this is also what a frozen server can add to the release).
constexpr auto kBound = std::chrono::milliseconds(450);

// Runs one stream's blocking PortAudio calls in order on a thread of its own. The caller waits a
// bound for each; what the sound system holds up past it finishes later, and the thread ends by
// itself after the last call, holding everything its calls use.
class Worker {
 public:
  Worker() : shared_(std::make_shared<Shared>()) {
    std::thread([shared = shared_] { Loop(*shared); }).detach();
  }
  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(shared_->lock);
      shared_->ending = true;
    }
    shared_->wake.notify_all();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // False when work has not finished within bound; it still runs, in its turn.
  bool Run(std::function<void()> work, std::chrono::milliseconds bound = kBound) {
    std::unique_lock<std::mutex> lock(shared_->lock);
    shared_->queue.push_back(std::move(work));
    const uint64_t ticket = ++shared_->posted;
    shared_->wake.notify_all();
    if (shared_->wake.wait_for(lock, bound, [&] { return shared_->done >= ticket; })) return true;
    shared_->late.push_back(ticket);
    lateCalls.fetch_add(1);
    return false;
  }

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    uint64_t posted = 0, done = 0;
    std::vector<uint64_t> late;  // calls whose caller stopped waiting
    bool ending = false;
  };

  static void Loop(Shared& shared) {
    std::unique_lock<std::mutex> lock(shared.lock);
    for (;;) {
      shared.wake.wait(lock, [&] { return !shared.queue.empty() || shared.ending; });
      if (shared.queue.empty()) return;
      std::function<void()> work = std::move(shared.queue.front());
      shared.queue.pop_front();
      lock.unlock();
      work();
      work = nullptr;  // what it held goes here, not under the lock
      lock.lock();
      ++shared.done;
      const auto late = std::find(shared.late.begin(), shared.late.end(), shared.done);
      if (late != shared.late.end()) {
        shared.late.erase(late);
        lateCalls.fetch_sub(1);
      }
      shared.wake.notify_all();
    }
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace

bool EnsurePortAudio() {
  static const bool ready = [] {
    QuietSoundLibraries();
    if (Pa_Initialize() != paNoError) return false;
    std::atexit([] {
      // A stream a frozen server holds would hold the exit too; the process ends without it.
      if (lateCalls.load() > 0) return;
      static Worker* const last = new Worker();  // never destroyed: it may still be waiting
      last->Run([] { Pa_Terminate(); });
    });
    return true;
  }();
  return ready;
}

namespace {

constexpr const char* kNoAnswer = "the sound system does not answer";

// A frozen server holds every new call too: better refused at once than each after its bound.
bool Frozen() {
  return lateCalls.load() > 0;
}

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

// What a stream's calls share with its worker, which outlives the stream object when the sound
// system holds a call up: the stream is closed on the worker, after every call before it.
struct StreamCore {
  PaStream* stream = nullptr;
  // Playback: the callback fills only while the gate is open; closed for good when the stream is
  // given up, so the engine's buffers are never touched again.
  std::mutex gate;
  bool open = true;
  PlaybackFill fill = nullptr;
  void* context = nullptr;
};

// The common part of both directions: bounded stop and close, and giving the stream up.
class BoundedStream {
 protected:
  BoundedStream(std::shared_ptr<StreamCore> core, std::unique_ptr<Worker> worker)
      : core_(std::move(core)), worker_(std::move(worker)) {}
  ~BoundedStream() {
    std::shared_ptr<StreamCore> core = core_;
    const bool closed = worker_->Run(
        [core] {
          if (core->stream) Pa_CloseStream(core->stream);
        },
        abandoned_ ? std::chrono::milliseconds(0) : kBound);
    if (!closed) GiveUp();
  }
  // Runs a call on the worker; a call the sound system holds past the bound gives the stream up.
  bool Call(std::function<void()> work) {
    if (abandoned_) return false;
    if (worker_->Run(std::move(work))) return true;
    GiveUp();
    return false;
  }
  void GiveUp() {
    if (abandoned_.exchange(true)) return;
    std::lock_guard<std::mutex> lock(core_->gate);
    core_->open = false;
  }

  std::shared_ptr<StreamCore> core_;
  std::unique_ptr<Worker> worker_;
  // Set by the thread that opened the stream; a capture stream's reader reads it too.
  std::atomic<bool> abandoned_{false};
};

class PaCapture final : public SoundStream, BoundedStream {
 public:
  PaCapture(std::shared_ptr<StreamCore> core, std::unique_ptr<Worker> worker)
      : BoundedStream(std::move(core), std::move(worker)), stream_(core_->stream) {}
  bool Start() override {
    error_.store(paNoError, std::memory_order_relaxed);
    PaStream* stream = stream_;
    auto started = std::make_shared<std::atomic<bool>>(false);
    return Call([stream, started] { started->store(Pa_StartStream(stream) == paNoError); }) &&
           started->load();
  }
  void Stop() override {
    PaStream* stream = stream_;
    Call([stream] {
      if (Pa_IsStreamStopped(stream) == 0) Pa_StopStream(stream);
    });
  }
  long ReadAvailable() override {
    if (abandoned_) return 0;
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
    if (abandoned_) return kNoAnswer;
    const PaError error = error_.load(std::memory_order_relaxed);
    return error == paNoError ? std::string() : Reason(error);
  }

 private:
  PaStream* stream_;
  std::atomic<PaError> error_{paNoError};  // the last error the reader met
};

class PaPlayback final : public SoundStream, BoundedStream {
 public:
  PaPlayback(std::shared_ptr<StreamCore> core, std::unique_ptr<Worker> worker)
      : BoundedStream(std::move(core), std::move(worker)), stream_(core_->stream) {}
  bool Start() override {
    PaStream* stream = stream_;
    auto started = std::make_shared<std::atomic<bool>>(false);
    started_ = Call([stream, started] { started->store(Pa_StartStream(stream) == paNoError); }) &&
               started->load();
    return started_;
  }
  // Abort returns only once the callback has finished; a stream given up instead has its gate
  // closed, which waits for a fill under way.
  void Stop() override {
    started_ = false;
    PaStream* stream = stream_;
    Call([stream] {
      if (Pa_IsStreamStopped(stream) == 0) Pa_AbortStream(stream);
    });
  }
  // A started stream that is no longer active has been ended by the host: our callback never
  // asks to stop.
  std::string Failure() override {
    if (abandoned_) return kNoAnswer;
    if (!started_) return {};
    const PaError active = Pa_IsStreamActive(stream_);
    if (active < 0) return Reason(active);
    return active == 0 ? "the sound system ended the stream" : std::string();
  }
  double Latency() override {
    if (abandoned_) return 0;
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    return info ? info->outputLatency : 0;
  }

  // The core is the callback's context: it lives as long as the stream does.
  static int Callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* self) {
    auto* core = static_cast<StreamCore*>(self);
    auto* out = static_cast<int16_t*>(output);
    // After an underrun ALSA's pulse plugin can throw away what it is given while it recovers:
    // on an idle PulseAudio sink a new stream goes through dozens of those in a burst, and the
    // transmission's first seconds would be lost unheard. Silence goes in their place, and the
    // queued sound waits for the device to take it.
    if (flags & paOutputUnderflow) {
      std::memset(out, 0, frames * sizeof(int16_t));
      return paContinue;
    }
    // Never a wait here: the gate is held only while the stream is being given up.
    std::unique_lock<std::mutex> lock(core->gate, std::try_to_lock);
    if (lock.owns_lock() && core->open) {
      core->fill(out, frames, core->context);
    } else {
      std::memset(out, 0, frames * sizeof(int16_t));
    }
    return paContinue;
  }

 private:
  PaStream* stream_;
  bool started_ = false;
};

// Opens a stream on a new worker, waiting a bound. An open the sound system holds up is closed
// by the worker once it returns, and the caller hears that the sound system does not answer.
template <typename Stream>
std::unique_ptr<SoundStream> OpenBounded(std::shared_ptr<StreamCore> core,
                                         std::function<PaError(PaStream**)> open,
                                         std::string* reason) {
  if (Frozen()) {
    *reason = kNoAnswer;
    return nullptr;
  }
  auto worker = std::make_unique<Worker>();
  auto error = std::make_shared<std::atomic<PaError>>(paNoError);
  const bool answered = worker->Run([core, open, error] { error->store(open(&core->stream)); });
  if (!answered) {
    {
      std::lock_guard<std::mutex> lock(core->gate);
      core->open = false;
    }
    worker->Run(
        [core, error] {
          if (error->load() == paNoError && core->stream) Pa_CloseStream(core->stream);
        },
        std::chrono::milliseconds(0));
    *reason = kNoAnswer;
    return nullptr;
  }
  if (error->load() != paNoError) {
    *reason = Reason(error->load());
    return nullptr;
  }
  return std::make_unique<Stream>(std::move(core), std::move(worker));
}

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
    // A check opens the device, which waits on a frozen server like any open.
    if (Frozen()) return {FormatCheck::Failed, kNoAnswer};
    auto result = std::make_shared<std::atomic<PaError>>(paNoError);
    Worker worker;
    if (!worker.Run([params, input, rate, result] {
          result->store(
              Pa_IsFormatSupported(input ? &params : nullptr, input ? nullptr : &params, rate));
        })) {
      return {FormatCheck::Failed, kNoAnswer};
    }
    const PaError error = result->load();
    if (error == paFormatIsSupported) return {FormatCheck::Supported, ""};
    return {error == paInvalidSampleRate ? FormatCheck::RateRefused : FormatCheck::Failed,
            Reason(error)};
  }

  // PortAudio's devices are fixed ones: pinned or not, a stream stays on its device.
  std::unique_ptr<SoundStream> OpenCapture(int device, double rate, unsigned long framesPerBuffer,
                                           double latency, bool /*pinned*/,
                                           std::string* reason) override {
    if (!EnsurePortAudio() || !Exists(device)) {
      *reason = "Invalid device";
      return nullptr;
    }
    // At least the device's own safe latency: the reader comes only every tenth of a second.
    PaStreamParameters params =
        Parameters(device, std::max(latency, Pa_GetDeviceInfo(device)->defaultHighInputLatency));
    return OpenBounded<PaCapture>(
        std::make_shared<StreamCore>(),
        [params, rate, framesPerBuffer](PaStream** stream) {
          return Pa_OpenStream(stream, &params, nullptr, rate, framesPerBuffer, paNoFlag, nullptr,
                               nullptr);
        },
        reason);
  }

  std::unique_ptr<SoundStream> OpenPlayback(int device, double rate, unsigned long framesPerBuffer,
                                            double latency, bool /*pinned*/, PlaybackFill fill,
                                            void* context, std::string* reason) override {
    if (!EnsurePortAudio() || !Exists(device)) {
      *reason = "Invalid device";
      return nullptr;
    }
    auto core = std::make_shared<StreamCore>();
    core->fill = fill;
    core->context = context;
    StreamCore* self = core.get();
    const PaStreamParameters params = Parameters(device, latency);
    return OpenBounded<PaPlayback>(
        std::move(core),
        [params, rate, framesPerBuffer, self](PaStream** stream) {
          return Pa_OpenStream(stream, nullptr, &params, rate, framesPerBuffer,
                               paClipOff | paDitherOff, &PaPlayback::Callback, self);
        },
        reason);
  }
};

}  // namespace

SoundSystem& PortAudioSoundSystem() {
  static PortAudioSystem* const system = new PortAudioSystem();
  return *system;
}
