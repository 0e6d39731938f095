// SPDX-License-Identifier: GPL-3.0-or-later
// Steady carriers near the mark and space tones found in the last half minute and subtracted
// from the input coherently, so that a birdie or an unmodulated carrier never reads as Hell.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "core/deep/fft.h"

namespace deep {

class CarrierCanceller {
 public:
  CarrierCanceller();
  // One slot of 128 samples, absolute samples start..start+127 (start a multiple of 128): the
  // carriers found so far are subtracted in place.
  void Process(float* x, int64_t start);

  struct Carrier {
    double hz;                       // its frequency, Hz
    std::complex<double> amplitude;  // x[n] = Re(amplitude e^(2 pi i hz n / 8000)), n absolute
    double heard = 0;                // how much of it the input held, summed over `checked` slots
    int checked = 0;                 // slots it has been checked over (Qt takes the word "slots")
  };
  const std::vector<Carrier>& Carriers() const { return carriers_; }
  // Frequencies (Hz) of carriers found or lost since the last call: what came before still
  // holds their power (or, for a lost one, its inverse for a moment).
  std::vector<double> TakeNew();

  static constexpr int kSums = 4096;    // half-slot sums a carrier is judged over (32.8 s)
  static constexpr int kFft = 1024;     // the newest of them searched for lines (8.2 s)
  static constexpr int kPieceSums = 8;  // sums per piece judged for steadiness (64 ms)

 private:
  struct Stream {
    double centreHz;                        // 1000 or 500: each searched +-62.5 Hz
    std::vector<std::complex<float>> sums;  // ring of 64-sample sums at centreHz
    std::vector<float> tableRe, tableIm;    // e^(-2 pi i centreHz j / 8000), j < 64
  };
  void Update();
  void Search(const Stream& s, std::vector<Carrier>& found);
  // Times the line (the first `count` pieces_, in its phase) went on or off, pixel by pixel.
  int Switches(std::complex<double> line, int count) const;

  std::vector<Stream> streams_;
  int64_t count_ = 0;  // half-slot sums made
  ComplexFft fft_;
  std::vector<std::complex<float>> work_;
  std::vector<std::complex<double>> line_, turned_, pieces_;
  std::vector<float> window_, power_, scratch_;
  std::vector<Carrier> carriers_;
  std::vector<double> new_;
};

}  // namespace deep
