// SPDX-License-Identifier: GPL-3.0-or-later
// Soft values of the deep receiver: what a pixel, a column and a read character carry, and the
// likelihood ratio of mark against space from the two tone energies.
#pragma once

#include <cstdint>

namespace deep {

// One pixel as decided: its likelihood ratio and where it lies.
struct SoftPixel {
  int64_t index = 0;  // pixel number from the start of the input, consecutive
  double time = 0;    // seconds from the start of the input to the pixel's start
  float llr = 0;      // ln P(mark) / P(space), + black, - white; 0 = no information
  float level = 0;    // signal energy over noise used for it (Es/N0, linear, >= 0)
  float markEnergy = 0, spaceEnergy = 0;  // tone energies over their noise (mean 1 for noise)
  bool present = false;                   // signal judged present around this pixel
};

// One column: six pixels, the spacer first then the five rows bottom to top.
struct SoftColumn {
  int64_t index = 0;  // column number, consecutive
  int64_t firstPixel = 0;
  double time = 0;    // seconds, the spacer pixel's start
  float llr[6] = {};  // [0] spacer, [1..5] rows bottom to top
  bool present = false;
};

// A character read from the column stream.
struct ReadChar {
  char c = ' ';             // the best glyph (' ' for a white column)
  float confidence = 0;     // chance that this glyph is right here, 0..1, as measured
  float posterior = 0;      // the reader's own posterior for it, before that calibration, 0..1
  int64_t firstColumn = 0;  // its first column
  int columns = 1;          // its width, 1..6
  double time = 0;          // seconds, its first column's start
  bool present = false;     // most of its columns had signal
};

// ln I0(x) for x >= 0 (I0 the modified Bessel function of order zero), to about 1e-7.
double LogI0(double x);

// ln P(mark)/P(space) of a pixel with tone energies em, es over their noise (mean 1 for noise
// alone) when the tone present brings `level` (Es/N0) more: the ratio of the two Rician
// likelihoods, which weighs strong pixels up and faded ones down.
float PixelLlr(double em, double es, double level);

}  // namespace deep
