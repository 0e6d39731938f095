// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in output device for tests: it records every buffer queued, plays nothing, and reports
// a buffer finished only when the test says so, the way the sound thread would.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio.h"

class ScriptedAudioOutput final : public AudioOutput {
 public:
  struct Buffer {
    std::vector<int16_t> samples;  // as they were when queued
    uint32_t user;
  };

  // Test controls.
  bool failOpen = false;
  std::string name = "Scripted output";  // the name it gives while open
  // The sound system's reason once the stream has died; empty while it runs. A stall is simply
  // no CompleteNext.
  std::string streamFailure;
  // The latency the sound system reports for the open stream.
  std::chrono::milliseconds latency{0};
  // Called with "output open", "output write <user>", "output reset", "output close" as they
  // happen, so a test can put them in one order with other devices' events.
  std::function<void(const std::string&)> onEvent;

  // What happened.
  std::vector<Buffer> written;  // every buffer ever queued, in order
  uint32_t rate = 0;
  int openCalls = 0, resetCalls = 0, closeCalls = 0;
  int changedWhileQueued = 0;  // buffers the program wrote into before the device returned them

  bool IsOpen() const { return open_; }
  size_t Pending() const { return pending_.size(); }
  // Finishes the oldest queued buffer and sends its notice; false when none is queued.
  bool CompleteNext();

  bool Open(uint32_t rate, AudioDoneFn done) override;
  std::string DeviceName() const override { return open_ ? name : std::string(); }
  std::string StreamFailure() const override { return open_ ? streamFailure : std::string(); }
  std::chrono::milliseconds Latency() const override {
    return open_ ? latency : std::chrono::milliseconds{};
  }
  void Write(const int16_t* data, uint32_t samples, uint32_t user) override;
  void Reset() override;
  void Close() override;

 private:
  struct Queued {
    const int16_t* data;
    size_t index;  // into written
  };
  void Finish(const Queued& q);
  void Event(const std::string& what) {
    if (onEvent) onEvent(what);
  }

  bool open_ = false;
  AudioDoneFn done_ = nullptr;
  std::deque<Queued> pending_;
};
