// SPDX-License-Identifier: GPL-3.0-or-later
// The input's timeline is tied to the clock at the first block and again only where the two part
// by more than a couple of seconds, so stamps do not jitter with when each block is read.
#include "station/reception/reception.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kRate = 8000;
// Timeline and clock this far apart are fixed again: capture paused for a transmission, or a
// sound card's clock that has drifted over a day.
constexpr auto kRefix = std::chrono::seconds(2);
constexpr int64_t kAnchorKeep = int64_t{kRate} * 3600;  // anchors needed this far back, samples

std::chrono::system_clock::duration Samples(int64_t n) {
  return std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(n) / kRate));
}
}  // namespace

ReceptionSession::ReceptionSession(UtcClock clock, const deep::ReceiverConfig& config)
    : clock_(clock ? std::move(clock) : SystemUtcClock()),
      config_(config),
      receiver_(config),
      lines_(config.confidence, config.wrap, config.lineGapSeconds) {}

void ReceptionSession::AddSink(ReceptionSink* sink) {
  if (sink && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(sink);
}

void ReceptionSession::RemoveSink(ReceptionSink* sink) {
  std::erase(sinks_, sink);
}

UtcTime ReceptionSession::UtcOfSample(int64_t sample) const {
  if (anchors_.empty()) return lastBlockAt_;
  auto it = std::upper_bound(anchors_.begin(), anchors_.end(), sample,
                             [](int64_t s, const Anchor& a) { return s < a.sample; });
  const Anchor& a = it == anchors_.begin() ? anchors_.front() : *std::prev(it);
  return a.utc + Samples(sample - a.sample);
}

UtcTime ReceptionSession::UtcOfInput(double seconds) const {
  return UtcOfSample(static_cast<int64_t>(std::llround(seconds * kRate)));
}

void ReceptionSession::Block(const int16_t* samples, size_t count) {
  if (finished_ || count == 0) return;
  const UtcTime now = clock_();
  // The block was being recorded for its own length before it could be read.
  const UtcTime start = now - Samples(static_cast<int64_t>(count));
  if (anchors_.empty() || std::chrono::abs(start - UtcOfSample(samples_)) > kRefix) {
    anchors_.push_back({samples_, start});
  }
  while (anchors_.size() > 1 && anchors_[1].sample < samples_ - kAnchorKeep) anchors_.pop_front();
  const UtcTime blockStart = UtcOfSample(samples_);
  if (!lineStarted_) {
    lineStart_ = blockStart;
    lineStarted_ = true;
  }
  lastBlockAt_ = now;
  ++blocks_;

  double power = 0;
  for (size_t i = 0; i < count; ++i) power += double(samples[i]) * samples[i];
  power /= count * 32768.0 * 32768.0;
  levelDbfs_ = power > 1e-12 ? 10.0 * std::log10(power) : -120.0;

  for (ReceptionSink* sink : sinks_) sink->OnAudio(blockStart, samples, count);
  receiver_.Push(samples, count);
  samples_ += static_cast<int64_t>(count);
  HandOut();
  if (provisionalBlocks_ > 0 && blocks_ % provisionalBlocks_ == 0) {
    provisional_ = receiver_.Provisional();
    UpdatePending();
  }
  for (ReceptionSink* sink : sinks_) sink->OnBlockDone(now);
}

void ReceptionSession::HandOut() {
  const std::vector<deep::SoftPixel> pixels = receiver_.TakePixels();
  if (!pixels.empty()) {
    for (ReceptionSink* sink : sinks_) sink->OnPixels(pixels);
  }
  std::vector<StampedColumn> columns;
  for (const deep::SoftColumn& c : receiver_.TakeColumns())
    columns.push_back({c, UtcOfInput(c.time)});
  std::vector<StampedChar> chars;
  for (const deep::ReadChar& c : receiver_.TakeChars()) chars.push_back({c, UtcOfInput(c.time)});
  if (!columns.empty() || !chars.empty()) {
    for (ReceptionSink* sink : sinks_) sink->OnColumns(columns, chars);
  }
  receiver_.TakeLines();  // put together below instead
  std::vector<deep::TextLine> done;
  for (const StampedChar& c : chars) {
    if (c.c.present) {
      lineOpen_ = true;
      lastPresent_ = c.c.time;
    }
    lines_.Push(c.c, done);
  }
  // The reader decides characters in order, signal or not: past the gap, nothing more can join.
  if (lineOpen_ && (finished_ || (!chars.empty() &&
                                  chars.back().c.time - lastPresent_ > config_.lineGapSeconds))) {
    lines_.Flush(done);
    lineOpen_ = false;
  }
  for (const deep::TextLine& l : done) {
    const StampedLine line{l.text, UtcOfInput(l.start), UtcOfInput(l.end), receiver_.Current()};
    for (ReceptionSink* sink : sinks_) sink->OnLine(line);
  }
  if (!chars.empty()) {
    decidedUntil_ = chars.back().c.time;
    UpdatePending();
  }
}

void ReceptionSession::UpdatePending() {
  // The provisional characters go through a copy of the line assembler, so gaps, doubt and
  // wrapping show as the final lines will have them.
  deep::LineAssembler lines = lines_;
  std::vector<deep::TextLine> done;
  for (const deep::ReadChar& c : provisional_) {
    if (c.time > decidedUntil_) lines.Push(c, done);
  }
  done.push_back(lines.Open());
  struct Shown {
    char c;
    bool decided;
    double time;
  };
  std::vector<Shown> shown;
  for (const deep::TextLine& l : done) {
    if (!shown.empty() && !l.text.empty()) shown.push_back({' ', shown.back().decided, 0});
    for (size_t i = 0; i < l.text.size() && i < l.chars.size(); ++i)
      shown.push_back({l.text[i], l.chars[i].time <= decidedUntil_, l.chars[i].time});
  }
  auto blank = [](const Shown& s) { return s.c == ' ' || s.c == '_'; };
  while (!shown.empty() && blank(shown.back())) shown.pop_back();
  const auto first = std::find_if_not(shown.begin(), shown.end(), blank);
  PendingText p;
  if (first != shown.end()) p.start = UtcOfInput(first->time);
  for (auto it = first; it != shown.end(); ++it) {
    p.text += it->c;
    if (it->decided && p.decided + 1 == p.text.size()) ++p.decided;
  }
  if (p == pending_) return;
  pending_ = p;
  for (ReceptionSink* sink : sinks_) sink->OnPending(pending_);
}

void ReceptionSession::ClassicLineDone(const PixelSurface& line) {
  if (finished_) return;
  const UtcTime end = UtcOfSample(samples_);
  const UtcTime start = lineStarted_ ? lineStart_ : end;
  for (ReceptionSink* sink : sinks_) sink->OnClassicLine(start, end, line, true);
  // The line ends in the block being analysed, which is counted after it: the next starts here.
  lineStart_ = end;
  lineStarted_ = true;
}

void ReceptionSession::Finish(const PixelSurface* current) {
  if (finished_) return;
  receiver_.Finish();
  finished_ = true;  // HandOut ends the line in progress
  HandOut();
  provisional_.clear();
  UpdatePending();
  const UtcTime now = clock_();
  if (current && lineStarted_ && blocks_ > 0) {
    for (ReceptionSink* sink : sinks_)
      sink->OnClassicLine(lineStart_, UtcOfSample(samples_), *current, false);
  }
  for (ReceptionSink* sink : sinks_) sink->OnFinish(now);
}
