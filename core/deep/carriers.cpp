// SPDX-License-Identifier: GPL-3.0-or-later
// Sums of 64 samples at 1000 and 500 Hz (125 a second) hold everything within the tone search's
// range; a fine spectrum of the last seconds shows steady tones as lines. A keyed tone (Hell's own,
// Morse) has a line too, at its mean, but its power from piece to piece swings far more than a
// carrier's (a Hell space tone on 65 % of the pixels: 1.5 times the line's): only lines that stay
// steady are taken, and their phase carried on from the fit.
#include "core/deep/carriers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "core/deep/constants.h"
#include "core/deep/slot_mixer.h"

namespace deep {
namespace {
constexpr int kHalf = kSlotSamples / 2;  // samples per sum
constexpr int kUpdateSums = 256;         // sums between searches (2 s)
constexpr int kEarlySums = 128;  // and while the span fills, so a carrier is found within 1 s
constexpr double kPeak = 30.0;   // a line's bin over the median bin
constexpr int kCheckSlots = 2 * kSlotsPerPixel;  // slots a carrier is checked over
constexpr double kStillThere = 0.5;              // least share of it heard to carry it on
constexpr double kSameHz = 0.2;   // a line this near one already taken is the same carrier
constexpr int kMostLines = 4;     // lines looked at per stream
constexpr double kSteady = 1.2;   // a piece's mean power over the line's, most for a carrier
constexpr double kWorthIt = 2.0;  // least line power in a piece over the noise's
constexpr int kShortPieces = 32;  // newest pieces (2 s) a carrier must be steady over
constexpr int kMostSwitches = 2;  // a carrier that came (or went) in the span, not a keyed tone
}  // namespace

CarrierCanceller::CarrierCanceller()
    : fft_(kFft),
      work_(kFft),
      line_(kSums),
      turned_(kSums),
      pieces_(kSums / kPieceSums),
      window_(kFft),
      power_(kFft) {
  for (double hz : {kMarkHz, kSpaceHz}) {
    Stream s;
    s.centreHz = hz;
    s.sums.assign(kSums, 0.0f);
    for (int j = 0; j < kHalf; ++j) {
      const std::complex<double> p = Phasor(hz, j);
      s.tableRe.push_back(static_cast<float>(p.real()));
      s.tableIm.push_back(static_cast<float>(p.imag()));
    }
    streams_.push_back(std::move(s));
  }
  // Rising slowly over the older half, falling only over the newest second: a carrier that came
  // on a few seconds ago shows almost at full strength.
  for (int i = 0; i < kFft; ++i) {
    const double rise = kFft / 2, fall = kFft / 16;
    double w = 1.0;
    if (i < rise) w = 0.5 - 0.5 * std::cos(std::numbers::pi * i / rise);
    if (i > kFft - fall) w = 0.5 + 0.5 * std::cos(std::numbers::pi * (i - (kFft - fall)) / fall);
    window_[i] = static_cast<float>(w);
  }
}

void CarrierCanceller::Process(float* x, int64_t start) {
  // 1000 and 500 Hz turn whole cycles in 64 samples: every sum starts at phase zero.
  for (int h = 0; h < 2; ++h) {
    const float* y = x + h * kHalf;
    for (Stream& s : streams_) {
      // Eight partial sums each, so the products need not wait for one another.
      float re[8] = {}, im[8] = {};
      for (int j = 0; j < kHalf; j += 8) {
        for (int u = 0; u < 8; ++u) {
          re[u] += y[j + u] * s.tableRe[j + u];
          im[u] += y[j + u] * s.tableIm[j + u];
        }
      }
      float r = 0, i = 0;
      for (int u = 0; u < 8; ++u) r += re[u], i += im[u];
      s.sums[count_ % kSums] = {r, i};
    }
    ++count_;
    if (count_ % (count_ < kSums ? kEarlySums : kUpdateSums) == 0) Update();
  }
  bool gone = false;
  for (Carrier& c : carriers_) {
    std::complex<double> v = c.amplitude * std::conj(Phasor(c.hz, static_cast<double>(start)));
    const std::complex<double> step = std::conj(Phasor(c.hz, 1.0));
    std::complex<double> heard = 0;
    for (int j = 0; j < kSlotSamples; ++j) {
      heard += double(x[j]) * std::conj(v);
      x[j] -= static_cast<float>(v.real());
      v *= step;
    }
    // The input against the carrier as carried on: near 1 while it is there. A carrier switched
    // off would be sent back inverted until the next search: it is dropped within two pixels.
    c.heard += heard.real() / (0.5 * std::norm(c.amplitude) * kSlotSamples);
    if (++c.checked == kCheckSlots) {
      if (c.heard / kCheckSlots < kStillThere) {
        c.checked = -1;
        gone = true;
      } else {
        c.heard = 0;
        c.checked = 0;
      }
    }
  }
  if (gone) {
    for (const Carrier& c : carriers_) {
      if (c.checked < 0) new_.push_back(c.hz);
    }
    std::erase_if(carriers_, [](const Carrier& c) { return c.checked < 0; });
  }
}

int CarrierCanceller::Switches(std::complex<double> line, int count) const {
  // On and off a pixel at a time, in phase with the line, with some hysteresis.
  const double size = std::abs(line);
  if (size <= 0) return 1 << 20;
  const std::complex<double> back = std::conj(line) / size;
  int switches = 0;
  bool on = false;
  for (int j = 0; j + 4 <= count; j += 4) {
    const double level =
        ((pieces_[j] + pieces_[j + 1] + pieces_[j + 2] + pieces_[j + 3]) * back).real() /
        (4 * size);
    if (on ? level < 0.35 : level > 0.65) {
      on = !on;
      ++switches;
    }
  }
  return switches;
}

void CarrierCanceller::Update() {
  std::vector<Carrier> found;
  for (const Stream& s : streams_) Search(s, found);
  for (const Carrier& c : found) {
    const bool known = std::any_of(carriers_.begin(), carriers_.end(), [&](const Carrier& k) {
      return std::abs(k.hz - c.hz) < kSameHz;
    });
    if (!known) new_.push_back(c.hz);
  }
  carriers_ = std::move(found);
}

std::vector<double> CarrierCanceller::TakeNew() {
  return std::exchange(new_, {});
}

void CarrierCanceller::Search(const Stream& s, std::vector<Carrier>& found) {
  const int n = static_cast<int>(std::min<int64_t>(count_, kSums));
  const int64_t first = count_ - n;  // absolute index of the oldest sum looked at
  // The span in order, from the oldest; filled only once a line is worth a closer look.
  bool lined = false;
  auto lineUp = [&] {
    if (lined) return;
    for (int k = 0; k < n; ++k) line_[k] = s.sums[(first + k) % kSums];
    lined = true;
  };
  // The spectrum of the newest kFft sums.
  const int f = std::min(n, kFft);
  double windowEnergy = 0, total = 0;
  for (int k = 0; k < kFft; ++k) {
    const float w = k < f ? window_[k * kFft / f] : 0.0f;
    work_[k] = k < f ? w * s.sums[(count_ - f + k) % kSums] : 0.0f;
    windowEnergy += double(w) * w;
    total += std::norm(work_[k]);
  }
  if (total <= 0) return;
  fft_.Forward(work_.data());
  for (int m = 0; m < kFft; ++m) power_[m] = std::norm(work_[m]);
  // The median from every fourth bin: as good a noise level, four times cheaper.
  scratch_.clear();
  for (int m = 0; m < kFft; m += 4) scratch_.push_back(power_[m]);
  std::nth_element(scratch_.begin(), scratch_.begin() + scratch_.size() / 2, scratch_.end());
  const double median = scratch_[scratch_.size() / 2];
  // Noise of one sum, and of a piece, from the median bin (exponential: median = ln 2 x mean).
  const double sumNoise = median / (std::numbers::ln2 * windowEnergy);
  const double pieceNoise = kPieceSums * sumNoise;

  std::vector<int> peaks;
  for (int m = 0; m < kFft; ++m) {
    const float p = power_[m];
    if (p > kPeak * median && p >= power_[(m + kFft - 1) % kFft] && p > power_[(m + 1) % kFft])
      peaks.push_back(m);
  }
  std::sort(peaks.begin(), peaks.end(), [&](int a, int b) { return power_[a] > power_[b]; });
  if (peaks.size() > kMostLines) peaks.resize(kMostLines);

  const int pieces = n / kPieceSums;
  if (pieces < kShortPieces) return;
  const int shortFrom = n - kShortPieces * kPieceSums;
  for (int m : peaks) {
    // The bin, interpolated, as a turn per sum; then the turn corrected from the phase moving
    // between the two halves of the span.
    const double a = std::log(std::max(power_[(m + kFft - 1) % kFft], 1e-30f));
    const double b = std::log(std::max(power_[m], 1e-30f));
    const double c = std::log(std::max(power_[(m + 1) % kFft], 1e-30f));
    const double den = a - 2 * b + c;
    double bin = m + (den < 0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0);
    if (bin >= kFft / 2) bin -= kFft;
    double turn = 2.0 * std::numbers::pi * bin / kFft;
    // Turns the sums from `from` on back by the line's turn (phase zero at the span's start);
    // the residual turn is the phase moving between the two halves.
    auto untwist = [&](int from) {
      std::complex<double> early = 0, late = 0, at = std::polar(1.0, -turn * from);
      const std::complex<double> step = std::polar(1.0, -turn);
      const int middle = (from + n) / 2;
      for (int k = from; k < n; ++k) {
        turned_[k] = line_[k] * at;
        at *= step;
        (k < middle ? early : late) += turned_[k];
      }
      return middle > from ? std::arg(late * std::conj(early)) / (middle - from) : 0.0;
    };
    // Steadiness: the power of pieces shorter than a pixel (so that few straddle two of a keyed
    // tone's) against the line's own, over the newest seconds and over the whole span.
    auto cut = [&](int fromPiece) {
      for (int j = fromPiece; j < pieces; ++j) {
        pieces_[j] = 0;
        for (int k = n - (pieces - j) * kPieceSums; k < n - (pieces - j - 1) * kPieceSums; ++k)
          pieces_[j] += turned_[k];
      }
    };
    auto steady = [&](int from, std::complex<double>& mean) {
      double each = 0;
      mean = 0;
      for (int j = from; j < pieces; ++j) {
        each += std::norm(pieces_[j]);
        mean += pieces_[j];
      }
      each /= pieces - from;
      mean /= double(pieces - from);
      const double line = std::norm(mean);
      return line >= kWorthIt * pieceNoise && each - pieceNoise <= kSteady * line;
    };
    std::complex<double> recent, whole;
    // Most lines are keyed tones: the newest seconds alone turn them down.
    lineUp();
    untwist(shortFrom);
    cut(pieces - kShortPieces);
    if (!steady(pieces - kShortPieces, recent)) continue;
    turn += untwist(0);
    untwist(0);
    cut(0);
    if (!steady(pieces - kShortPieces, recent)) continue;
    if (!steady(0, whole)) {
      // Steady only lately: a carrier that came on in the span (a keyed tone switches on and off
      // all the time). Its turn and level are taken again from all the time it has been steady
      // (the newest seconds, doubled while it holds): from two seconds alone one a few dB up was
      // off by 0.015 Hz, and until the next search it came back 15 dB down instead of gone.
      if (Switches(recent, pieces) > kMostSwitches) continue;
      int since = pieces - kShortPieces;
      std::complex<double> longer;
      while (2 * since - pieces >= 0 && steady(2 * since - pieces, longer))
        since = 2 * since - pieces;
      const int from = n - (pieces - since) * kPieceSums;
      turn += untwist(from);
      untwist(from);
      recent = 0;
      for (int k = from; k < n; ++k) recent += turned_[k];
      recent *= double(kPieceSums) / (n - from);  // per piece
    }
    recent /= double(kPieceSums);  // per sum, as it is now
    const double offsetHz = turn / (2.0 * std::numbers::pi) * kRate / kHalf;
    std::complex<double> gain = 0;
    for (int j = 0; j < kHalf; ++j) gain += std::conj(Phasor(offsetHz, j));
    if (std::abs(gain) < 0.2 * kHalf) continue;
    Carrier carrier;
    carrier.hz = s.centreHz + offsetHz;
    // Two bins of one line's skirt are one carrier.
    if (std::any_of(found.begin(), found.end(),
                    [&](const Carrier& c) { return std::abs(c.hz - carrier.hz) < kSameHz; }))
      continue;
    // recent = (A / 2) gain e^(i turn (first + k)) with k counted from the span's start.
    carrier.amplitude = 2.0 * recent * Phasor(offsetHz, double(first) * kHalf) / gain;
    found.push_back(carrier);
  }
}

}  // namespace deep
