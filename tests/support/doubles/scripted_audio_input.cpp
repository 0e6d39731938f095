// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted capture device. Notices are sent outside its own lock, so the engine's callback
// may take its own lock without any ordering between the two.
#include "tests/support/doubles/scripted_audio_input.h"

#include <algorithm>
#include <cstring>

#include "core/state.h"

// Keeps a first-in, first-out queue of the caller's buffers and copies the test's samples into the
// front one, with one mutex over all state. Buffers may be queued once Open has succeeded, but
// Deliver fills them only after Start. The callback given to Open is copied under the lock and
// called after its release; since the mutex is not recursive, this is what lets a callback call
// AddBuffer again.
bool ScriptedAudioInput::Open(uint32_t rate, AudioDoneFn done) {
  std::lock_guard<std::mutex> lock(lock_);
  ++openCalls_;
  // A refused open is still counted, and it leaves a stream that is already open untouched.
  if (failOpen_ || open_) return false;
  open_ = true;
  failure_.clear();
  started_ = false;
  rate_ = rate;
  done_ = done;
  queue_.clear();
  filled_ = 0;
  added_.clear();
  return true;
}

void ScriptedAudioInput::AddBuffer(int16_t* data, uint32_t samples, uint32_t user) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!open_) return;
  queue_.push_back({data, samples, user});
  added_.push_back(user);
}

void ScriptedAudioInput::Start() {
  std::lock_guard<std::mutex> lock(lock_);
  if (open_) started_ = true;
}

void ScriptedAudioInput::Stop() {
  std::lock_guard<std::mutex> lock(lock_);
  started_ = false;
}

void ScriptedAudioInput::Reset() {
  std::vector<Buffer> returned;
  AudioDoneFn done;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!open_) return;
    started_ = false;
    // The swap empties the queue before any notice goes out, so a buffer added again by the
    // callback stays queued and is not returned a second time by this loop.
    returned.swap(queue_);
    filled_ = 0;
    done = done_;
  }
  for (const Buffer& b : returned) done(b.user);
}

void ScriptedAudioInput::Close() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!open_) return;
  ++closeCalls_;
  open_ = false;
  started_ = false;
  // Buffers still queued are dropped without a notice; Reset is the call that returns them.
  queue_.clear();
  filled_ = 0;
}

std::string ScriptedAudioInput::DeviceName() const {
  std::lock_guard<std::mutex> lock(lock_);
  return open_ ? "Scripted input" : "";
}

std::string ScriptedAudioInput::StreamFailure() const {
  std::lock_guard<std::mutex> lock(lock_);
  return open_ ? failure_ : "";
}

void ScriptedAudioInput::SetStreamFailure(const std::string& reason) {
  std::lock_guard<std::mutex> lock(lock_);
  // Has to be set after the open, which clears it, and is reported only while the device is open.
  failure_ = reason;
}

void ScriptedAudioInput::SetOpenFails(bool fails) {
  std::lock_guard<std::mutex> lock(lock_);
  failOpen_ = fails;
}

uint32_t ScriptedAudioInput::Deliver(const int16_t* samples, size_t count) {
  uint32_t completed = 0;
  while (count > 0) {
    uint32_t user;
    AudioDoneFn done;
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Checked again for every buffer, because the callback just run may have stopped the device
      // or changed the queue.
      if (!started_ || queue_.empty()) return completed;
      Buffer& b = queue_.front();
      // With 300 samples and two empty buffers of 200, the first pass copies 200 and sends a
      // notice; the second copies 100 and leaves filled_ at 100, where the next call goes on.
      size_t n = std::min<size_t>(count, b.samples - filled_);
      std::memcpy(b.data + filled_, samples, n * sizeof(int16_t));
      filled_ += n;
      samples += n;
      count -= n;
      if (filled_ < b.samples) return completed;
      // Copied out because the erase below ends the life of b and the notice is sent without the
      // lock.
      user = b.user;
      done = done_;
      queue_.erase(queue_.begin());
      filled_ = 0;
    }
    done(user);
    ++completed;
  }
  return completed;
}

bool ScriptedAudioInput::DeliverBlock(const int16_t* block) {
  uint32_t samples;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!started_ || queue_.empty()) return false;
    // Only the room left in the front buffer counts, so a block that finishes a partly filled
    // buffer does not run on into the next one.
    samples = queue_.front().samples - static_cast<uint32_t>(filled_);
  }
  return Deliver(block, std::min(samples, kBlockLength)) == 1;
}

void ScriptedAudioInput::Notify(uint32_t user) {
  AudioDoneFn done;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Close leaves done_ set, so a late notice can still be sent after it; the pointer is null
    // only until an open has supplied one.
    done = done_;
  }
  if (done) done(user);
}

bool ScriptedAudioInput::IsOpen() const {
  std::lock_guard<std::mutex> lock(lock_);
  return open_;
}

bool ScriptedAudioInput::IsStarted() const {
  std::lock_guard<std::mutex> lock(lock_);
  return started_;
}

uint32_t ScriptedAudioInput::Rate() const {
  std::lock_guard<std::mutex> lock(lock_);
  return rate_;
}

int ScriptedAudioInput::OpenCalls() const {
  std::lock_guard<std::mutex> lock(lock_);
  return openCalls_;
}

int ScriptedAudioInput::CloseCalls() const {
  std::lock_guard<std::mutex> lock(lock_);
  return closeCalls_;
}

std::vector<uint32_t> ScriptedAudioInput::QueuedUsers() const {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<uint32_t> users;
  for (const Buffer& b : queue_) users.push_back(b.user);
  return users;
}

std::vector<uint32_t> ScriptedAudioInput::AddedUsers() const {
  std::lock_guard<std::mutex> lock(lock_);
  // Kept through Reset and Close; a successful Open clears it.
  return added_;
}

uint32_t ScriptedAudioInput::QueuedSamples(uint32_t user) const {
  std::lock_guard<std::mutex> lock(lock_);
  for (const Buffer& b : queue_) {
    if (b.user == user) return b.samples;
  }
  return 0;
}
