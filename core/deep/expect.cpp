// SPDX-License-Identifier: GPL-3.0-or-later
// Front end: each tone band mixed to 250 Hz complex baseband, a 128-point transform of every
// pixel-long window a quarter pixel apart gives each tone hypothesis's energy; the template sums
// (mark - space) energies weighted by (pixel - what any Hell text has in its row), so steady
// carriers and other texts cancel on average.
#include "core/deep/expect.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

#include "core/deep/constants.h"
#include "core/deep/reader.h"
#include "core/deep/slot_mixer.h"
#include "core/deep/soft.h"
#include "core/encoder.h"

namespace deep {
namespace {

constexpr double kClip = 12;  // energies over noise are clipped here: a click weighs no more than
                              // a few strong pixels
constexpr double kPowerFollow = 1.0 / 256;  // per 32-sample block: about a second
constexpr double kPartSilentNats = 9;       // a stretch at an end likelier silent than sent
constexpr int kNoiseHops = 64;              // hops of band medians averaged for the noise (4 s)
constexpr double kNoiseFloor = 1e-20;       // digital silence
// Measured on noise (bench/expect_sweep calibrate, 24 h): the run statistic's tail is heavier
// than the model's, which an 8 % wider model covers from 5 deviations up (the effective number of
// hypotheses then stays at 137-148 from the median to the 90 % point of the windows' maxima,
// where with 4 % it grows from 309 to 363); and the 63 tone, 4 sub and 3 clock hypotheses of each
// hop, correlated with their neighbours, count as this many independent ones.
constexpr double kTailWidening = 1.08;
constexpr double kEffectivePerHop = 150;
constexpr double kHopsPerDay = 86400.0 * kRate / ExpectSearch::kHopSamples;
constexpr int kPixelsPerWindow = kPixelSamples / ExpectSearch::kDecimation;  // 64

double LogNormalTail(double w) {
  // ln of the upper tail of the standard normal, stable far out.
  if (w < 5) return std::log(0.5 * std::erfc(w / std::numbers::sqrt2));
  const double r = 1 / w - 1 / (w * w * w) + 3 / std::pow(w, 5);
  return -0.5 * w * w - 0.5 * std::log(2 * std::numbers::pi) + std::log(r);
}

// ln P(e | a tone at `level` (Es/N0), steady or Rayleigh-faded with that mean, half and half) /
// P(e | noise alone), e a pixel's energy over noise: in a fade a strong signal's noise no longer
// reads as sure pixels.
double ToneEvidence(double e, double level) {
  auto logAdd = [](double x, double y) {
    return std::max(x, y) + std::log1p(std::exp(-std::abs(x - y)));
  };
  const double g = level / (1 + level), faded = -std::log1p(level);
  e = std::max(e, 0.0);
  return logAdd(LogI0(2 * std::sqrt(level * e)) - level, faded + g * e) - std::numbers::ln2;
}

// A run's mark minus space energy over the noise, its pixels' amplitudes added: each clipped as
// its pixels would be, so a click weighs no more in a run.
float RunDifference(std::complex<float> mark, std::complex<float> space, int length) {
  const float l = static_cast<float>(length);
  return std::min(std::norm(mark) / l, float(kClip) * l) -
         std::min(std::norm(space) / l, float(kClip) * l);
}

double Tail(const std::vector<float>& weight, double z) {
  // T = sum a_j (X_j - Y_j), X, Y unit exponentials (clipping only thins the tail), a_j the
  // weights. Lugannani-Rice with the cumulant function K(s) = -sum ln(1 - a_j^2 s^2).
  if (weight.empty()) return 1;
  double sum2 = 0, top2 = 0;
  for (float a : weight) sum2 += double(a) * a, top2 = std::max(top2, double(a) * a);
  if (sum2 <= 0) return 1;
  const double x = z * std::sqrt(2 * sum2);
  if (z <= 0.5) return 0.5 * std::erfc(z / std::numbers::sqrt2);
  auto k1 = [&](double s) {
    double v = 0;
    for (float a : weight) v += 2 * double(a) * a * s / (1 - double(a) * a * s * s);
    return v;
  };
  const double top = 1 / std::sqrt(top2);
  double lo = 0, hi = top * (1 - 1e-12);
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (k1(mid) < x ? lo : hi) = mid;
  }
  const double s = 0.5 * (lo + hi);
  double k = 0, k2 = 0;
  for (float a : weight) {
    const double a2 = double(a) * a, d = 1 - a2 * s * s;
    k -= std::log1p(-a2 * s * s);
    k2 += 2 * a2 * (1 + a2 * s * s) / (d * d);
  }
  const double w = std::sqrt(std::max(2 * (s * x - k), 1e-300));
  const double u = s * std::sqrt(k2);
  // P = Q(w) + phi(w) (1/u - 1/w), in logs as phi(w) [Q(w)/phi(w) + 1/u - 1/w].
  const double logPhi = -0.5 * w * w - 0.5 * std::log(2 * std::numbers::pi);
  const double mills = std::exp(LogNormalTail(w) - logPhi);
  const double bracket = mills + 1 / u - 1 / w;
  if (bracket <= 0) return std::exp(LogNormalTail(w));
  return std::exp(logPhi + std::log(bracket));
}

}  // namespace

ExpectTemplate MakeExpectTemplate(const std::string& text) {
  ExpectTemplate t;
  for (char raw : text) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    uint8_t px[kMaxCharacterPixels];
    const uint32_t n = HellCharacterPixels(static_cast<uint8_t>(c), px);
    if (n == 0) continue;
    t.text += c;
    t.charStart.push_back(static_cast<int>(t.pixels.size()));
    t.charPixels.push_back(static_cast<int>(n));
    t.pixels.insert(t.pixels.end(), px, px + n);
  }
  // The edges' spaces carry no message of their own: a sked's text is what lies between.
  while (!t.text.empty() && t.text.back() == ' ') {
    t.pixels.resize(t.charStart.back());
    t.text.pop_back();
    t.charStart.pop_back();
    t.charPixels.pop_back();
  }
  while (!t.text.empty() && t.text.front() == ' ') {
    const int n = t.charPixels.front();
    t.pixels.erase(t.pixels.begin(), t.pixels.begin() + n);
    t.text.erase(t.text.begin());
    t.charStart.erase(t.charStart.begin());
    t.charPixels.erase(t.charPixels.begin());
    for (int& s : t.charStart) s -= n;
  }
  // What a Hell text puts in each row: the font's columns of letters, digits and the space
  // alike; the spacer row is always white.
  double rows[kPixelsPerColumn] = {};
  int columns = 0;
  for (const GlyphTemplate& g : Glyphs()) {
    if (!((g.c >= 'A' && g.c <= 'Z') || (g.c >= '0' && g.c <= '9') || g.c == ' ')) continue;
    for (int k = 0; k < g.columns; ++k, ++columns) {
      for (int r = 0; r < kRows; ++r) rows[r + 1] += (g.bitmap[k] >> r) & 1;
    }
  }
  double mean = 0;
  for (size_t i = 0; i < t.pixels.size(); ++i) {
    mean += t.pixels[i] - rows[i % kPixelsPerColumn] / std::max(columns, 1);
  }
  mean /= std::max<size_t>(t.pixels.size(), 1);
  for (int r = 0; r < kPixelsPerColumn; ++r) {
    t.rowWeight.push_back(static_cast<float>(rows[r] / std::max(columns, 1) + mean));
  }
  for (size_t i = 0; i < t.pixels.size(); ++i) {
    t.weight.push_back(static_cast<float>(t.pixels[i] - t.rowWeight[i % kPixelsPerColumn]));
  }
  // Runs of one tone, none across the middle; a run of L pixels adds L times a pixel's energy,
  // and a carrier's energy over it is L times a pixel's too: weights L (p - mu) cancel carriers.
  const int n = static_cast<int>(t.pixels.size()), half = n / 2;
  double l2 = 0, l2p = 0;
  for (int i = 0; i < n;) {
    int k = i + 1;
    while (k < n && k - i < kRunPixels && t.pixels[k] == t.pixels[i] && k != half) ++k;
    t.runs.push_back({i, k - i, 0});
    l2 += double(k - i) * (k - i);
    l2p += double(k - i) * (k - i) * t.pixels[i];
    i = k;
  }
  const double mu = l2 > 0 ? l2p / l2 : 0;
  for (ExpectTemplate::Run& r : t.runs) {
    r.weight = static_cast<float>(r.length * (t.pixels[r.first] - mu));
    t.runWeight.push_back(r.weight);
  }
  return t;
}

double NoiseHitTail(const ExpectTemplate& t, double z) {
  return Tail(t.runWeight, z / kTailWidening);
}

double NoiseTail(const ExpectTemplate& t, double z) {
  return Tail(t.weight, z);
}

ExpectSearch::ExpectSearch(const std::vector<std::string>& texts, const ExpectConfig& config)
    : config_(config), fft_(kFft), work_(kFft) {
  config_.searchHz = std::clamp(config_.searchHz, 10.0, 60.0);
  halfBins_ = static_cast<int>(std::ceil(config_.searchHz / kBinHz));
  bins_ = 2 * halfBins_ + 1;
  for (int b = 0; b < bins_; ++b) {
    const double f = (b - halfBins_) * kBinHz;
    const double x = std::numbers::pi * f * kDecimation / kRate;
    const double y = std::numbers::pi * f / kRate;
    const double g = std::abs(y) < 1e-12 ? 1.0 : std::sin(x) / (kDecimation * std::sin(y));
    droop_.push_back(g * g);
  }
  for (int n = 0; n < 16; ++n) {
    const std::complex<double> m = Phasor(kMarkHz, n), sp = Phasor(kSpaceHz, n);
    markRe_[n] = static_cast<float>(m.real());
    markIm_[n] = static_cast<float>(m.imag());
    spaceRe_[n] = static_cast<float>(sp.real());
    spaceIm_[n] = static_cast<float>(sp.imag());
  }
  int longest = 0;
  for (const std::string& s : texts) {
    ExpectTemplate t = MakeExpectTemplate(s);
    if (t.pixels.empty()) continue;
    Text x;
    x.t = t;
    const int j = static_cast<int>(t.pixels.size());
    x.half = j / 2;
    int marks = 0;
    for (int i = 0; i < j; ++i) marks += t.pixels[i];
    x.markShare = double(marks) / j;
    for (const ExpectTemplate::Run& r : t.runs) x.runsA += r.first < x.half;
    double sum2 = 0;
    for (float a : t.runWeight) sum2 += double(a) * a;
    x.norm = std::sqrt(2 * sum2);
    templates_.push_back(t);
    texts_.push_back(std::move(x));
    longest = std::max(longest, j);
  }
  for (Text& x : texts_) {
    double lo = 0, hi = 60;
    for (int i = 0; i < 60; ++i) {
      const double mid = 0.5 * (lo + hi);
      (NoiseHitTail(x.t, mid) * kEffectivePerHop * kHopsPerDay > config_.reportPerDay ? lo : hi) =
          mid;
    }
    x.zReport = hi;
  }
  // The template's span, half of it again for the hit to be decided, and the clock's reach.
  ringHops_ = kHopsPerPixel * longest * 3 / 2 + kHopsPerPixel * longest + 4 * kClockHops + 16;
  const size_t cells = static_cast<size_t>(ringHops_) * bins_;
  em_.assign(cells, 0);
  es_.assign(cells, 0);
  cm_.assign(static_cast<size_t>(kAmplitudeHops) * bins_, 0);
  cs_.assign(cm_.size(), 0);
  // The runs are needed back to a candidate's start until it is decided, half its span later.
  runRingHops_ = kHopsPerPixel * longest * 3 / 2 + kHopsPerPixel * kRunPixels + 4 * kClockHops + 16;
  runD_.assign(static_cast<size_t>(runRingHops_) * bins_ * kRunPixels * kSubs, 0);
  // A tone at bin b plus a fraction e of a bin turns by pi (b + e) from one pixel to the next
  // (a bin is half a cycle per pixel).
  for (int q = 0; q < kSubs; ++q) {
    const double e = (q - 0.5 * (kSubs - 1)) / kSubs;
    for (int b = 0; b < bins_; ++b) {
      turn_.push_back(
          std::polar(1.0f, static_cast<float>(-std::numbers::pi * (b - halfBins_ + e))));
    }
  }
  scratch_.resize(bins_);
  sumA_.resize(static_cast<size_t>(kSubs) * bins_);
  baseMark_.assign(kPixelsPerWindow, 0);
  baseSpace_.assign(kPixelsPerWindow, 0);
}

void ExpectSearch::Push(const float* x, size_t n) {
  auto baseband = [&] {
    baseMark_[baseCount_ % kPixelsPerWindow] = accMark_;
    baseSpace_[baseCount_ % kPixelsPerWindow] = accSpace_;
    accMark_ = accSpace_ = 0;
    accCount_ = 0;
    ++baseCount_;
    if (baseCount_ >= kPixelsPerWindow &&
        (baseCount_ - kPixelsPerWindow) % (kHopSamples / kDecimation) == 0) {
      Hop();
    }
  };
  size_t i = 0;
  while (i < n) {
    if (accCount_ == 0 && n - i >= kDecimation) {
      // A whole decimation block from phase zero: plain sums the compiler vectorises. Samples
      // beyond 4 deviations of the noise are clicks (the signal is far below the noise), blanked.
      float block[kDecimation];
      double sumSquares = 0;
      for (int k = 0; k < kDecimation; ++k) sumSquares += double(x[i + k]) * x[i + k];
      const double meanSquare = sumSquares / kDecimation;
      if (power_ <= 0) power_ = meanSquare;
      const float limit = static_cast<float>(16 * power_);
      for (int k = 0; k < kDecimation; ++k) {
        block[k] = x[i + k] * x[i + k] > limit ? 0.0f : x[i + k];
      }
      // The noise power followed over about a second, a click counting as at most four times it.
      power_ += kPowerFollow * (std::min(meanSquare, 4 * power_) - power_);
      float mr = 0, mi = 0, sr = 0, si = 0;
      for (int k = 0; k < kDecimation; ++k) {
        mr += block[k] * markRe_[k & 15];
        mi += block[k] * markIm_[k & 15];
        sr += block[k] * spaceRe_[k & 15];
        si += block[k] * spaceIm_[k & 15];
      }
      accMark_ = {mr, mi};
      accSpace_ = {sr, si};
      i += kDecimation;
      sampleCount_ += kDecimation;
      baseband();
      continue;
    }
    const int phase = static_cast<int>(sampleCount_ & 15);
    const float v = power_ > 0 && x[i] * x[i] > 16 * power_ ? 0.0f : x[i];
    accMark_ += v * std::complex<float>(markRe_[phase], markIm_[phase]);
    accSpace_ += v * std::complex<float>(spaceRe_[phase], spaceIm_[phase]);
    ++sampleCount_;
    ++i;
    if (++accCount_ == kDecimation) baseband();
  }
}

void ExpectSearch::Hop() {
  const int64_t h = hops_++;
  auto band = [&](const std::vector<std::complex<float>>& base, std::deque<double>& medians,
                  float* out, std::complex<float>* amplitude) {
    const int64_t first = baseCount_ - kPixelsPerWindow;
    for (int k = 0; k < kPixelsPerWindow; ++k) work_[k] = base[(first + k) % kPixelsPerWindow];
    std::fill(work_.begin() + kPixelsPerWindow, work_.end(), 0.0f);
    fft_.Forward(work_.data());
    for (int b = 0; b < bins_; ++b) {
      const int m = (b - halfBins_ + kFft) % kFft;
      out[b] = std::norm(work_[m]);
      scratch_[b] = static_cast<float>(out[b] / droop_[b]);
    }
    std::nth_element(scratch_.begin(), scratch_.begin() + bins_ / 2, scratch_.end());
    medians.push_back(scratch_[bins_ / 2] / std::numbers::ln2);
    if (medians.size() > kNoiseHops) medians.pop_front();
    double noise = 0;
    for (double v : medians) noise += v;
    noise = std::max(noise / medians.size(), kNoiseFloor);
    for (int b = 0; b < bins_; ++b) {
      const int m = (b - halfBins_ + kFft) % kFft;
      const double scale = noise * droop_[b];
      out[b] = static_cast<float>(out[b] / scale);
      amplitude[b] = work_[m] / static_cast<float>(std::sqrt(scale));
    }
  };
  float* em = Row(em_, h);
  float* es = Row(es_, h);
  band(baseMark_, markMedians_, em, &cm_[static_cast<size_t>(h % kAmplitudeHops) * bins_]);
  band(baseSpace_, spaceMedians_, es, &cs_[static_cast<size_t>(h % kAmplitudeHops) * bins_]);
  // The runs that start kRunPixels - 1 pixels back have all their pixels now.
  const int64_t g = h - int64_t{kHopsPerPixel} * (kRunPixels - 1);
  if (g >= 0) {
    for (int q = 0; q < kSubs; ++q) {
      const std::complex<float>* turn = &turn_[static_cast<size_t>(q) * bins_];
      for (int b = 0; b < bins_; ++b) {
        std::complex<float> m = 0, sp = 0, by = 1;
        for (int k = 0; k < kRunPixels; ++k) {
          const size_t at =
              static_cast<size_t>((g + int64_t{kHopsPerPixel} * k) % kAmplitudeHops) * bins_ + b;
          m += cm_[at] * by;
          sp += cs_[at] * by;
          by *= turn[b];
          RunRow(g, k + 1, q)[b] = RunDifference(m, sp, k + 1);
        }
      }
    }
  }
  if (config_.copies >= 2 && h < kStackHops) {
    const size_t at = static_cast<size_t>(h % kAmplitudeHops) * bins_;
    cmStore_.insert(cmStore_.end(), cm_.begin() + at, cm_.begin() + at + bins_);
    csStore_.insert(csStore_.end(), cs_.begin() + at, cs_.begin() + at + bins_);
  }
  if (g >= 0) {
    for (Text& x : texts_) Evaluate(x, g);
  }
}

void ExpectSearch::Evaluate(Text& x, int64_t newest) {
  // newest: the latest hop whose runs are all known.
  const int j = static_cast<int>(x.t.pixels.size());
  const int64_t hb = newest - int64_t{kHopsPerPixel} * (j - 1);
  if (hb < 0) return;
  const std::vector<ExpectTemplate::Run>& runs = x.t.runs;
  auto weighted = [&](int64_t h, size_t from, size_t to, float* out) {
    std::fill(out, out + static_cast<size_t>(kSubs) * bins_, 0.0f);
    for (size_t k = from; k < to; ++k) {
      const ExpectTemplate::Run& r = runs[k];
      const int64_t at = h + int64_t{kHopsPerPixel} * r.first;
      for (int q = 0; q < kSubs; ++q) {
        const float* row = RunRow(at, r.length, q);
        float* o = out + static_cast<size_t>(q) * bins_;
        for (int b = 0; b < bins_; ++b) o[b] += r.weight * row[b];
      }
    }
  };
  std::vector<float> cb(static_cast<size_t>(kSubs) * bins_);
  weighted(hb, x.runsA, runs.size(), cb.data());
  x.cb.push_back(std::move(cb));
  if (x.cb.size() > 2 * kClockHops + 1) x.cb.pop_front();
  const int64_t h = hb - kClockHops;
  if (h < 0 || x.cb.size() < 2 * kClockHops + 1) return;
  weighted(h, 0, x.runsA, sumA_.data());

  // The best hypothesis, and for stacking the best clock and sub of each tone hypothesis, to add
  // copies up at the end.
  Candidate best;
  const float inverse = static_cast<float>(1 / x.norm);
  const bool store = config_.copies >= 2 && newest < kStackHops;
  for (int b = 0; b < bins_; ++b) {
    float binBest = -1e30f;
    for (int c = -kClockHops; c <= kClockHops; ++c) {
      const std::vector<float>& b2 = x.cb[c + kClockHops];
      for (int q = 0; q < kSubs; ++q) {
        const size_t at = static_cast<size_t>(q) * bins_ + b;
        const float z = (sumA_[at] + b2[at]) * inverse;
        binBest = std::max(binBest, z);
        if (z > best.z) best = {true, h, b, c, q, z};
      }
    }
    if (store) x.zStore.push_back(binBest);
  }
  x.maxZ = std::max(x.maxZ, best.z);
  const int64_t exclusion = int64_t{kHopsPerPixel} * j / 2;
  if (x.pending.valid && h - x.pending.hop >= exclusion) {
    Decide(x, x.pending, {x.pending.hop}, FalsePerDayOf(x, x.pending.z), false);
    x.pending.valid = false;
  }
  if (best.z >= x.zReport && (!x.pending.valid || best.z > x.pending.z)) x.pending = best;
}

void ExpectSearch::Finish() {
  for (Text& x : texts_) {
    if (x.pending.valid)
      Decide(x, x.pending, {x.pending.hop}, FalsePerDayOf(x, x.pending.z), false);
    x.pending.valid = false;
    if (config_.copies >= 2) Stack(x);
  }
}

float ExpectSearch::StoredRun(int64_t start, const ExpectTemplate::Run& r, int half, int bin,
                              int clock, std::complex<float> turn) const {
  const int64_t at = start + int64_t{kHopsPerPixel} * r.first + (r.first >= half ? clock : 0);
  std::complex<float> m = 0, sp = 0, by = 1;
  for (int i = 0; i < r.length; ++i) {
    const size_t cell = static_cast<size_t>(at + int64_t{kHopsPerPixel} * i) * bins_ + bin;
    m += cmStore_[cell] * by;
    sp += csStore_[cell] * by;
    by *= turn;
  }
  return RunDifference(m, sp, r.length);
}

void ExpectSearch::Stack(Text& x) {
  // Copies a period apart add their statistics: the period is searched hop by hop from the
  // template's length up to what the input holds, which also takes up a steady clock error.
  // Each copy's stored z is its best clock and sub, so their sum runs high on noise (about two
  // deviations with four copies); it only picks the places where the copies, under one clock
  // and sub as one transmitter sends them, are added again from the stored amplitudes.
  const int k = config_.copies;
  const int64_t stored = static_cast<int64_t>(x.zStore.size()) / bins_;
  const int64_t length = int64_t{kHopsPerPixel} * static_cast<int64_t>(x.t.pixels.size());
  const int64_t maxPeriod = (stored - 1) / (k - 1);
  if (maxPeriod < length) return;
  const float scale = 1.0f / std::sqrt(static_cast<float>(k));
  struct Place {
    float z;
    int64_t row, period;
    int bin;
    bool operator>(const Place& o) const { return z > o.z; }
  };
  constexpr size_t kPlaces = 512;
  std::vector<Place> places;  // the best, a heap with the least on top
  places.reserve(kPlaces);
  std::vector<float> sum(bins_);
  for (int64_t period = length; period <= maxPeriod; ++period) {
    for (int64_t h = 0; h + (k - 1) * period < stored; ++h) {
      std::fill(sum.begin(), sum.end(), 0.0f);
      for (int c = 0; c < k; ++c) {
        const float* row = &x.zStore[static_cast<size_t>(h + c * period) * bins_];
        for (int b = 0; b < bins_; ++b) sum[b] += row[b];
      }
      for (int b = 0; b < bins_; ++b) {
        const float z = sum[b] * scale;
        if (places.size() == kPlaces) {
          if (z <= places.front().z) continue;
          std::pop_heap(places.begin(), places.end(), std::greater<>());
          places.pop_back();
        }
        places.push_back({z, h, period, b});
        std::push_heap(places.begin(), places.end(), std::greater<>());
      }
    }
  }
  // The stored rows begin at hop kClockHops.
  Candidate best;
  int64_t bestPeriod = 0;
  const double inverse = 1 / (x.norm * std::sqrt(static_cast<double>(k)));
  std::sort_heap(places.begin(), places.end(), std::greater<>());  // the best first
  for (const Place& p : places) {
    if (p.z <= best.z) break;  // under one clock and sub the copies never add up to more
    for (int clock = -kClockHops; clock <= kClockHops; ++clock) {
      for (int q = 0; q < kSubs; ++q) {
        const std::complex<float> turn = turn_[static_cast<size_t>(q) * bins_ + p.bin];
        double z = 0;
        for (int c = 0; c < k; ++c) {
          const int64_t start = p.row + kClockHops + c * p.period;
          for (const ExpectTemplate::Run& r : x.t.runs)
            z += r.weight * StoredRun(start, r, x.half, p.bin, clock, turn);
        }
        z *= inverse;
        if (z > best.z)
          best = {true, p.row + kClockHops, p.bin, clock, q, z}, bestPeriod = p.period;
      }
    }
  }
  if (!best.valid) return;
  const double periods = static_cast<double>(maxPeriod - length + 1);
  const double falsePerDay = StackTail(x, best.z) * kEffectivePerHop * kHopsPerDay * periods;
  if (falsePerDay > config_.reportPerDay) return;
  std::vector<int64_t> starts;
  for (int c = 0; c < k; ++c) starts.push_back(best.hop + c * bestPeriod);
  Decide(x, best, starts, falsePerDay, true);
  hits_.back().periodSeconds = static_cast<double>(bestPeriod) * kHopSamples / kRate;
}

double ExpectSearch::FalsePerDayOf(const Text& x, double z) const {
  return NoiseHitTail(x.t, z) * kEffectivePerHop * kHopsPerDay;
}

double ExpectSearch::StackTail(const Text& x, double z) const {
  ExpectTemplate t;
  for (int c = 0; c < config_.copies; ++c)
    t.runWeight.insert(t.runWeight.end(), x.t.runWeight.begin(), x.t.runWeight.end());
  return NoiseHitTail(t, z);
}

double ExpectSearch::FalsePerDay(size_t text, double z) const {
  return NoiseHitTail(texts_[text].t, z) * kEffectivePerHop * kHopsPerDay;
}

void ExpectSearch::Decide(Text& x, const Candidate& c, const std::vector<int64_t>& starts,
                          double falsePerDay, bool fromStore) {
  const ExpectTemplate& t = x.t;
  const int j = static_cast<int>(t.pixels.size());
  const int copies = static_cast<int>(starts.size());
  // Each copy's energies at every pixel of the template (k * j values), in the given bin.
  auto energies = [&](int bin, std::vector<float>& em, std::vector<float>& es) {
    em.assign(static_cast<size_t>(copies) * j, 0);
    es.assign(em.size(), 0);
    for (int k = 0; k < copies; ++k) {
      for (int i = 0; i < j; ++i) {
        const int64_t hop = starts[k] + int64_t{kHopsPerPixel} * i + (i >= x.half ? c.clock : 0);
        const size_t at = static_cast<size_t>(k) * j + i;
        if (fromStore) {
          em[at] = std::norm(cmStore_[static_cast<size_t>(hop) * bins_ + bin]);
          es[at] = std::norm(csStore_[static_cast<size_t>(hop) * bins_ + bin]);
        } else {
          em[at] = Row(em_, hop)[bin];
          es[at] = Row(es_, hop)[bin];
        }
      }
    }
  };
  std::vector<float> emAll, esAll;
  energies(c.bin, emAll, esAll);
  // Per pixel of the template: energies summed over the copies (the level's estimate) and the
  // clipped differences summed (the statistic's).
  std::vector<float> em(j, 0), es(j, 0), diff(j, 0);
  for (int k = 0; k < copies; ++k) {
    for (int i = 0; i < j; ++i) {
      const size_t at = static_cast<size_t>(k) * j + i;
      em[i] += emAll[at] / copies;
      es[i] += esAll[at] / copies;
      diff[i] += std::min(emAll[at], float(kClip)) - std::min(esAll[at], float(kClip));
    }
  }
  ExpectHit hit;
  hit.text = t.text;
  hit.z = c.z;
  hit.copies = copies;
  hit.start = static_cast<double>(starts[0]) * kHopSamples / kRate;
  hit.clockPpm = -c.clock * 5e5 / j * 2048.0 / kPixelSamples;
  hit.falsePerDay = falsePerDay;
  // The offset between hypotheses from the neighbours' statistics (a parabola through three).
  auto zAt = [&](int bin) {
    std::vector<float> m, s;
    energies(bin, m, s);
    double sum = 0;
    const double p = x.markShare;
    for (size_t at = 0; at < m.size(); ++at) {
      sum +=
          (t.pixels[at % j] - p) * (std::min(m[at], float(kClip)) - std::min(s[at], float(kClip)));
    }
    return sum / (x.norm * std::sqrt(copies));
  };
  double offsetBins = c.bin - halfBins_;
  if (c.bin > 0 && c.bin + 1 < bins_) {
    const double l = zAt(c.bin - 1), m = zAt(c.bin), r = zAt(c.bin + 1);
    const double den = l - 2 * m + r;
    if (den < 0) offsetBins += std::clamp(0.5 * (l - r) / den, -0.5, 0.5);
  }
  hit.offsetHz = offsetBins * kBinHz;
  // The level from the unclipped energies: mark minus space on both tones, so a carrier cancels.
  double mm = 0, ms = 0, sm = 0, ss = 0;
  int marks = 0;
  for (int i = 0; i < j; ++i) {
    if (t.pixels[i]) {
      mm += em[i];
      sm += es[i];
      ++marks;
    } else {
      ms += em[i];
      ss += es[i];
    }
  }
  const int spaces = j - marks;
  const double level = 0.5 * (mm / std::max(marks, 1) - ms / std::max(spaces, 1) +
                              ss / std::max(spaces, 1) - sm / std::max(marks, 1));
  hit.snrDb = level > 0 ? 10 * std::log10(level / kPixelEnergyPerSnr) : -99;
  hit.standsOut = hit.falsePerDay <= config_.presentPerDay;

  // Every quarter must carry evidence: a text sharing only part of the expected one (the other
  // station's call in someone else's message, one that ends part way) stands out in some quarters
  // only. Measured with the runs as the whole was found, where they are still held or (stacked)
  // from each copy's stored amplitudes, else with the pixels' energies.
  const int64_t newestRuns = hops_ - 1 - int64_t{kHopsPerPixel} * (kRunPixels - 1);
  const bool runsHeld = !fromStore && c.hop - kClockHops > newestRuns - runRingHops_;
  struct Evidence {
    int first;      // pixel
    double signal;  // what a steady signal of unit level gives: + or - the run's length
    double weight, value;
  };
  std::vector<Evidence> evidence;
  double variance = 2;  // of a value under noise
  auto sign = [&](int i) { return t.pixels[i] ? 1.0 : -1.0; };
  if (runsHeld) {
    for (const ExpectTemplate::Run& r : t.runs) {
      const int64_t at =
          c.hop + int64_t{kHopsPerPixel} * r.first + (r.first >= x.half ? c.clock : 0);
      evidence.push_back(
          {r.first, sign(r.first) * r.length, r.weight, RunRow(at, r.length, c.sub)[c.bin]});
    }
  } else if (fromStore) {
    // Each copy's runs, added in amplitude from the stored hops as the search added them.
    for (int k = 0; k < copies; ++k) {
      for (const ExpectTemplate::Run& r : t.runs) {
        evidence.push_back({r.first, sign(r.first) * r.length, r.weight,
                            StoredRun(starts[k], r, x.half, c.bin, c.clock,
                                      turn_[static_cast<size_t>(c.sub) * bins_ + c.bin])});
      }
    }
  } else {
    for (int i = 0; i < j; ++i) evidence.push_back({i, sign(i), t.weight[i], diff[i]});
    variance = 2.0 * copies;
  }
  double wholeSum = 0, whole2 = 0;
  for (const Evidence& e : evidence) {
    wholeSum += e.weight * e.value;
    whole2 += variance * e.weight * e.weight;
  }
  const double zWhole = whole2 > 0 ? wholeSum / std::sqrt(whole2) : 0;
  // A stretch's evidence, its weights centred there so that a carrier adds nothing in it either:
  // its z, and the z that a signal at the whole's level would give it.
  double shape = 0;
  for (const Evidence& e : evidence) shape += e.weight * e.signal;
  const double strength = shape > 0 ? wholeSum / shape : 0;
  auto stretch = [&](int from, int to) {
    double mean = 0;
    int n = 0;
    for (const Evidence& e : evidence) {
      if (e.first >= from && e.first < to) mean += e.weight, ++n;
    }
    mean /= std::max(n, 1);
    double sum = 0, part = 0, sum2 = 0;
    for (const Evidence& e : evidence) {
      if (e.first < from || e.first >= to) continue;
      sum += (e.weight - mean) * e.value;
      part += (e.weight - mean) * e.signal;
      sum2 += variance * (e.weight - mean) * (e.weight - mean);
    }
    if (sum2 <= 0) return std::pair<double, double>(0, 0);
    return std::pair<double, double>(sum / std::sqrt(sum2), strength * part / std::sqrt(sum2));
  };
  // Each quarter holds about z / 2. Under 1 / 5 of z it is not there; stacked, under 2 / 7 (a
  // text sharing the first 15 characters, four copies at -33 to -35 dB, passed 1 try in 6 with
  // 1 / 5). One copy keeps 1 / 5: in 0.3 Hz fading a quarter of it may lie in one fade, and 2 / 7
  // refused 1 true message in 20 even at -27 dB.
  const double share = fromStore ? 3.5 : 5;
  for (int q = 0; q < 4; ++q) {
    if (share * stretch(j * q / 4, j * (q + 1) / 4).first < zWhole) hit.whole = false;
  }
  // Stacked: no stretch of whole characters at either end may be likelier silent than sent at
  // the whole's level (the pixels' tone evidence, in the check below, is too weak for that in
  // many copies far under the reading limit: it refused most true hits at -35 dB).
  if (fromStore) {
    auto silent = [&](int from, int to) {
      const auto [zk, ek] = stretch(from, to);
      return ek > 0 && zk * ek - ek * ek / 2 < -kPartSilentNats;
    };
    for (size_t k = 1; k < t.text.size(); ++k) {
      if (silent(0, t.charStart[k]) || silent(t.charStart[k], j)) hit.whole = false;
    }
  }

  // Contradiction: the stretch read freely with the reader's glyphs, a few columns either side so
  // a character of another width shows as itself; a reading sure of another character where the
  // expected one lies contradicts it.
  constexpr int kPad = 6 * kPixelsPerColumn;
  const double pixelLevel = std::max(level, 0.05);
  const int span = j + 2 * kPad;
  std::vector<float> llr(span, 0), presence(span, 0);
  for (int k = 0; k < copies; ++k) {
    for (int i = -kPad; i < j + kPad; ++i) {
      const int64_t hop = starts[k] + int64_t{kHopsPerPixel} * i + (i >= x.half ? c.clock : 0);
      float m = 0, sp = 0;
      if (fromStore) {
        if (hop < 0 || static_cast<size_t>(hop + 1) * bins_ > cmStore_.size()) continue;
        m = std::norm(cmStore_[static_cast<size_t>(hop) * bins_ + c.bin]);
        sp = std::norm(csStore_[static_cast<size_t>(hop) * bins_ + c.bin]);
      } else {
        if (hop < 0 || hop >= hops_ || hop <= hops_ - ringHops_) continue;
        m = Row(em_, hop)[c.bin];
        sp = Row(es_, hop)[c.bin];
      }
      const double markTone = ToneEvidence(m, pixelLevel), spaceTone = ToneEvidence(sp, pixelLevel);
      llr[i + kPad] += static_cast<float>(markTone - spaceTone);
      presence[i + kPad] += static_cast<float>(0.5 * (markTone + spaceTone));
    }
  }
  // Each character's glyph against every other that fits in its columns, on the pixels in place:
  // a changed character of the same width shows here even where the free reading hesitates.
  auto columnScore = [&](int first, uint8_t bitmap) {
    double s = -0.5 * llr[kPad + first];
    for (int r = 0; r < kRows; ++r) {
      s += ((bitmap >> r) & 1 ? 0.5 : -0.5) * llr[kPad + first + 1 + r];
    }
    return s;
  };
  const std::vector<GlyphTemplate>& glyphs = Glyphs();
  std::vector<char> against(t.text.size(), 0);
  // Per character, ln of how much better the expected glyph explains its pixels than a glyph of
  // the font drawn at random (`fits`), and than no signal at all (`sent`).
  std::vector<double> fits(t.text.size(), 0), sent(t.text.size(), 0);
  for (size_t k = 0; k < t.text.size(); ++k) {
    const int first = t.charStart[k];
    const int width = t.charPixels[k] / kPixelsPerColumn;
    auto score = [&](const GlyphTemplate& g) {
      double s = 0;
      for (int col = 0; col < width; ++col) {
        s += columnScore(first + kPixelsPerColumn * col, col < g.columns ? g.bitmap[col] : 0);
      }
      return s;
    };
    double expected = 0;
    for (const GlyphTemplate& g : glyphs) {
      if (g.c == t.text[k]) expected = score(g);
    }
    sent[k] = expected;
    for (int i = first; i < first + t.charPixels[k]; ++i) sent[k] += presence[kPad + i];
    // Every glyph that fits, scored once: for the vote below, and against the expected one.
    double top = -1e300, most = config_.marginNats;
    std::vector<double> others;
    for (const GlyphTemplate& g : glyphs) {
      if (g.columns > width) continue;
      const double s = score(g);
      others.push_back(s);
      top = std::max(top, s);
      if (g.c != t.text[k] && g.c != ' ' && s - expected > most)
        most = s - expected, against[k] = g.c;
    }
    // Each character is a vote: its own glyph wins it at most ln(glyphs), and it loses at most
    // as much, since a character of another width before it (contradicted, said apart) shifts
    // its columns.
    double mean = 0;
    for (double v : others) mean += std::exp(v - top);
    const double n = static_cast<double>(std::max<size_t>(others.size(), 1));
    fits[k] = std::max(expected - top - std::log(mean / n), -std::log(n));
  }
  hit.llr.assign(llr.begin() + kPad, llr.begin() + kPad + j);
  std::vector<SoftColumn> columns(span / kPixelsPerColumn);
  for (size_t col = 0; col < columns.size(); ++col) {
    columns[col].index = static_cast<int64_t>(col);
    columns[col].firstPixel = static_cast<int64_t>(col) * kPixelsPerColumn;
    columns[col].present = true;
    for (int r = 0; r < kPixelsPerColumn; ++r)
      columns[col].llr[r] = llr[col * kPixelsPerColumn + r];
  }
  std::vector<bool> readAsExpected(t.text.size(), false), readOther(t.text.size(), false);
  for (const ReadChar& r : ReadColumns(columns)) {
    if (r.confidence < config_.readConfidence || r.c == ' ') continue;
    // The expected character it overlaps most.
    const int from = static_cast<int>(r.firstColumn) - kPad / kPixelsPerColumn;
    const int to = from + r.columns;
    int best = -1, bestOverlap = 0;
    for (size_t k = 0; k < t.text.size(); ++k) {
      const int a = t.charStart[k] / kPixelsPerColumn;
      const int b = a + t.charPixels[k] / kPixelsPerColumn;
      const int overlap = std::min(to, b) - std::max(from, a);
      if (overlap > bestOverlap) bestOverlap = overlap, best = static_cast<int>(k);
    }
    if (best < 0) continue;
    if (t.text[best] == r.c) {
      readAsExpected[best] = true;
    } else {
      against[best] = r.c;
      readOther[best] = true;
    }
  }
  // Where the reading is sure of the expected character the glyph comparison in place yields: a
  // character of another width before it has put those columns out of place.
  for (size_t k = 0; k < t.text.size(); ++k) {
    if (readAsExpected[k] && !readOther[k]) against[k] = 0;
  }
  for (size_t k = 0; k < t.text.size(); ++k) {
    if (!against[k]) continue;
    hit.contradicted.push_back(static_cast<int>(k) + 1);
    hit.readsAs += against[k];
  }
  // The whole message must be there, and be this message: another text sharing the calls, or one
  // that stops or starts part way, stands out too. Characters that favour another glyph count
  // three times those that favour their own (measured with bench/expect_sweep curve --send), and
  // no stretch at either end may be likelier silent than sent.
  double favour = 0, disfavour = 0, total = 0, before = 0;
  for (size_t k = 0; k < fits.size(); ++k) {
    if (!against[k]) (fits[k] > 0 ? favour : disfavour) += fits[k];  // contradicted: said apart
  }
  if (favour + 3 * disfavour < 0) hit.whole = false;
  for (double s : sent) total += s;
  for (double s : sent) {
    // Stacked, the ends were judged on the runs above.
    if (!fromStore && std::min(before, total - before) < -kPartSilentNats) hit.whole = false;
    before += s;
  }
  hit.present = hit.standsOut && hit.whole;
  // Something that reads otherwise in many places is another signal, not the message changed.
  if (4 * hit.contradicted.size() > t.text.size()) hit.present = false;
  hit.confirmed = hit.present && hit.contradicted.empty();
  hits_.push_back(hit);
}

std::string NoiseRateWords(double perDay) {
  char text[96];
  if (perDay >= 1.5) {
    std::snprintf(text, sizeof text, "about %.0f times a day", perDay);
  } else if (perDay >= 0.5) {
    std::snprintf(text, sizeof text, "about once a day");
  } else if (perDay * 365 * 1000 < 1) {
    std::snprintf(text, sizeof text, "less than once in 1000 years");
  } else if (perDay * 365 < 1) {
    std::snprintf(text, sizeof text, "about once in %.0f years", 1 / (perDay * 365));
  } else {
    std::snprintf(text, sizeof text, "about once in %.0f days", 1 / perDay);
  }
  return text;
}

std::string ExpectWords(const ExpectHit& hit, const std::string& when) {
  char where[160];
  std::snprintf(where, sizeof where, "%s, %+.1f Hz, SNR %.1f dB", when.c_str(), hit.offsetHz,
                hit.snrDb);
  std::string s = "expected '" + hit.text + "'";
  if (hit.copies > 1) s += " (" + std::to_string(hit.copies) + " copies added)";
  s += ": ";
  const std::string noise = "noise alone " + NoiseRateWords(hit.falsePerDay);
  if (hit.confirmed) return s + "confirmed " + where + "; " + noise;
  if (hit.present && !hit.contradicted.empty()) {
    s += "present " + std::string(where) + ", but";
    for (size_t k = 0; k < hit.contradicted.size(); ++k) {
      s += std::string(k ? "," : "") + " character " + std::to_string(hit.contradicted[k]) +
           " reads " + hit.readsAs[k];
    }
    return s + "; not confirmed";
  }
  if (hit.standsOut && 4 * hit.contradicted.size() > hit.text.size()) {
    return s + "not confirmed: what stands out " + where + " reads otherwise in " +
           std::to_string(hit.contradicted.size()) + " characters";
  }
  if (hit.standsOut && !hit.whole) {
    return s + "not confirmed: only part of it stands out " + where;
  }
  return s + "not confirmed: the best match " + where + " is what " + noise + " gives";
}

std::vector<ExpectHit> ExpectSearch::TakeHits() {
  std::vector<ExpectHit> out;
  out.swap(hits_);
  return out;
}

}  // namespace deep
