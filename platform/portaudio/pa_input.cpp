// PortAudio capture through a blocking stream read by a thread that wakes every few tens of
// milliseconds. PortAudio's own callback thread busy-polls behind ALSA's PulseAudio plugin (a tenth
// of a core at 8000 samples per second); reading what is available at a steady pace costs almost
// nothing, and the engine only needs whole buffers of 0.256 s.
#include "platform/portaudio/pa_input.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/portaudio/pa_system.h"

namespace {

constexpr auto kReadInterval = std::chrono::milliseconds(100);
constexpr unsigned long kFramesPerRead = 512;  // PortAudio's buffer granularity for the stream
constexpr double kLatencySeconds = 0.5;        // room in the device buffer between two reads

class PortAudioInput : public AudioInput {
 public:
  bool Open(uint32_t rate, AudioDoneFn done) override {
    if (stream_ || !done || !EnsurePortAudio()) return false;
    PaDeviceIndex device = Pa_GetDefaultInputDevice();
    if (device == paNoDevice) return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (!info || info->maxInputChannels < 1) return false;
    PaStreamParameters params = {};
    params.device = device;
    params.channelCount = 1;
    params.sampleFormat = paInt16;
    params.suggestedLatency = std::max(kLatencySeconds, info->defaultHighInputLatency);
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, &params, nullptr, rate, kFramesPerRead, paNoFlag, nullptr,
                      nullptr) != paNoError) {
      return false;
    }
    stream_ = stream;
    done_ = done;
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    filled_ = 0;
    return true;
  }

  void AddBuffer(int16_t* data, uint32_t samples, uint32_t user) override {
    if (!stream_ || !data || samples == 0) return;
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kQueueSize) return;
    queue_[tail & kQueueMask] = {data, samples, user};
    tail_.store(tail + 1, std::memory_order_release);
  }

  void Start() override {
    if (!stream_ || reader_.joinable()) return;
    if (Pa_StartStream(stream_) != paNoError) return;
    {
      std::lock_guard<std::mutex> lock(wakeLock_);
      running_ = true;
    }
    reader_ = std::thread([this] { ReadLoop(); });
  }

  void Stop() override {
    if (!stream_) return;
    if (reader_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(wakeLock_);
        running_ = false;
      }
      wake_.notify_all();
      reader_.join();
    }
    if (Pa_IsStreamStopped(stream_) == 0) Pa_StopStream(stream_);
  }

  void Reset() override {
    if (!stream_) return;
    Stop();
    uint32_t head = head_.load(std::memory_order_relaxed);
    const uint32_t tail = tail_.load(std::memory_order_acquire);
    for (; head != tail; ++head) done_(queue_[head & kQueueMask].user);
    head_.store(head, std::memory_order_release);
    filled_ = 0;
  }

  void Close() override {
    if (!stream_) return;
    Stop();
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    filled_ = 0;
  }

 private:
  struct Buffer {
    int16_t* data;
    uint32_t samples;
    uint32_t user;
  };
  static constexpr uint32_t kQueueSize = 16;  // more than the engine ever queues
  static constexpr uint32_t kQueueMask = kQueueSize - 1;

  // The reader thread: takes what the device holds into the head buffer, hands each full one
  // back, and sleeps. With no buffer queued the samples are read and lost, as with any recorder
  // that is given no room, so the device never overflows.
  void ReadLoop() {
    std::unique_lock<std::mutex> lock(wakeLock_);
    while (running_) {
      lock.unlock();
      ReadAvailable();
      lock.lock();
      wake_.wait_for(lock, kReadInterval, [this] { return !running_; });
    }
  }

  void ReadAvailable() {
    long available = Pa_GetStreamReadAvailable(stream_);
    while (available > 0) {
      const uint32_t head = head_.load(std::memory_order_relaxed);
      const bool haveBuffer = head != tail_.load(std::memory_order_acquire);
      const Buffer* buffer = haveBuffer ? &queue_[head & kQueueMask] : nullptr;
      int16_t* target = haveBuffer ? buffer->data + filled_ : discard_;
      const unsigned long room = haveBuffer ? buffer->samples - filled_ : kDiscardSize;
      const unsigned long n = std::min<unsigned long>(available, room);
      Pa_ReadStream(stream_, target, n);  // overflow reports are of no use here
      available -= static_cast<long>(n);
      if (!haveBuffer) continue;
      filled_ += static_cast<uint32_t>(n);
      if (filled_ == buffer->samples) {
        filled_ = 0;
        head_.store(head + 1, std::memory_order_release);
        done_(buffer->user);
      }
    }
  }

  static constexpr uint32_t kDiscardSize = 2048;

  PaStream* stream_ = nullptr;
  AudioDoneFn done_ = nullptr;
  Buffer queue_[kQueueSize] = {};
  std::atomic<uint32_t> head_{0};  // next buffer to fill; advanced by the reader (and Reset)
  std::atomic<uint32_t> tail_{0};  // next free entry; advanced by AddBuffer
  uint32_t filled_ = 0;            // samples already in the head buffer
  int16_t discard_[kDiscardSize] = {};
  std::thread reader_;
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool running_ = false;
};

}  // namespace

AudioInput& PortAudioInputDevice() {
  static PortAudioInput* const device = new PortAudioInput();
  return *device;
}
