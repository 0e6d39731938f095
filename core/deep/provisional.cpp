// SPDX-License-Identifier: GPL-3.0-or-later
// The provisional reading: a copy of the receiver decides, frames and reads everything it still
// holds back, as at the end of a recording, so live text shows seconds after it is sent.
#include <limits>
#include <utility>

#include "core/deep/receiver.h"

namespace deep {

std::vector<ReadChar> Receiver::Provisional() const {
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
