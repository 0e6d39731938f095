// SPDX-License-Identifier: GPL-3.0-or-later
// Column framing: groups the soft pixel stream into columns of six. The spacer pixel is always
// white, so the phase whose pixels are whitest on average, over what has been seen and a
// stretch still to come, is where each column starts.
#pragma once

#include <deque>
#include <vector>

#include "core/deep/soft.h"

namespace deep {

class ColumnFramer {
 public:
  // lookahead: columns of pixels held back to decide with (0..200); memory: columns over which
  // past evidence fades (1..10000).
  ColumnFramer(int lookahead, double memory);
  // Pixels in order; each finished column is appended to out.
  void Push(const SoftPixel& pixel, std::vector<SoftColumn>& out);
  // Frames what is still held, as the input has ended.
  void Flush(std::vector<SoftColumn>& out);
  // What follows is another transmission, at a column phase of its own.
  void Forget();
  int Phase() const { return phase_; }  // spacer pixel index modulo 6 in use, 0..5
  int Lookahead() const { return lookahead_; }

 private:
  void Emit(std::vector<SoftColumn>& out, bool flushing);
  static float Evidence(const SoftPixel& p);
  void Passed(const SoftPixel& p);  // a pixel leaves the framer
  // Pixels without the tones (12 s) that part two transmissions.
  static constexpr int kSilencePixels = 48;

  int lookahead_;
  double forget_;
  std::deque<SoftPixel> held_;
  double past_[6] = {};  // faded sums of pixel evidence by index modulo 6
  int quietPassed_ = 0;  // pixels without the tones just passed
  int phase_ = 0;
  int64_t nextColumn_ = 0;
};

}  // namespace deep
