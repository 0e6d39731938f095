// SPDX-License-Identifier: GPL-3.0-or-later
// PortAudio capture through a blocking stream that a thread of its own reads every tenth of a
// second, converting on the way when the device runs at a rate other than the engine's.
#include "platform/portaudio/pa_input.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/rate_converter.h"
#include "platform/portaudio/pa_devices.h"

namespace {

// PortAudio's own callback thread busy-polls behind ALSA's PulseAudio plugin (a tenth of a core at
// 8000 samples per second); reading what is available at a steady pace costs almost nothing, and
// the engine only needs whole buffers of 0.256 s.
constexpr auto kReadInterval = std::chrono::milliseconds(100);
constexpr unsigned long kFramesPerRead = 512;  // the stream's buffer granularity at 8000 per second
constexpr double kLatencySeconds = 0.5;        // room in the device buffer between two reads
constexpr size_t kChunk = 4096;                // device samples read (and converted) at a time
// How long stopping waits for the reader: a read held up by a frozen sound server leaves the
// reader behind, so the window or the listener goes on.
constexpr auto kReaderWait = std::chrono::milliseconds(450);

// What one run of the reader thread uses: its own, so a reader left behind touches nothing the
// next open or the engine's freed buffers own.
struct Reader {
  std::shared_ptr<SoundStream> stream;
  std::vector<int16_t> device;  // samples as read, at the device's rate
  std::mutex wakeLock;
  std::condition_variable wake;
  bool running = true;
  bool exited = false;
  // Samples go on to the engine only while the gate is open; closed when the reader is left
  // behind, so the engine's buffers can go.
  std::mutex gate;
  bool open = true;
};

class PortAudioInput : public AudioInput {
 public:
  bool Open(uint32_t rate, AudioDoneFn done) override {
    failure_.clear();
    if (stream_ || !done) return false;
    StreamPlan plan;
    if (!PlanStream(AudioDirection::Input, rate, &plan, &failure_)) return false;
    std::string reason;
    converter_.Release();
    if (plan.rate != rate && !converter_.Setup(plan.rate, rate, kChunk, &reason)) {
      failure_ = DeviceFailure(plan.info.name, reason);
      return false;
    }
    const auto framesPerRead =
        static_cast<unsigned long>(std::lround(kFramesPerRead * plan.rate / rate));
    stream_ = CurrentSoundSystem().OpenCapture(plan.device, plan.rate, framesPerRead,
                                               kLatencySeconds, plan.pinned, &reason);
    if (!stream_) {
      converter_.Release();
      failure_ = DeviceFailure(plan.info.name, reason);
      return false;
    }
    if (converter_.Active()) {
      converted_.assign(static_cast<size_t>(std::ceil(kChunk * converter_.Ratio())) + 16, 0);
    }
    done_ = done;
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    filled_ = 0;
    name_ = plan.info.name;
    NoteOpened(AudioDirection::Input, &plan);
    return true;
  }

  std::string OpenFailure() const override { return failure_; }
  std::string DeviceName() const override { return stream_ ? name_ : std::string(); }
  std::string StreamFailure() const override {
    if (!stream_) return {};
    return readerLost_ ? "the sound system does not answer" : stream_->Failure();
  }

  void AddBuffer(int16_t* data, uint32_t samples, uint32_t user) override {
    if (!stream_ || !data || samples == 0) return;
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kQueueSize) return;
    queue_[tail & kQueueMask] = {data, samples, user};
    tail_.store(tail + 1, std::memory_order_release);
  }

  void Start() override {
    if (!stream_ || reader_ || readerLost_) return;
    if (!stream_->Start()) return;
    reader_ = std::make_shared<Reader>();
    reader_->stream = stream_;
    reader_->device.assign(kChunk, 0);
    readerThread_ = std::thread([this, reader = reader_] { ReadLoop(*reader); });
  }

  void Stop() override {
    if (!stream_) return;
    if (reader_) {
      std::shared_ptr<Reader> reader = std::move(reader_);
      bool exited;
      {
        std::unique_lock<std::mutex> lock(reader->wakeLock);
        reader->running = false;
        reader->wake.notify_all();
        exited = reader->wake.wait_for(lock, kReaderWait, [&] { return reader->exited; });
      }
      if (exited) {
        readerThread_.join();
      } else {
        // The stream is the reader's until its read returns; it closes the stream then.
        {
          std::lock_guard<std::mutex> lock(reader->gate);
          reader->open = false;
        }
        readerThread_.detach();
        readerLost_ = true;
      }
    }
    if (!readerLost_) stream_->Stop();
  }

  void Reset() override {
    if (!stream_) return;
    Stop();
    uint32_t head = head_.load(std::memory_order_relaxed);
    const uint32_t tail = tail_.load(std::memory_order_acquire);
    for (; head != tail; ++head) done_(queue_[head & kQueueMask].user);
    head_.store(head, std::memory_order_release);
    filled_ = 0;
    converter_.Reset();
  }

  void Close() override {
    if (!stream_) return;
    Stop();
    stream_.reset();
    readerLost_ = false;
    converter_.Release();
    converted_ = {};
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    filled_ = 0;
    NoteOpened(AudioDirection::Input, nullptr);
  }

 private:
  struct Buffer {
    int16_t* data;
    uint32_t samples;
    uint32_t user;
  };
  static constexpr uint32_t kQueueSize = 16;  // more than the engine ever queues
  static constexpr uint32_t kQueueMask = kQueueSize - 1;

  void ReadLoop(Reader& reader) {
    std::unique_lock<std::mutex> lock(reader.wakeLock);
    while (reader.running) {
      lock.unlock();
      ReadAvailable(reader);
      lock.lock();
      reader.wake.wait_for(lock, kReadInterval, [&] { return !reader.running; });
    }
    reader.exited = true;
    reader.wake.notify_all();
  }

  // Takes everything the device holds, so it never overflows, and passes it on at the engine's
  // rate.
  void ReadAvailable(Reader& reader) {
    long available = reader.stream->ReadAvailable();
    while (available > 0) {
      const size_t n = std::min<size_t>(static_cast<size_t>(available), kChunk);
      reader.stream->Read(reader.device.data(), n);
      available -= static_cast<long>(n);
      std::lock_guard<std::mutex> gate(reader.gate);
      if (!reader.open) return;
      if (!converter_.Active()) {
        Deliver(reader.device.data(), n);
        continue;
      }
      for (size_t used = 0; used < n;) {
        RateConverter::Counts c = converter_.Convert(reader.device.data() + used, n - used,
                                                     converted_.data(), converted_.size());
        if (c.used == 0 && c.made == 0) break;
        used += c.used;
        Deliver(converted_.data(), c.made);
      }
    }
  }

  // Fills the queued buffers in order and hands back each full one. With no buffer queued the
  // samples are lost, as with any recorder that is given no room.
  void Deliver(const int16_t* samples, size_t count) {
    while (count > 0) {
      const uint32_t head = head_.load(std::memory_order_relaxed);
      if (head == tail_.load(std::memory_order_acquire)) return;
      const Buffer& buffer = queue_[head & kQueueMask];
      const size_t n = std::min<size_t>(count, buffer.samples - filled_);
      std::memcpy(buffer.data + filled_, samples, n * sizeof(int16_t));
      samples += n;
      count -= n;
      filled_ += static_cast<uint32_t>(n);
      if (filled_ == buffer.samples) {
        filled_ = 0;
        head_.store(head + 1, std::memory_order_release);
        done_(buffer.user);
      }
    }
  }

  std::shared_ptr<SoundStream> stream_;  // shared with a reader that may outlive the open
  std::string failure_;
  std::string name_;  // the device open
  AudioDoneFn done_ = nullptr;
  Buffer queue_[kQueueSize] = {};
  std::atomic<uint32_t> head_{0};   // next buffer to fill; advanced by the reader (and Reset)
  std::atomic<uint32_t> tail_{0};   // next free entry; advanced by AddBuffer
  uint32_t filled_ = 0;             // samples already in the head buffer
  RateConverter converter_;         // set up only when the device runs at a rate of its own
  std::vector<int16_t> converted_;  // samples as read, at the engine's rate
  std::shared_ptr<Reader> reader_;  // the running reader's own, null when none runs
  std::thread readerThread_;
  bool readerLost_ = false;  // the reader was left behind in a read the sound system holds
};

}  // namespace

AudioInput& PortAudioInputDevice() {
  static PortAudioInput* const device = new PortAudioInput();
  return *device;
}
