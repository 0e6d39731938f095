// SPDX-License-Identifier: GPL-3.0-or-later
// Lines of text from the read characters: a new line when the signal has been gone a while and
// comes back, long transmissions wrapped at a space, doubtful characters and short fades shown
// as '_'.
#pragma once

#include <string>
#include <vector>

#include "core/deep/constants.h"
#include "core/deep/soft.h"

namespace deep {

struct TextLine {
  std::string text;             // characters, '_' for those below the threshold
  std::vector<ReadChar> chars;  // what each character of text was read from
  double start = 0, end = 0;    // seconds of input the line covers
};

class LineAssembler {
 public:
  // threshold: least confidence shown as itself (0..1); wrap: longest line, characters (20..1000);
  // gapSeconds: absence that ends a line.
  explicit LineAssembler(double threshold = kShownConfidence, int wrap = 72,
                         double gapSeconds = 20);
  // Characters in order; finished lines are appended to out.
  void Push(const ReadChar& c, std::vector<TextLine>& out);
  // Ends the line in progress, as the input has ended.
  void Flush(std::vector<TextLine>& out);
  // A transmission has ended (silence, not a fade): the next one, if it follows within the line
  // gap, goes on after a space instead of doubtful characters for the pause.
  void EndOfTransmission();
  double Threshold() const { return threshold_; }
  // The line in progress, untrimmed: text and chars one for one.
  const TextLine& Open() const { return line_; }

 private:
  void Add(const ReadChar& c, std::vector<TextLine>& out);
  void Finish(std::vector<TextLine>& out);
  void Emit(TextLine line, std::vector<TextLine>& out);

  double threshold_;
  size_t wrap_;
  double gap_;
  TextLine line_;
  double lastPresent_ = -1e300;
  int gapColumns_ = 0;  // columns without signal since the last character with it
  ReadChar gapStart_;   // the first character read in them
  bool ended_ = false;  // the transmission the line is from has ended
};

}  // namespace deep
