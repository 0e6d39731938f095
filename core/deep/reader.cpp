// SPDX-License-Identifier: GPL-3.0-or-later
// Each pixel's likelihood ratio L counts +L/2 where the template is black and -L/2 where it is
// white, so a template's score is its log-likelihood up to a constant shared by every reading of
// the same columns. Backward sums over all continuations give each first character's posterior.
#include "core/deep/reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/encoder.h"

namespace deep {
namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();
constexpr float kAbsentBlack = 2.0f;  // cost of a black pixel in a column without signal, nats

double LogAdd(double a, double b) {
  if (a == kNone) return b;
  if (b == kNone) return a;
  return a > b ? a + std::log1p(std::exp(b - a)) : b + std::log1p(std::exp(a - b));
}

double PriorOf(char c) {
  // Amateur text is mostly letters, digits and spaces; signs are rarer.
  if ((c >= 'A' && c <= 'Z') || c == ' ') return 0.0;
  if (c >= '0' && c <= '9') return -0.5;
  if (c == '/' || c == '?' || c == '.' || c == ',' || c == '-' || c == '=') return -1.5;
  return -3.0;
}

}  // namespace

const std::vector<GlyphTemplate>& Glyphs() {
  static const std::vector<GlyphTemplate> glyphs = [] {
    std::vector<GlyphTemplate> g;
    g.push_back({' ', 1, {0}, PriorOf(' ')});
    for (int code = kFirstGlyph; code <= kLastGlyph; ++code) {
      const HellGlyph& h = HellFont[code - kFirstGlyph];
      GlyphTemplate t{static_cast<char>(code), static_cast<int>(h.Columns), {}, 0.0};
      for (uint32_t k = 0; k < h.Columns; ++k) t.bitmap[k] = static_cast<uint8_t>(h.Bitmap[k] & 31);
      t.logPrior = PriorOf(t.c);
      g.push_back(t);
    }
    // Normalised, so the priors are probabilities of the next character.
    double total = kNone;
    for (const GlyphTemplate& t : g) total = LogAdd(total, t.logPrior);
    for (GlyphTemplate& t : g) t.logPrior -= total;
    return g;
  }();
  return glyphs;
}

HellReader::HellReader(int lag, double temper)
    : lag_(std::clamp(lag, 6, 200)), temper_(std::clamp(temper, 0.05, 1.0)) {}

double HellReader::Score(int glyph, int start, int count) const {
  const GlyphTemplate& g = Glyphs()[glyph];
  double s = 0;
  for (int k = 0; k < count; ++k) s += table_[start + k][g.bitmap[k]];
  return s;
}

void HellReader::Push(const SoftColumn& column, std::vector<ReadChar>& out) {
  window_.push_back(column);
  std::array<float, 32> row;
  // The spacer counts as white under every template.
  const float spacer = -0.5f * column.llr[0];
  for (int b = 0; b < 32; ++b) {
    float s = spacer;
    for (int r = 0; r < 5; ++r) {
      s += ((b >> r) & 1) ? 0.5f * column.llr[r + 1] : -0.5f * column.llr[r + 1];
    }
    // Where the signal has gone there is nothing black: otherwise a glyph that would need the
    // missing columns could end there for free, as if the transmission went on.
    if (!column.present)
      s -= kAbsentBlack * static_cast<float>(std::popcount(static_cast<unsigned>(b)));
    row[b] = s;
  }
  table_.push_back(row);
  while (static_cast<int>(window_.size()) >= lag_ + 6 && DecideFirst(out, false)) {
  }
}

void HellReader::Flush(std::vector<ReadChar>& out) {
  // Every reading now ends within the columns held, so each call decides one character.
  while (!window_.empty() && DecideFirst(out, true)) {
  }
  window_.clear();
  table_.clear();
}

void HellReader::Backward(double temper, bool flushing, std::vector<double>& beta) const {
  const std::vector<GlyphTemplate>& glyphs = Glyphs();
  const int n = static_cast<int>(window_.size());
  const int count = static_cast<int>(glyphs.size());
  beta.assign(n + 1, kNone);
  beta[n] = 0.0;
  for (int x = n - 1; x >= 0; --x) {
    double b = kNone;
    for (int g = 0; g < count; ++g) {
      const int w = glyphs[g].columns;
      // Before the input ends, the newest character may still be coming in.
      if (x + w > n && flushing) continue;
      const double s =
          x + w <= n ? temper * Score(g, x, w) + beta[x + w] : temper * Score(g, x, n - x);
      b = LogAdd(b, glyphs[g].logPrior + s);
    }
    beta[x] = b;
  }
}

double HellReader::FirstLog(int g, double temper, const std::vector<double>& beta) const {
  const int n = static_cast<int>(window_.size());
  const int w = Glyphs()[g].columns;
  const double s = w <= n ? temper * Score(g, 0, w) + beta[w] : temper * Score(g, 0, n);
  return Glyphs()[g].logPrior + s - beta[0];
}

bool HellReader::DecideFirst(std::vector<ReadChar>& out, bool flushing) {
  const std::vector<GlyphTemplate>& glyphs = Glyphs();
  const int n = static_cast<int>(window_.size());
  const int count = static_cast<int>(glyphs.size());
  // beta[x]: log of the summed likelihood of every way to read columns x..n-1, the last
  // character allowed to run past the newest column.
  Backward(1.0, flushing, beta_);
  int best = -1;
  double bestLog = kNone;
  for (int g = 0; g < count; ++g) {
    if (glyphs[g].columns > n && flushing) continue;
    const double lp = FirstLog(g, 1.0, beta_);
    if (lp > bestLog) {
      bestLog = lp;
      best = g;
    }
  }
  if (best < 0 || glyphs[best].columns > n) {
    // The best reading runs past the newest column: wait for more.
    return false;
  }
  // The confidence from the likelihoods tempered (see kConfidenceTemper).
  Backward(temper_, flushing, beta_);
  const int w = glyphs[best].columns;
  ReadChar rc;
  rc.c = glyphs[best].c;
  rc.posterior = static_cast<float>(std::exp(bestLog));
  rc.confidence = static_cast<float>(std::exp(FirstLog(best, temper_, beta_)));
  rc.firstColumn = window_[0].index;
  rc.columns = w;
  rc.time = window_[0].time;
  int present = 0;
  for (int k = 0; k < w; ++k) present += window_[k].present;
  rc.present = 2 * present >= w;
  out.push_back(rc);
  window_.erase(window_.begin(), window_.begin() + w);
  table_.erase(table_.begin(), table_.begin() + w);
  return true;
}

std::vector<ReadChar> ReadColumns(const std::vector<SoftColumn>& columns, double temper) {
  HellReader reader(30, temper);
  std::vector<ReadChar> out;
  for (const SoftColumn& c : columns) reader.Push(c, out);
  reader.Flush(out);
  return out;
}

std::string Text(const std::vector<ReadChar>& chars, double threshold) {
  std::string s;
  for (const ReadChar& c : chars) s += c.confidence >= threshold ? c.c : '_';
  return s;
}

}  // namespace deep
