// SPDX-License-Identifier: GPL-3.0-or-later
// Confirming an expected message (a sked): the text is searched for as one template over time,
// tone offset and clock. It confirms what was expected; it never reads, and adds no characters.
#pragma once

#include <complex>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/deep/fft.h"

namespace deep {

struct ExpectConfig {
  double searchHz = 60;         // tones searched within +- this of 1000 / 500 Hz (10..60)
  double reportPerDay = 10;     // candidates that noise alone gives more often are not reported
  double presentPerDay = 0.01;  // a hit is the message only if noise gives one as strong less often
  double readConfidence = 0.99;  // a character is contradicted when the reader, reading the
                                 // stretch freely, is this sure of another one there,
  double marginNats = 10;        // or another glyph's log-likelihood in its place beats its own
                                 // by more than this
  int copies = 1;  // 2..1000: the input holds about this many copies, whose statistics add up
};

// One hit of an expected text.
struct ExpectHit {
  std::string text;          // the expected text, as searched (upper case)
  bool present = false;      // the whole message stands out of the noise
  bool confirmed = false;    // present and no character contradicted
  double start = 0;          // seconds from the start of the input to the message's first pixel
  double offsetHz = 0;       // tones' offset from 1000 / 500 Hz
  double clockPpm = 0;       // clock hypothesis that fitted best (0, or about +-750)
  double snrDb = -99;        // signal over noise in 2500 Hz, dB, measured over the template
  int copies = 1;            // copies whose evidence was added (stacked: 2 and more)
  double periodSeconds = 0;  // stacked: from one copy to the next
  double z = 0;              // template statistic, deviations of the noise
  double falsePerDay = 0;    // hits as strong that noise alone gives per 24 h of listening
  bool standsOut = false;    // noise alone gives one as strong less often than presentPerDay
  bool whole = true;  // every part carries its share, is likelier sent than silent, and no more
                      // characters favour other glyphs than the message can outweigh
  std::vector<int> contradicted;  // 1-based positions of characters read as another, in order
  std::string readsAs;            // for each of them, what was read there
  std::vector<float> llr;         // each template pixel's ln P(mark)/P(space) at the hit, for a
                                  // picture of what was confirmed (copies added)
};

// An expected text's pixels as the transmitter sends them, with where each character starts.
struct ExpectTemplate {
  std::string text;             // upper case, characters the transmitter cannot send dropped
  std::vector<uint8_t> pixels;  // 1 mark, 0 space, in sending order
  std::vector<int> charStart;   // first pixel of each character of text
  std::vector<int> charPixels;  // pixels of each character (6 a column)
  // Each pixel's weight in the statistic: 1 at a mark, 0 at a space, less what any Hell text
  // puts in its row (so other texts, and steady carriers, add nothing on average).
  std::vector<float> weight;
  std::vector<float> rowWeight;  // the part taken off, by row (pixel index mod 6)
  // The search adds the pixels of each run of one tone (up to kRunPixels, none across the middle,
  // where the clock hypotheses shift the second half) in amplitude: within a second the tones
  // keep their phase, even in 0.3 Hz fading, and a run of L pixels gives L times the energy over
  // the noise of one. Each run weighs L (mark) or less (space), so a steady carrier on either
  // tone adds nothing.
  struct Run {
    int first = 0, length = 1;  // pixels
    float weight = 0;
  };
  std::vector<Run> runs;
  std::vector<float> runWeight;  // the runs' weights, for the statistic's tail
};
inline constexpr int kRunPixels = 4;
ExpectTemplate MakeExpectTemplate(const std::string& text);

// Chance that the pixel statistic of noise alone reaches z at one hypothesis (saddle-point
// tail of the weighted sum of clipped exponential energies; for the tests and the bench).
double NoiseTail(const ExpectTemplate& t, double z);
// The search's run statistic's, widened to what noise was measured to give (the false-hit rates).
double NoiseHitTail(const ExpectTemplate& t, double z);

// The hit in words, never as if read: "expected 'Q1ABC DE Q9XYZ': confirmed at 12.3 s, ...".
// when: where it starts ("at 12.3 s", "at 14:03:07 UTC").
std::string ExpectWords(const ExpectHit& hit, const std::string& when);
// How often noise alone gives such a hit, in words ("about once in 4000 days").
std::string NoiseRateWords(double perDay);

// Searches 8000 Hz samples for one or more expected texts, as a stream with bounded memory.
class ExpectSearch {
 public:
  explicit ExpectSearch(const std::vector<std::string>& texts, const ExpectConfig& config = {});
  void Push(const float* samples, size_t count);
  void Finish();
  // Hits found since the last call, each reported once, in the order they were decided.
  std::vector<ExpectHit> TakeHits();
  // The texts searched (upper case); empty ones and those with nothing to send are dropped.
  const std::vector<ExpectTemplate>& Templates() const { return templates_; }
  // For calibration: the largest z of each text over the input so far.
  double MaxZ(size_t text) const { return texts_[text].maxZ; }
  // Hits per day that noise alone gives with z at least this (for the bench).
  double FalsePerDay(size_t text, double z) const;

  static constexpr int kDecimation = 32;   // 8000 -> 250 Hz complex baseband
  static constexpr int kHopSamples = 512;  // a quarter pixel between hypotheses
  static constexpr int kFft = 128;         // 1.95 Hz between tone hypotheses
  static constexpr double kBinHz = 8000.0 / kDecimation / kFft;
  static constexpr int kHopsPerPixel = 4;
  static constexpr int kClockHops = 1;  // the second half shifted by up to this, +- ~750 ppm
  static constexpr int kSubs = 4;       // tone hypotheses within a bin, for the runs' phase turn

 private:
  struct Candidate {
    bool valid = false;
    int64_t hop = 0;
    int bin = 0, clock = 0, sub = 0;
    double z = 0;
  };
  struct Text {
    ExpectTemplate t;
    int half = 0;                       // pixels in the first half
    size_t runsA = 0;                   // runs in the first half
    double markShare = 0;               // p: share of mark pixels
    double norm = 1;                    // deviation of the statistic under noise
    double zReport = 0;                 // least z reported
    std::deque<std::vector<float>> cb;  // second-half sums at the last hops (3), by sub and bin
    std::vector<float> zStore;  // stacking: every hop's z per bin (best clock and sub), from hop
                                // kClockHops on
    Candidate pending;
    double maxZ = 0;
  };
  void Hop();
  void Evaluate(Text& x, int64_t newest);
  // Judges the candidate at the given alignments (one per copy: its first hop); energies from
  // the ring, or from the whole input when stacking.
  void Decide(Text& x, const Candidate& c, const std::vector<int64_t>& starts, double falsePerDay,
              bool fromStore);
  void Stack(Text& x);
  // A run's mark minus space from the stored amplitudes, the template starting at `start`.
  float StoredRun(int64_t start, const ExpectTemplate::Run& r, int half, int bin, int clock,
                  std::complex<float> turn) const;
  double FalsePerDayOf(const Text& x, double z) const;
  double StackTail(const Text& x, double z) const;  // one hypothesis of the stacked sum
  const float* Row(const std::vector<float>& ring, int64_t hop) const {
    return &ring[static_cast<size_t>(hop % ringHops_) * bins_];
  }
  float* Row(std::vector<float>& ring, int64_t hop) {
    return &ring[static_cast<size_t>(hop % ringHops_) * bins_];
  }

  ExpectConfig config_;
  std::vector<ExpectTemplate> templates_;
  std::vector<Text> texts_;
  int halfBins_ = 31;  // bins either side of the nominal tones
  int bins_ = 63;
  std::vector<double> droop_;  // power response of the decimating sum at each bin
  ComplexFft fft_;
  std::vector<std::complex<float>> work_;
  float markRe_[16], markIm_[16], spaceRe_[16], spaceIm_[16];  // the tones over 16 samples
  std::complex<float> accMark_ = 0, accSpace_ = 0;
  int accCount_ = 0;
  double power_ = 0;  // the input's noise power per sample, for blanking clicks
  int64_t sampleCount_ = 0;
  std::vector<std::complex<float>> baseMark_, baseSpace_;  // the last 64 baseband values
  int64_t baseCount_ = 0;
  std::deque<double> markMedians_, spaceMedians_;
  int64_t hops_ = 0;  // hops analysed
  int ringHops_ = 0;
  int runRingHops_ = 0;
  std::vector<float> em_, es_;  // per hop and bin: energies over noise
  // Amplitudes (unit noise), held only as long as a run reaches back.
  static constexpr int kAmplitudeHops = kHopsPerPixel * (kRunPixels - 1) + 1;
  std::vector<std::complex<float>> cm_, cs_;
  // Per hop, run length (1..kRunPixels), sub and bin: the clipped difference of the two tones'
  // energies over the run starting there, its pixels added in amplitude.
  std::vector<float> runD_;
  std::vector<std::complex<float>> turn_;  // per sub and bin: one pixel's phase turn undone
  std::vector<float> scratch_, sumA_;
  float* RunRow(int64_t hop, int length, int sub) {
    return &runD_[((static_cast<size_t>(hop % runRingHops_) * kRunPixels + (length - 1)) * kSubs +
                   sub) *
                  bins_];
  }
  // Stacking: every hop's amplitudes (unit noise), up to kStackHops.
  std::vector<std::complex<float>> cmStore_, csStore_;
  static constexpr int64_t kStackHops = 3600LL * 8000 / kHopSamples;  // one hour
  std::vector<ExpectHit> hits_;
};

}  // namespace deep
