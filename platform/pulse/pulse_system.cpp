// SPDX-License-Identifier: GPL-3.0-or-later
// libpulse behind the sound-system seam: one threaded main loop and one connection for the whole
// program, made anew once the server has gone; every wait on the server is bounded.
#include "platform/pulse/pulse_system.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long a caller waits for the server to connect, list or open: a frozen server never answers,
// and the window's thread or the listener's loop must go on (as PortAudio's bound).
constexpr auto kBound = std::chrono::milliseconds(450);
constexpr const char* kNoAnswer = "the sound system does not answer";
// What capture holds for the reader, who comes every tenth of a second.
constexpr double kRingSeconds = 2.0;
// A running stream hears from the server every tenth of a second or so; one that has heard
// nothing for this long means a server that has stopped answering, and nothing waits on it then.
constexpr auto kSilence = std::chrono::milliseconds(1000);
// A stream stopped after this long without a word from the server leaves the server suspect: the
// next request asks it a question first rather than waiting on it.
constexpr auto kSuspect = std::chrono::milliseconds(500);
constexpr auto kProbeWait = std::chrono::milliseconds(100);

// Whether the server still answers, from what the running streams hear (set on the main loop's
// thread, read by the callers'). One program, one server: kept here beside the loop's callbacks.
struct Liveness {
  std::atomic<int64_t> heard{0};  // steady clock ticks of the last word from the server
  std::atomic<int> running{0};    // streams started and not stopped
  std::atomic<bool> suspect{false};
  void Heard() { heard.store(Clock::now().time_since_epoch().count()); }
  Clock::duration Since() const {
    return Clock::now() - Clock::time_point(Clock::duration(heard.load()));
  }
  // True when streams run but none has heard from the server for kSilence.
  bool Silent() const { return running.load() > 0 && Since() > kSilence; }
};

// The server's words for why a stream or the connection ended. A stream the server kills is one
// whose device went (with PA_STREAM_DONT_MOVE it is not moved to another).
std::string Reason(int error) {
  if (error == PA_ERR_KILLED) return "the device is gone";
  if (error == PA_OK) return "the sound server ended the stream";
  return pa_strerror(error);
}

// What one stream shares with its callbacks on the main loop's thread. Callbacks run with the
// loop's lock held, and are cleared under it before the core goes.
struct StreamCore {
  pa_stream* stream = nullptr;
  Liveness* liveness = nullptr;
  bool started = false;  // counted in liveness->running
  double bytesPerSecond = 0;
  // Playback: the fill function, called only while running, in chunks of `chunk` frames.
  PlaybackFill fill = nullptr;
  void* context = nullptr;
  bool running = false;
  std::vector<int16_t> scratch;
  // Capture: what the server has sent and the reader has not yet taken (oldest first).
  std::mutex ringLock;
  std::vector<int16_t> ring;
  size_t ringStart = 0, ringCount = 0;
  // Why the stream ended by itself, once it has.
  std::mutex failureLock;
  std::string failure;
};

void OnStreamState(pa_stream* s, void* self) {
  auto* core = static_cast<StreamCore*>(self);
  core->liveness->Heard();
  const pa_stream_state_t state = pa_stream_get_state(s);
  if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
  std::lock_guard<std::mutex> hold(core->failureLock);
  if (core->failure.empty()) core->failure = Reason(pa_context_errno(pa_stream_get_context(s)));
}

// Keeps the newest samples when the reader falls behind, as a device's own buffer would.
void Keep(StreamCore& core, const int16_t* data, size_t count) {
  std::lock_guard<std::mutex> hold(core.ringLock);
  const size_t size = core.ring.size();
  for (size_t i = 0; i < count; ++i) {
    if (core.ringCount == size) {
      core.ringStart = (core.ringStart + 1) % size;
      --core.ringCount;
    }
    core.ring[(core.ringStart + core.ringCount) % size] = data ? data[i] : 0;
    ++core.ringCount;
  }
}

void OnRead(pa_stream* s, size_t, void* self) {
  auto* core = static_cast<StreamCore*>(self);
  core->liveness->Heard();
  for (;;) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
    // No data with a length is a hole in the recording: silence in its place.
    Keep(*core, static_cast<const int16_t*>(data), bytes / sizeof(int16_t));
    pa_stream_drop(s);
  }
}

// Fills and writes bytes of playback in the stream's chunks, so each buffer's completion comes
// as its last sample is taken.
void Feed(StreamCore& core, size_t bytes) {
  size_t frames = bytes / sizeof(int16_t);
  while (frames > 0) {
    const size_t n = std::min(frames, core.scratch.size());
    core.fill(core.scratch.data(), n, core.context);
    if (pa_stream_write(core.stream, core.scratch.data(), n * sizeof(int16_t), nullptr, 0,
                        PA_SEEK_RELATIVE) < 0) {
      return;
    }
    frames -= n;
  }
}

void OnWrite(pa_stream*, size_t bytes, void* self) {
  auto* core = static_cast<StreamCore*>(self);
  core->liveness->Heard();
  if (core->running) Feed(*core, bytes);
}

void Forget(pa_operation* op) {
  if (op) pa_operation_unref(op);
}

// The sinks, sources and defaults a listing gathers; shared with the callbacks, which may come
// after the caller has stopped waiting.
struct Listing {
  std::vector<AudioDeviceInfo> sinks, sources;
  std::string defaultSink, defaultSource;
  int pending = 3;
};
using ListingBox = std::shared_ptr<Listing>;

AudioDeviceInfo Describe(const char* name, const char* description, const pa_sample_spec& format,
                         bool input) {
  AudioDeviceInfo d;
  d.name = name ? name : "";
  d.hostApi = kPulseHostApi;
  d.canInput = input;
  d.canOutput = !input;
  d.defaultRate = format.rate;
  d.description = description ? description : "";
  return d;
}

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* box) {
  auto* listing = static_cast<ListingBox*>(box);
  if (eol == 0 && info) {
    (*listing)->sinks.push_back(Describe(info->name, info->description, info->sample_spec, false));
    return;
  }
  --(*listing)->pending;
  delete listing;
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* box) {
  auto* listing = static_cast<ListingBox*>(box);
  if (eol == 0 && info) {
    (*listing)->sources.push_back(Describe(info->name, info->description, info->sample_spec, true));
    return;
  }
  --(*listing)->pending;
  delete listing;
}

void OnServer(pa_context*, const pa_server_info* info, void* box) {
  auto* listing = static_cast<ListingBox*>(box);
  if (info) {
    (*listing)->defaultSink = info->default_sink_name ? info->default_sink_name : "";
    (*listing)->defaultSource = info->default_source_name ? info->default_source_name : "";
  }
  --(*listing)->pending;
  delete listing;
}

// The main loop and the connection. Everything here is used with the loop's lock held.
class Server {
 public:
  Server() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }

  bool Usable() const { return loop_ != nullptr; }
  void Lock() { pa_threaded_mainloop_lock(loop_); }
  void Unlock() { pa_threaded_mainloop_unlock(loop_); }

  // Waits, the lock held except while sleeping, until done() or the bound.
  template <typename Done>
  bool Wait(Done done, std::chrono::milliseconds bound = kBound) {
    const auto end = Clock::now() + bound;
    while (!done()) {
      if (Clock::now() >= end) return false;
      Unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Lock();
    }
    return true;
  }

  // A ready connection, made if there is none; null with the reason when the server cannot be
  // reached. A connection still not made after its bound is not waited for again: the server is
  // taken as frozen until it answers.
  pa_context* Connection(std::string* reason) {
    if (liveness_.suspect.exchange(false) && context_ &&
        pa_context_get_state(context_) == PA_CONTEXT_READY) {
      // A live server answers in a few milliseconds (an idle null sink can be slow to start its
      // monitor, which is no freeze); a frozen one costs this once.
      Late();
      Wait([&] { return !probe_ || pa_operation_get_state(probe_) != PA_OPERATION_RUNNING; },
           kProbeWait);
    }
    if (Frozen()) {
      *reason = lastFailure_ = kNoAnswer;
      return nullptr;
    }
    if (context_) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) {
        lastFailure_.clear();
        return context_;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) {
        Drop();
      } else if (late_) {
        *reason = kNoAnswer;
        lastFailure_ = *reason;
        return nullptr;
      }
    }
    if (!context_) {
      context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quintor 2");
      if (!context_) {
        *reason = lastFailure_ = "the sound server's client library failed";
        return nullptr;
      }
      late_ = false;
      // The program never starts a server of its own: none running means none to use.
      if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *reason = lastFailure_ = pa_strerror(pa_context_errno(context_));
        Drop();
        return nullptr;
      }
    }
    const bool answered = Wait([&] {
      const pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!answered) {
      late_ = true;
      *reason = lastFailure_ = kNoAnswer;
      return nullptr;
    }
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      *reason = lastFailure_ = pa_strerror(pa_context_errno(context_));
      Drop();
      return nullptr;
    }
    lastFailure_.clear();
    return context_;
  }

  // A request the server has not answered within its bound: a question of its own goes after it,
  // and until that is answered the server is taken as frozen and nothing waits on it.
  void Late() {
    lastFailure_ = kNoAnswer;
    if (probe_ || !context_) return;
    probe_ = pa_context_get_server_info(
        context_, [](pa_context*, const pa_server_info*, void*) {}, nullptr);
  }

  // Whether the server is taken as frozen now: a question or a connection of ours outlasted its
  // bound and is still unanswered, or running streams hear nothing.
  bool Frozen() {
    if (probe_ && pa_operation_get_state(probe_) != PA_OPERATION_RUNNING) {
      pa_operation_unref(probe_);
      probe_ = nullptr;
    }
    if (late_ && context_) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) late_ = false;
    }
    return probe_ || late_ || liveness_.Silent();
  }

  // Why the last connection failed; empty while connected.
  const std::string& LastFailure() const { return lastFailure_; }
  Liveness& Life() { return liveness_; }

 private:
  void Drop() {
    if (probe_) {
      pa_operation_unref(probe_);
      probe_ = nullptr;
    }
    if (!context_) return;
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    late_ = false;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool late_ = false;              // the connection under way has outlasted its bound
  pa_operation* probe_ = nullptr;  // asked after a request went unanswered; null when none is
  std::string lastFailure_;
  Liveness liveness_;
};

class Held {
 public:
  explicit Held(Server& server) : server_(server) { server_.Lock(); }
  ~Held() { server_.Unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Server& server_;
};

// Clears the stream's callbacks and lets it go; the server is told, nothing is waited for.
void Counted(StreamCore& core, bool started) {
  if (core.started == started) return;
  core.started = started;
  if (started) core.liveness->Heard();  // silence is counted from the start
  if (!started && core.liveness->Since() > kSuspect) core.liveness->suspect.store(true);
  core.liveness->running.fetch_add(started ? 1 : -1);
}

void Release(StreamCore& core) {
  Counted(core, false);
  if (!core.stream) return;
  pa_stream_set_state_callback(core.stream, nullptr, nullptr);
  pa_stream_set_read_callback(core.stream, nullptr, nullptr);
  pa_stream_set_write_callback(core.stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(core.stream))) pa_stream_disconnect(core.stream);
  pa_stream_unref(core.stream);
  core.stream = nullptr;
}

class PulseStream : public SoundStream {
 public:
  PulseStream(Server& server, std::unique_ptr<StreamCore> core)
      : server_(server), core_(std::move(core)) {}
  ~PulseStream() override {
    Held hold(server_);
    Release(*core_);
  }
  std::string Failure() override {
    std::lock_guard<std::mutex> hold(core_->failureLock);
    return core_->failure;
  }

 protected:
  bool Cork(bool cork) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(core_->stream))) return false;
    Forget(pa_stream_cork(core_->stream, cork ? 1 : 0, nullptr, nullptr));
    return true;
  }

  Server& server_;
  std::unique_ptr<StreamCore> core_;
};

class PulseCapture final : public PulseStream {
 public:
  using PulseStream::PulseStream;
  bool Start() override {
    Held hold(server_);
    const bool started = Cork(false);
    Counted(*core_, started);
    return started;
  }
  void Stop() override {
    Held hold(server_);
    Counted(*core_, false);
    Cork(true);
  }
  long ReadAvailable() override {
    std::lock_guard<std::mutex> hold(core_->ringLock);
    return static_cast<long>(core_->ringCount);
  }
  void Read(int16_t* out, unsigned long frames) override {
    std::lock_guard<std::mutex> hold(core_->ringLock);
    const size_t size = core_->ring.size();
    for (unsigned long i = 0; i < frames; ++i) {
      if (core_->ringCount == 0) {
        out[i] = 0;
        continue;
      }
      out[i] = core_->ring[core_->ringStart];
      core_->ringStart = (core_->ringStart + 1) % size;
      --core_->ringCount;
    }
  }
};

class PulsePlayback final : public PulseStream {
 public:
  using PulseStream::PulseStream;
  // The room the server gives is filled at once, so the first sound plays without waiting for the
  // server's next request.
  bool Start() override {
    Held hold(server_);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(core_->stream))) return false;
    core_->running = true;
    const size_t room = pa_stream_writable_size(core_->stream);
    if (room != static_cast<size_t>(-1) && room > 0) Feed(*core_, room);
    const bool started = Cork(false);
    Counted(*core_, started);
    return started;
  }
  // Fills run under the loop's lock, so none is under way once it is ours.
  void Stop() override {
    Held hold(server_);
    core_->running = false;
    Counted(*core_, false);
    if (Cork(true)) Forget(pa_stream_flush(core_->stream, nullptr, nullptr));
  }
  double Latency() override {
    Held hold(server_);
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(core_->stream);
    if (!attr || core_->bytesPerSecond <= 0) return 0;
    return attr->tlength / core_->bytesPerSecond;
  }
};

class PulseSystem final : public SoundSystem {
 public:
  std::vector<AudioDeviceInfo> Devices() override {
    std::vector<AudioDeviceInfo> devices;
    std::lock_guard<std::mutex> listed(listLock_);
    listed_.clear();
    defaults_[0] = defaults_[1] = -1;
    if (!server_.Usable()) return devices;
    Held hold(server_);
    std::string reason;
    pa_context* context = server_.Connection(&reason);
    if (!context) return devices;
    auto listing = std::make_shared<Listing>();
    Forget(pa_context_get_server_info(context, OnServer, new ListingBox(listing)));
    Forget(pa_context_get_sink_info_list(context, OnSink, new ListingBox(listing)));
    Forget(pa_context_get_source_info_list(context, OnSource, new ListingBox(listing)));
    if (!server_.Wait([&] { return listing->pending <= 0; })) {
      server_.Late();
      return devices;
    }
    devices = listing->sinks;
    devices.insert(devices.end(), listing->sources.begin(), listing->sources.end());
    for (size_t i = 0; i < devices.size(); ++i) {
      const AudioDeviceInfo& d = devices[i];
      if (d.canOutput && d.name == listing->defaultSink) defaults_[1] = static_cast<int>(i);
      if (d.canInput && d.name == listing->defaultSource) defaults_[0] = static_cast<int>(i);
    }
    listed_ = devices;
    return devices;
  }

  int DefaultDevice(AudioDirection direction) override {
    std::lock_guard<std::mutex> listed(listLock_);
    return defaults_[direction == AudioDirection::Input ? 0 : 1];
  }

  bool Frozen() {
    if (!server_.Usable()) return false;
    Held hold(server_);
    return server_.Frozen();
  }

  std::string Absence(AudioDirection) override {
    if (!server_.Usable()) return "the sound server's client library failed";
    Held hold(server_);
    const std::string& why = server_.LastFailure();
    return why.empty() ? std::string() : "the sound server cannot be reached: " + why;
  }

  // The server converts whatever rate its device runs at.
  FormatCheck Check(int device, AudioDirection direction, double rate) override {
    AudioDeviceInfo info;
    if (!Listed(device, &info) ||
        !(direction == AudioDirection::Input ? info.canInput : info.canOutput)) {
      return {FormatCheck::Failed, "Invalid device"};
    }
    if (rate < 1 || rate > PA_RATE_MAX) return {FormatCheck::RateRefused, "Invalid sample rate"};
    return {FormatCheck::Supported, ""};
  }

  std::unique_ptr<SoundStream> OpenCapture(int device, double rate, unsigned long framesPerBuffer,
                                           double /*latency*/, bool pinned,
                                           std::string* reason) override {
    auto core = std::make_unique<StreamCore>();
    core->liveness = &server_.Life();
    core->ring.assign(static_cast<size_t>(rate * kRingSeconds), 0);
    // Fragments of the reader's size: the server sends them as they fill, not in bursts.
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = static_cast<uint32_t>(framesPerBuffer * sizeof(int16_t));
    if (!Open(device, rate, pinned, true, *core, attr, reason)) return nullptr;
    return std::make_unique<PulseCapture>(server_, std::move(core));
  }

  std::unique_ptr<SoundStream> OpenPlayback(int device, double rate, unsigned long framesPerBuffer,
                                            double latency, bool pinned, PlaybackFill fill,
                                            void* context, std::string* reason) override {
    auto core = std::make_unique<StreamCore>();
    core->liveness = &server_.Life();
    core->fill = fill;
    core->context = context;
    core->scratch.assign(std::max<unsigned long>(framesPerBuffer, 1), 0);
    // The server holds `latency` of our sound and asks for more a chunk at a time; playback
    // starts once it holds all of it, which the start gives it at once.
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.tlength = static_cast<uint32_t>(latency * rate) * sizeof(int16_t);
    attr.minreq = static_cast<uint32_t>(framesPerBuffer * sizeof(int16_t));
    if (!Open(device, rate, pinned, false, *core, attr, reason)) return nullptr;
    return std::make_unique<PulsePlayback>(server_, std::move(core));
  }

 private:
  bool Listed(int device, AudioDeviceInfo* info) {
    std::lock_guard<std::mutex> listed(listLock_);
    if (device < 0 || device >= static_cast<int>(listed_.size())) return false;
    *info = listed_[device];
    return true;
  }

  // Connects a stream on the device (by name when pinned, else the server's default, which it
  // follows), corked, and waits its bound for the server to say it is ready.
  bool Open(int device, double rate, bool pinned, bool input, StreamCore& core,
            const pa_buffer_attr& attr, std::string* reason) {
    AudioDeviceInfo info;
    if (!server_.Usable() || !Listed(device, &info)) {
      *reason = "Invalid device";
      return false;
    }
    Held hold(server_);
    pa_context* context = server_.Connection(reason);
    if (!context) return false;
    const pa_sample_spec format = {PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 1};
    core.bytesPerSecond = rate * sizeof(int16_t);
    core.stream = pa_stream_new(context, input ? "Receive" : "Transmit", &format, nullptr);
    if (!core.stream) {
      *reason = pa_strerror(pa_context_errno(context));
      return false;
    }
    pa_stream_set_state_callback(core.stream, OnStreamState, &core);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | (pinned ? PA_STREAM_DONT_MOVE : 0));
    const char* name = pinned ? info.name.c_str() : nullptr;
    int result;
    if (input) {
      pa_stream_set_read_callback(core.stream, OnRead, &core);
      result = pa_stream_connect_record(core.stream, name, &attr, flags);
    } else {
      pa_stream_set_write_callback(core.stream, OnWrite, &core);
      result = pa_stream_connect_playback(core.stream, name, &attr, flags, nullptr, nullptr);
    }
    if (result < 0) {
      *reason = pa_strerror(pa_context_errno(context));
      Release(core);
      return false;
    }
    const bool answered = server_.Wait([&] {
      const pa_stream_state_t state = pa_stream_get_state(core.stream);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!answered) {
      Release(core);
      server_.Late();
      *reason = kNoAnswer;
      return false;
    }
    if (pa_stream_get_state(core.stream) != PA_STREAM_READY) {
      *reason = Reason(pa_context_errno(context));
      Release(core);
      return false;
    }
    {
      // A failure on the way to ready is not the open stream's.
      std::lock_guard<std::mutex> failed(core.failureLock);
      core.failure.clear();
    }
    return true;
  }

  Server server_;
  std::mutex listLock_;
  std::vector<AudioDeviceInfo> listed_;  // the last listing, whose places the opens take
  int defaults_[2] = {-1, -1};           // places of the default source and sink in it
};

}  // namespace

namespace {
PulseSystem& ThePulseSystem() {
  // Never destroyed: the loop's thread may still be running callbacks at exit.
  static PulseSystem* const system = new PulseSystem();
  return *system;
}
}  // namespace

SoundSystem& PulseSoundSystem() {
  return ThePulseSystem();
}

bool SoundServerFrozen() {
  return ThePulseSystem().Frozen();
}
