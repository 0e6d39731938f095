// SPDX-License-Identifier: GPL-3.0-or-later
// PortAudio playback behind the AudioOutput seam. The callback copies queued samples, through the
// converter for a device at a rate of its own, and stores flags: no allocation, lock or wait.
#include "platform/portaudio/pa_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/rate_converter.h"
#include "platform/output_queue.h"
#include "platform/portaudio/pa_devices.h"

namespace {

// Small callback chunks keep a buffer's completion close to its end. The host's buffer rides out
// the sound server's own hiccups: on a loaded machine PulseAudio's plugin was seen to call back
// 350 ms late, which a tenth of a second could not cover and the air got a gap.
constexpr unsigned long kFramesPerCallback = 256;  // at the engine's rate
constexpr double kOutputLatency = 0.5;             // seconds
// Engine samples taken at a time when converting; each callback takes only what it needs, so a
// completion still comes when its block's last sample goes into the converter.
constexpr size_t kConvertChunk = 256;

class PaOutput final : public AudioOutput {
 public:
  bool Open(uint32_t rate, AudioDoneFn done) override {
    failure_.clear();
    if (stream_) return false;
    StreamPlan plan;
    if (!PlanStream(AudioDirection::Output, rate, &plan, &failure_)) return false;
    std::string reason;
    converter_.Release();
    if (plan.rate != rate && !converter_.Setup(rate, plan.rate, kConvertChunk, &reason)) {
      failure_ = DeviceFailure(plan.info.name, reason);
      return false;
    }
    pending_.assign(converter_.Active() ? kConvertChunk : 0, 0);
    pendingAt_ = pendingEnd_ = 0;
    done_ = done;
    queue_.Drain(nullptr);
    const auto frames =
        static_cast<unsigned long>(std::lround(kFramesPerCallback * plan.rate / rate));
    stream_ = CurrentSoundSystem().OpenPlayback(plan.device, plan.rate, frames, kOutputLatency,
                                                plan.pinned, &PaOutput::Fill, this, &reason);
    if (!stream_) {
      converter_.Release();
      failure_ = DeviceFailure(plan.info.name, reason);
      return false;
    }
    name_ = plan.info.name;
    NoteOpened(AudioDirection::Output, &plan);
    return true;
  }

  std::string OpenFailure() const override { return failure_; }
  std::string DeviceName() const override { return stream_ ? name_ : std::string(); }
  std::string StreamFailure() const override {
    return stream_ && running_ ? stream_->Failure() : std::string();
  }
  std::chrono::milliseconds Latency() const override {
    if (!stream_) return {};
    return std::chrono::milliseconds(std::lround(stream_->Latency() * 1000));
  }

  void Write(const int16_t* data, uint32_t samples, uint32_t user) override {
    if (!stream_ || !queue_.Push(data, samples, user)) return;
    // The stream starts with the first buffer, so nothing but queued audio is ever played first.
    if (!running_) running_ = stream_->Start();
  }

  void Reset() override {
    if (!stream_) return;
    if (running_) stream_->Stop();
    running_ = false;
    queue_.Drain(done_);
    converter_.Reset();
    pendingAt_ = pendingEnd_ = 0;
  }

  void Close() override {
    if (!stream_) return;
    if (running_) stream_->Stop();
    running_ = false;
    stream_.reset();
    queue_.Drain(nullptr);
    converter_.Release();
    pending_ = {};
    pendingAt_ = pendingEnd_ = 0;
    NoteOpened(AudioDirection::Output, nullptr);
  }

 private:
  static void Fill(int16_t* out, unsigned long frames, void* self) {
    static_cast<PaOutput*>(self)->Fill(out, static_cast<size_t>(frames));
  }

  void Fill(int16_t* out, size_t frames) {
    if (!converter_.Active()) {
      queue_.Pull(out, static_cast<uint32_t>(frames), done_);
      return;
    }
    size_t filled = 0;
    while (filled < frames) {
      if (pendingAt_ == pendingEnd_) {
        const double wanted = std::ceil((frames - filled) / converter_.Ratio());
        const size_t take = std::clamp<size_t>(static_cast<size_t>(wanted), 1, kConvertChunk);
        queue_.Pull(pending_.data(), static_cast<uint32_t>(take), done_);
        pendingAt_ = 0;
        pendingEnd_ = take;
      }
      RateConverter::Counts c = converter_.Convert(
          pending_.data() + pendingAt_, pendingEnd_ - pendingAt_, out + filled, frames - filled);
      if (c.used == 0 && c.made == 0) {
        std::memset(out + filled, 0, (frames - filled) * sizeof(int16_t));
        return;
      }
      pendingAt_ += c.used;
      filled += c.made;
    }
  }

  std::unique_ptr<SoundStream> stream_;
  std::string failure_;
  std::string name_;  // the device open
  bool running_ = false;
  AudioDoneFn done_ = nullptr;
  OutputQueue queue_;
  RateConverter converter_;       // set up only when the device runs at a rate of its own
  std::vector<int16_t> pending_;  // engine samples taken from the queue, not yet converted
  size_t pendingAt_ = 0, pendingEnd_ = 0;
};

}  // namespace

AudioOutput& PortAudioOutput() {
  // Never destroyed: at exit Pa_Terminate closes whatever stream is still open.
  static PaOutput* output = new PaOutput();
  return *output;
}
