// SPDX-License-Identifier: GPL-3.0-or-later
// Evidence is the pixel's likelihood ratio clipped, so a few strong pixels cannot outvote many
// weak ones, and counted only where signal is present.
#include "core/deep/column_framer.h"

#include <algorithm>

#include "core/deep/constants.h"

namespace deep {

ColumnFramer::ColumnFramer(int lookahead, double memory)
    : lookahead_(std::clamp(lookahead, 0, 200)), forget_(1.0 / std::clamp(memory, 1.0, 1e4)) {}

float ColumnFramer::Evidence(const SoftPixel& p) {
  return p.present ? std::clamp(p.llr, -4.0f, 4.0f) : 0.0f;
}

void ColumnFramer::Push(const SoftPixel& pixel, std::vector<SoftColumn>& out) {
  held_.push_back(pixel);
  while (static_cast<int>(held_.size()) >= (lookahead_ + 1) * kPixelsPerColumn) Emit(out, false);
}

void ColumnFramer::Flush(std::vector<SoftColumn>& out) {
  while (!held_.empty()) Emit(out, true);
}

void ColumnFramer::Forget() {
  std::fill(std::begin(past_), std::end(past_), 0.0);
}

void ColumnFramer::Emit(std::vector<SoftColumn>& out, bool flushing) {
  // The whitest phase, past and ahead together; a tie keeps the phase in use. What lies beyond a
  // silence ahead is another transmission, framed on its own.
  double ahead[6] = {};
  int quiet = 0;
  for (const SoftPixel& p : held_) {
    quiet = p.present ? 0 : quiet + 1;
    if (quiet >= kSilencePixels) break;
    ahead[p.index % 6] += Evidence(p);
  }
  int best = phase_;
  for (int q = 0; q < 6; ++q) {
    if (past_[q] + ahead[q] < past_[best] + ahead[best] - 1e-9) best = q;
  }
  phase_ = best;
  // Pixels before the next spacer belong to no column (only after a change of phase).
  while (!held_.empty() && held_.front().index % 6 != phase_) {
    Passed(held_.front());
    held_.pop_front();
  }
  if (held_.size() < 6) {
    if (flushing) held_.clear();
    return;
  }
  SoftColumn c;
  c.index = nextColumn_++;
  c.firstPixel = held_.front().index;
  c.time = held_.front().time;
  int present = 0;
  for (int r = 0; r < 6; ++r) {
    const SoftPixel& p = held_.front();
    c.llr[r] = p.llr;
    present += p.present;
    for (double& v : past_) v *= 1.0 - forget_ / 6.0;
    past_[p.index % 6] += Evidence(p);
    Passed(p);
    held_.pop_front();
  }
  c.present = present >= 3;
  out.push_back(c);
}

void ColumnFramer::Passed(const SoftPixel& p) {
  quietPassed_ = p.present ? 0 : quietPassed_ + 1;
  // After a silence the next transmission starts at a column phase of its own.
  if (quietPassed_ == kSilencePixels) std::fill(std::begin(past_), std::end(past_), 0.0);
}

}  // namespace deep
