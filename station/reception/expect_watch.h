// SPDX-License-Identifier: GPL-3.0-or-later
// Watching for expected messages as the audio comes: each block of the reception into the search,
// each hit once with the UTC time its message started, in words of its own, apart from the text.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/deep/expect.h"
#include "station/reception/reception.h"

class ExpectWatch : public ReceptionSink {
 public:
  // A hit and the UTC time the message started.
  using Report = std::function<void(const deep::ExpectHit& hit, UtcTime start)>;
  ExpectWatch(const std::vector<std::string>& texts, Report report);

  // The texts watched for from now on (empty: none); the search starts afresh.
  void SetTexts(const std::vector<std::string>& texts);
  const std::vector<std::string>& Texts() const { return texts_; }

  void OnAudio(UtcTime start, const int16_t* samples, size_t count) override;
  void OnFinish(UtcTime now) override;

  // "expected 'Q1ABC DE Q9XYZ': confirmed at 14:03:07 UTC, +3.1 Hz, SNR -30.2 dB; noise alone
  // less than once in 1000 years": the line printed, logged and shown.
  static std::string Words(const deep::ExpectHit& hit, UtcTime start);

 private:
  void Hand();
  UtcTime UtcOf(double seconds) const;

  std::vector<std::string> texts_;
  Report report_;
  std::unique_ptr<deep::ExpectSearch> search_;
  int64_t samples_ = 0;                         // samples searched since the texts were set
  std::deque<std::pair<int64_t, UtcTime>> at_;  // where blocks began, the last hour's
  std::vector<float> buffer_;
};
