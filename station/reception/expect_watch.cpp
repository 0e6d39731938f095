// SPDX-License-Identifier: GPL-3.0-or-later
// The search's seconds become UTC through the blocks' own stamps, so a gap in the capture does
// not shift the time a message is said to have started.
#include "station/reception/expect_watch.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr int64_t kKeptSamples = int64_t{8000} * 3600;  // block stamps kept, an hour's
}  // namespace

ExpectWatch::ExpectWatch(const std::vector<std::string>& texts, Report report)
    : report_(std::move(report)) {
  SetTexts(texts);
}

void ExpectWatch::SetTexts(const std::vector<std::string>& texts) {
  texts_.clear();
  for (const std::string& t : texts) {
    // A text whose template comes out empty is left out here, so Texts() lists just what is really
    // searched for.
    if (!deep::MakeExpectTemplate(t).text.empty()) texts_.push_back(t);
  }
  search_ = texts_.empty() ? nullptr : std::make_unique<deep::ExpectSearch>(texts_);
  // Hits are timed from the search's first sample, so the count and the block stamps must restart
  // together with the search.
  samples_ = 0;
  at_.clear();
}

void ExpectWatch::OnAudio(UtcTime start, const int16_t* samples, size_t count) {
  if (!search_) return;
  // The block is paired with the count before it is added, so the pair marks its first sample;
  // raising samples_ earlier would time hits a block off.
  at_.emplace_back(samples_, start);
  while (at_.size() > 1 && samples_ - at_[1].first > kKeptSamples) at_.pop_front();
  buffer_.resize(count);
  // Full scale maps to -1 up to just under 1: -32768 becomes -1.0.
  for (size_t i = 0; i < count; ++i) buffer_[i] = samples[i] * (1.0f / 32768.0f);
  search_->Push(buffer_.data(), count);
  samples_ += static_cast<int64_t>(count);
  Hand();
}

void ExpectWatch::OnFinish(UtcTime) {
  if (!search_) return;
  search_->Finish();
  Hand();
}

void ExpectWatch::Hand() {
  for (const deep::ExpectHit& h : search_->TakeHits()) {
    if (report_) report_(h, UtcOf(h.start));
  }
}

UtcTime ExpectWatch::UtcOf(double seconds) const {
  const int64_t sample = static_cast<int64_t>(seconds * 8000);
  if (at_.empty()) return UtcTime{};
  auto it = std::upper_bound(at_.begin(), at_.end(), sample,
                             [](int64_t s, const auto& e) { return s < e.first; });
  // The block holding the sample is the one before the first that starts later. With blocks at
  // samples 0 and 4000, sample 5000 falls 1000 into the second, 0.125 s after its stamp. A sample
  // older than the kept stamps is counted back from the oldest, with a negative offset.
  const auto& block = it == at_.begin() ? *it : *std::prev(it);
  const double after = static_cast<double>(sample - block.first) / 8000.0;
  return block.second +
         std::chrono::duration_cast<UtcTime::duration>(std::chrono::duration<double>(after));
}

std::string ExpectWatch::Words(const deep::ExpectHit& hit, UtcTime start) {
  const std::string stamp = UtcStamp(start);  // 2026-12-17T06:10:03Z
  return deep::ExpectWords(hit, "at " + stamp.substr(11, 8) + " UTC");
}
