// SPDX-License-Identifier: GPL-3.0-or-later
// libsamplerate's fastest band-limited converter: 48000 to 8000 costs about 0.3 % of a core, and
// unlike linear interpolation it does not fold the card's noise above 4000 Hz down into the band.
#include "core/rate_converter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

RateConverter::~RateConverter() {
  Release();
}

// The old state goes first, so a failed call leaves the converter inactive rather than on its
// earlier rates.
bool RateConverter::Setup(double inRate, double outRate, size_t maxInput, std::string* reason) {
  Release();
  const double ratio = outRate / inRate;
  // Written as negated comparisons so that a NaN rate fails too; 48000 to 8000 gives a ratio of
  // 1/6.
  if (!(inRate > 0) || !(outRate > 0) || maxInput == 0 || !src_is_valid_ratio(ratio)) {
    if (reason)
      *reason = "cannot convert " + std::to_string(inRate) + " to " + std::to_string(outRate) +
                " samples per second";
    return false;
  }
  int error = 0;
  state_ = src_new(SRC_SINC_FASTEST, 1, &error);
  if (!state_) {
    if (reason) *reason = src_strerror(error);
    return false;
  }
  ratio_ = ratio;
  in_.assign(maxInput, 0.0f);
  // Room for everything maxInput can make, and a little for the filter's rounding.
  out_.assign(static_cast<size_t>(std::ceil(maxInput * ratio)) + 16, 0.0f);
  return true;
}

void RateConverter::Reset() {
  if (state_) src_reset(state_);
}

void RateConverter::Release() {
  if (state_) src_delete(state_);
  // The null pointer makes a second Release harmless, as when the destructor follows an explicit
  // one.
  state_ = nullptr;
  ratio_ = 1.0;
  in_ = {};
  out_ = {};
}

RateConverter::Counts RateConverter::Convert(const int16_t* in, size_t inCount, int16_t* out,
                                             size_t outRoom) {
  if (!state_) return {0, 0};
  // Input beyond Setup's maxInput is not taken; the caller sees it from used and must offer the
  // remainder again.
  inCount = std::min(inCount, in_.size());
  outRoom = std::min(outRoom, out_.size());
  if (outRoom == 0) return {0, 0};
  src_short_to_float_array(in, in_.data(), static_cast<int>(inCount));
  // Zeroing leaves end_of_input at 0, so the filter's tail stays held for the next call.
  SRC_DATA data = {};
  data.data_in = in_.data();
  data.input_frames = static_cast<long>(inCount);
  data.data_out = out_.data();
  data.output_frames = static_cast<long>(outRoom);
  data.src_ratio = ratio_;
  if (src_process(state_, &data) != 0) return {0, 0};
  const size_t made = static_cast<size_t>(data.output_frames_gen);
  // Scales back to 16 bits and clips, since the filter can overshoot full scale.
  src_float_to_short_array(out_.data(), out, static_cast<int>(made));
  return {static_cast<size_t>(data.input_frames_used), made};
}

// Setup's buffers are not involved here, so maxInput sets no limit.
RateConverter::Counts RateConverter::Convert(const float* in, size_t inCount, float* out,
                                             size_t outRoom, bool last) {
  if (!state_ || outRoom == 0) return {0, 0};
  SRC_DATA data = {};
  data.data_in = in;
  data.input_frames = static_cast<long>(inCount);
  data.data_out = out;
  data.output_frames = static_cast<long>(outRoom);
  data.src_ratio = ratio_;
  // Once the tail is drained, call Reset before feeding an unrelated stream.
  data.end_of_input = last ? 1 : 0;
  if (src_process(state_, &data) != 0) return {0, 0};
  return {static_cast<size_t>(data.input_frames_used), static_cast<size_t>(data.output_frames_gen)};
}
