// SPDX-License-Identifier: GPL-3.0-or-later
// Sample-rate conversion between the engine's 8000 samples per second and a sound card's or a
// recording's own rate, through libsamplerate. Buffers are made once by Setup, so converting never
// allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

class RateConverter {
 public:
  RateConverter() = default;
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // Prepares conversion from inRate to outRate for up to maxInput samples a call. False, with
  // libsamplerate's reason, if it cannot be set up. A converter set up again starts afresh.
  bool Setup(double inRate, double outRate, size_t maxInput, std::string* reason = nullptr);
  bool Active() const { return state_ != nullptr; }
  double Ratio() const { return ratio_; }  // output samples per input sample
  // Forgets what the filter still holds, so the next call starts from silence.
  void Reset();
  // Releases libsamplerate's state and the buffers.
  void Release();

  struct Counts {
    size_t used;  // input samples consumed
    size_t made;  // output samples written
  };
  // Takes up to inCount samples and writes up to outRoom. The filter holds back a few samples, so
  // output lags input by a fixed delay; nothing is lost while the stream goes on.
  Counts Convert(const int16_t* in, size_t inCount, int16_t* out, size_t outRoom);
  // The same for floats (-1..1), straight from and into the caller's buffers, so any count and no
  // loss of a 24-bit or float recording's precision. last: no input follows, so what the filter
  // holds back comes out too (call again, with no input, until nothing is made).
  Counts Convert(const float* in, size_t inCount, float* out, size_t outRoom, bool last);

 private:
  SRC_STATE* state_ = nullptr;
  double ratio_ = 1.0;
  std::vector<float> in_, out_;
};
