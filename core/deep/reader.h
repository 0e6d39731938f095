// SPDX-License-Identifier: GPL-3.0-or-later
// The reader: turns the soft column stream into text by the best path over the glyph templates
// (each glyph a run of 1..6 columns, a space one white column), with each character's posterior
// probability as its confidence.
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

class HellReader {
 public:
  // lag: columns of context after a character before it is decided (6..200).
  explicit HellReader(int lag);
  // Columns in order; decided characters are appended to out.
  void Push(const SoftColumn& column, std::vector<ReadChar>& out);
  // Decides what is left, as the input has ended.
  void Flush(std::vector<ReadChar>& out);
  int Lag() const { return lag_; }

 private:
  // Decides the character at the start of the window; false if it does not fit in it.
  bool DecideFirst(std::vector<ReadChar>& out, bool flushing);
  double Score(int glyph, int start, int count) const;  // log-likelihood of its first columns

  int lag_;
  std::vector<SoftColumn> window_;            // from the last decided boundary to the newest
  std::vector<std::array<float, 32>> table_;  // per window column: score of each bitmap
};

// Reads a complete column sequence (a stack, a file's worth) at once.
std::vector<ReadChar> ReadColumns(const std::vector<SoftColumn>& columns);

// The text of characters, those below `threshold` confidence shown as '_'.
std::string Text(const std::vector<ReadChar>& chars, double threshold);

}  // namespace deep
