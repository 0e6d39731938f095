// SPDX-License-Identifier: GPL-3.0-or-later
// The provisional reading: a copy of the receiver decides, frames and reads everything it still
// holds back, as at the end of a recording, so live text shows seconds after it is sent.
#include <algorithm>
#include <limits>
#include <utility>

#include "core/deep/constants.h"
#include "core/deep/receiver.h"

namespace deep {

std::vector<ReadChar> Receiver::Provisional() const {
  // Where the tones were found nowhere in what is still held back, nothing held can read as
  // signal: quiet air, most of a listener's day, costs nothing. Held back: the look-ahead, the
  // softening's context, the framer's and the reader's columns, and a margin for a reader
  // waiting on a long glyph.
  const int64_t held = static_cast<int64_t>(config_.lookaheadSeconds / kPixelSeconds) +
                       config_.contextPixels +
                       (framer_.Lookahead() + 1 + reader_.Lag() + 6) * kPixelsPerColumn + 64;
  if (blockCount_ == 0) return {};
  const int64_t from = std::max<int64_t>({0, blockCount_ - held, blockCount_ - kHistoryBlocks + 1});
  if (Block(from).nextPresent < 0) return {};

  // The copy carries the framing phase, the reader's open columns and the presence chain, so
  // its characters continue exactly where the decided ones stop.
  Receiver tail(*this);
  tail.pixels_.clear();
  tail.columns_.clear();
  tail.chars_.clear();
  tail.textLines_.clear();
  // The clock as fitted now: fits over the last seconds would cost more than the reading and
  // move the boundaries little.
  tail.sinceFit_ = std::numeric_limits<int>::min() / 2;
  tail.Decide(true);
  return std::move(tail.chars_);
}

}  // namespace deep
