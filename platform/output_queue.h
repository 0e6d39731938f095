// SPDX-License-Identifier: GPL-3.0-or-later
// Playback buffers handed from the user-interface thread to the sound system's callback: a fixed
// ring of buffer descriptors with one writer and one reader, no locks and no allocation.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/audio.h"

class OutputQueue {
 public:
  static constexpr uint32_t kSlots = 8;  // power of two; the program queues at most two

  // Writer (user-interface thread): appends a buffer. False when the ring is full.
  bool Push(const int16_t* data, uint32_t samples, uint32_t user) {
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kSlots) return false;
    slots_[tail & (kSlots - 1)] = {data, samples, user};
    // Release: the reader sees the descriptor and the samples behind it.
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Reader (sound thread): fills out with frames samples from the queued buffers, oldest first,
  // and silence once they run out. Each buffer that has been played to its end leaves the queue
  // and is reported through done.
  void Pull(int16_t* out, uint32_t frames, AudioDoneFn done) {
    uint32_t head = head_.load(std::memory_order_relaxed);
    while (frames > 0) {
      if (head == tail_.load(std::memory_order_acquire)) {
        std::memset(out, 0, frames * sizeof(int16_t));
        return;
      }
      const Entry& e = slots_[head & (kSlots - 1)];
      uint32_t n = std::min(frames, e.samples - offset_);
      std::memcpy(out, e.data + offset_, n * sizeof(int16_t));
      out += n;
      frames -= n;
      offset_ += n;
      if (offset_ == e.samples) {
        uint32_t user = e.user;
        offset_ = 0;
        // The slot goes back to the writer before the notice, which lets it refill the buffer.
        head_.store(++head, std::memory_order_release);
        if (done) done(user);
      }
    }
  }

  // Only while no reader runs (the stream stopped): empties the queue, reporting every buffer
  // still in it, the partly played one included, oldest first. done may be null.
  void Drain(AudioDoneFn done) {
    uint32_t head = head_.load(std::memory_order_relaxed);
    uint32_t tail = tail_.load(std::memory_order_acquire);
    offset_ = 0;
    while (head != tail) {
      uint32_t user = slots_[head & (kSlots - 1)].user;
      head_.store(++head, std::memory_order_release);
      if (done) done(user);
    }
  }

  bool Empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

 private:
  struct Entry {
    const int16_t* data;
    uint32_t samples;
    uint32_t user;
  };
  Entry slots_[kSlots] = {};
  std::atomic<uint32_t> head_{0};  // next buffer to play; moved by the reader
  std::atomic<uint32_t> tail_{0};  // next free slot; moved by the writer
  uint32_t offset_ = 0;            // samples of the head buffer already played (reader's own)
};
