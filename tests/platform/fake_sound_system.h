// SPDX-License-Identifier: GPL-3.0-or-later
// A sound system made up by the test: devices with the rates they take and the failures they give,
// a capture stream fed from a prepared signal, and a playback stream pumped by the test.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/portaudio/sound_system.h"

class FakeCapture : public SoundStream {
 public:
  FakeCapture(std::shared_ptr<FakeCapture*> alive, const std::vector<int16_t>* signal)
      : alive_(std::move(alive)), signal_(signal) {
    *alive_ = this;
  }
  ~FakeCapture() override { *alive_ = nullptr; }
  bool Start() override { return started = true; }
  void Stop() override { started = false; }
  long ReadAvailable() override {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<long>(fed_ - read_);
  }
  void Read(int16_t* out, unsigned long frames) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (unsigned long i = 0; i < frames; ++i, ++read_) {
      out[i] = read_ < signal_->size() ? (*signal_)[read_] : 0;
    }
  }
  // The device has recorded n more samples of the signal.
  void Feed(size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    fed_ += n;
  }
  size_t Read() {
    std::lock_guard<std::mutex> hold(lock_);
    return read_;
  }
  std::atomic<bool> started{false};

 private:
  std::shared_ptr<FakeCapture*> alive_;
  const std::vector<int16_t>* signal_;
  std::mutex lock_;
  size_t fed_ = 0, read_ = 0;
};

class FakePlayback : public SoundStream {
 public:
  FakePlayback(std::shared_ptr<FakePlayback*> alive, PlaybackFill fill, void* context)
      : alive_(std::move(alive)), fill_(fill), context_(context) {
    *alive_ = this;
  }
  ~FakePlayback() override { *alive_ = nullptr; }
  bool Start() override { return started = true; }
  void Stop() override { started = false; }
  // The sound system asks for frames samples, as its callback thread would; only while started.
  void Pump(unsigned long frames) {
    if (!started) return;
    std::vector<int16_t> out(frames, 12345);
    fill_(out.data(), frames, context_);
    played.insert(played.end(), out.begin(), out.end());
  }
  bool started = false;
  std::vector<int16_t> played;

 private:
  std::shared_ptr<FakePlayback*> alive_;
  PlaybackFill fill_;
  void* context_;
};

class FakeSoundSystem : public SoundSystem {
 public:
  struct Device {
    AudioDeviceInfo info;
    std::set<double> rates;    // rates the device takes
    std::string checkFailure;  // the format check fails with this (a busy device)
    std::string openFailure;   // the check passes but opening fails with this
  };
  std::vector<Device> devices;
  int defaultInput = -1, defaultOutput = -1;
  std::vector<int16_t> signal;  // what a capture stream records, at the device's rate

  // The streams now open, and how they were opened.
  FakeCapture* capture() const { return *capture_; }
  FakePlayback* playback() const { return *playback_; }
  int openedDevice = -1;
  double openedRate = 0;
  unsigned long openedFrames = 0;
  bool openedPinned = false;  // opened as the operator's choice rather than the default
  std::string absence;        // the sound server's reason when there is no device at all
  int checks = 0;

  static Device Make(const std::string& name, const std::string& api, std::set<double> rates,
                     bool input = true, bool output = true) {
    Device d;
    d.info = {name, api, input, output, *rates.rbegin()};
    d.rates = std::move(rates);
    return d;
  }

  std::vector<AudioDeviceInfo> Devices() override {
    std::vector<AudioDeviceInfo> list;
    for (const Device& d : devices) list.push_back(d.info);
    return list;
  }
  int DefaultDevice(AudioDirection direction) override {
    return direction == AudioDirection::Input ? defaultInput : defaultOutput;
  }
  std::string Absence(AudioDirection) override { return absence; }
  FormatCheck Check(int device, AudioDirection, double rate) override {
    ++checks;
    const Device& d = devices.at(device);
    if (!d.checkFailure.empty()) return {FormatCheck::Failed, d.checkFailure};
    if (!d.rates.count(rate)) return {FormatCheck::RateRefused, "Invalid sample rate"};
    return {FormatCheck::Supported, ""};
  }
  std::unique_ptr<SoundStream> OpenCapture(int device, double rate, unsigned long frames, double,
                                           bool pinned, std::string* reason) override {
    if (!Opens(device, rate, frames, reason)) return nullptr;
    openedPinned = pinned;
    return std::make_unique<FakeCapture>(capture_, &signal);
  }
  std::unique_ptr<SoundStream> OpenPlayback(int device, double rate, unsigned long frames, double,
                                            bool pinned, PlaybackFill fill, void* context,
                                            std::string* reason) override {
    if (!Opens(device, rate, frames, reason)) return nullptr;
    openedPinned = pinned;
    return std::make_unique<FakePlayback>(playback_, fill, context);
  }

 private:
  bool Opens(int device, double rate, unsigned long frames, std::string* reason) {
    const Device& d = devices.at(device);
    if (!d.openFailure.empty() || !d.rates.count(rate)) {
      *reason = d.openFailure.empty() ? "Invalid sample rate" : d.openFailure;
      return false;
    }
    openedDevice = device;
    openedRate = rate;
    openedFrames = frames;
    return true;
  }
  std::shared_ptr<FakeCapture*> capture_ = std::make_shared<FakeCapture*>(nullptr);
  std::shared_ptr<FakePlayback*> playback_ = std::make_shared<FakePlayback*>(nullptr);
};
