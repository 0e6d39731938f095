// SPDX-License-Identifier: GPL-3.0-or-later
// The reader: turns the soft column stream into text by the best path over the glyph templates
// (each glyph a run of 1..6 columns, a space one white column), with each character's posterior
// probability, tempered to what it measures, as its confidence.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/deep/soft.h"

namespace deep {

// A character the reader knows: its columns as 5-bit bitmaps (bit 0 the bottom row).
struct GlyphTemplate {
  char c;
  int columns;        // 1..6
  uint8_t bitmap[6];  // first `columns` entries used
  double logPrior;    // ln of its relative frequency in text, <= 0
};
// Space first, then '!'..'Z' from the transmitter's font.
const std::vector<GlyphTemplate>& Glyphs();

// The confidence is the posterior with every log-likelihood scaled by this. The pixel ratios are
// about right one by one, but neither independent nor exact together (levels estimated from
// noisy neighbours, the column framing, fading), and at face value a character said to be 0.7
// sure was right 0.51 of the time (AWGN; 0.47 in 0.3 Hz fading). bench/deep_calibrate scans it
// on texts the tests do not send, -20 to -29 dB: 0.6 leaves each confidence bin from 0.4 up
// within 0.06 of the share right in AWGN and 1 Hz fading, 0.12 in 0.3 Hz fading (0.88 right
// 0.76); 0.5 makes AWGN too modest (0.5 right 0.62). Fading wants less than white noise, so one
// number is a compromise. The choice of character stays the untempered one.
constexpr double kConfidenceTemper = 0.6;

class HellReader {
 public:
  // lag: columns of context after a character before it is decided (6..200); temper: see
  // kConfidenceTemper (0.05..1, 1 the model's own posterior).
  explicit HellReader(int lag, double temper = kConfidenceTemper);
  // Columns in order; decided characters are appended to out.
  void Push(const SoftColumn& column, std::vector<ReadChar>& out);
  // Decides what is left, as the input has ended.
  void Flush(std::vector<ReadChar>& out);
  int Lag() const { return lag_; }

 private:
  // Decides the character at the start of the window; false if it does not fit in it.
  bool DecideFirst(std::vector<ReadChar>& out, bool flushing);
  double Score(int glyph, int start, int count) const;  // log-likelihood of its first columns
  // beta[x]: ln of the summed, tempered likelihood of every reading of window columns x..n-1.
  void Backward(double temper, bool flushing, std::vector<double>& beta) const;
  // ln posterior of glyph g first in the window, with beta from Backward at the same temper.
  double FirstLog(int g, double temper, const std::vector<double>& beta) const;

  int lag_;
  double temper_;
  std::vector<SoftColumn> window_;            // from the last decided boundary to the newest
  std::vector<std::array<float, 32>> table_;  // per window column: score of each bitmap
  std::vector<double> beta_;                  // Backward's, kept for its memory
};

// Reads a complete column sequence (a stack, a file's worth) at once.
std::vector<ReadChar> ReadColumns(const std::vector<SoftColumn>& columns,
                                  double temper = kConfidenceTemper);

// The text of characters, those below `threshold` confidence shown as '_'.
std::string Text(const std::vector<ReadChar>& chars, double threshold);

}  // namespace deep
