// SPDX-License-Identifier: GPL-3.0-or-later
// A capture device driven by a test: the test hands it samples or bare completion notices, and it
// fills the queued buffers in order like a sound card, recording what the engine asked of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio.h"

class ScriptedAudioInput : public AudioInput {
 public:
  bool Open(uint32_t rate, AudioDoneFn done) override;
  void AddBuffer(int16_t* data, uint32_t samples, uint32_t user) override;
  void Start() override;
  void Stop() override;
  void Reset() override;
  void Close() override;
  std::string DeviceName() const override;
  std::string StreamFailure() const override;

  // Script. The notices go to the engine's callback on the calling thread, which may be any.
  void SetOpenFails(bool fails);
  // The stream dies with this reason (the next open starts a healthy one). A stall is simply no
  // Deliver.
  void SetStreamFailure(const std::string& reason);
  // Records `count` samples into the queued buffers in order, sending a notice for each one that
  // becomes full. Only while started; samples with no buffer to go to are lost. Returns the
  // number of buffers completed.
  uint32_t Deliver(const int16_t* samples, size_t count);
  // Fills the next queued buffer with one block and sends its notice; false if none is queued.
  bool DeliverBlock(const int16_t* block);
  // A notice with any user word, as if the device had sent it on its own.
  void Notify(uint32_t user);

  // Record.
  bool IsOpen() const;
  bool IsStarted() const;
  uint32_t Rate() const;
  int OpenCalls() const;
  int CloseCalls() const;
  std::vector<uint32_t> QueuedUsers() const;    // buffers waiting to be filled, oldest first
  std::vector<uint32_t> AddedUsers() const;     // every AddBuffer since the last open, in order
  uint32_t QueuedSamples(uint32_t user) const;  // length the buffer was added with, 0 if not queued

 private:
  struct Buffer {
    int16_t* data;
    uint32_t samples;
    uint32_t user;
  };
  mutable std::mutex lock_;
  bool failOpen_ = false;
  std::string failure_;
  bool open_ = false;
  bool started_ = false;
  uint32_t rate_ = 0;
  int openCalls_ = 0;
  int closeCalls_ = 0;
  AudioDoneFn done_ = nullptr;
  std::vector<Buffer> queue_;
  size_t filled_ = 0;  // samples already in queue_.front()
  std::vector<uint32_t> added_;
};
