// SPDX-License-Identifier: GPL-3.0-or-later
// Data flow: samples -> slot sums (kept 17.5 min) and block spectra -> chunk timing phasors ->
// pixels decided `lookahead` behind the input with the frequency, noise and clock known by then
// -> soft pixels judged against their neighbours -> columns -> characters.
#include "core/deep/receiver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "core/deep/constants.h"

namespace deep {
namespace {
constexpr double kRetuneHz = 0.25;      // re-analyse a chunk whose frequencies are off by more
constexpr double kTrustedFit = 1.5;     // clock fits at least this strong steer the pixels
constexpr int kRefitPixels = 4;         // pixels between clock fits
constexpr size_t kQuietChunks = 3;      // chunks of silence (12 s) that part two transmissions
constexpr double kClearChunkLevel = 1;  // a chunk's level that is surely a signal
constexpr int kNarrowPixels = 6;        // either side, for the level of fading signals
constexpr float kLlrLimit = 60.0f;      // |ln P(mark)/P(space)| kept below this
constexpr double kSwitch = 1.0 / 2000;  // chance per pixel that a signal starts or stops
constexpr double kPresenceLevel = 0.3;  // least Es/N0 the presence test assumes a signal has
constexpr double kNoiseFloor = 1e-12;   // below any real noise, against digital silence
constexpr size_t kMorsePixels = 12;     // pixels (3 s, two columns) judged for Morse
constexpr size_t kMorseLong = 48;       // and for a weak tone alone (12 s, eight columns)
constexpr double kMorseClear = 4.0;     // one tone's excess over its noise, deviations
constexpr double kMorseOther = 0.1;     // the other tone's most excess against it for Morse
constexpr double kMorseNoise = 2.0;     // and no more than the noise's deviations
constexpr double kMorseLeak = 0.01;     // over what a strong tone leaks into the other
constexpr double kMorseOwn = 3.0;       // a pixel's own other tone, most excess for Morse
constexpr double kMorseSpread = 0.25;   // least share of the keyed tone in each half of the stretch
constexpr double kNeitherStrongest = 40;  // Morse on the space tone is told when its strongest
constexpr double kNeitherShare = 0.1;     // pixel has this Es/N0: neither tone is under this share
constexpr double kKeyedShare = 0.3;       // of it, keyed over this share
constexpr int kMorseGaps = 2;             // such pauses within two columns that make Morse
constexpr int kEndPixels = 4;             // pixels surely without signal that end a transmission
constexpr int kLeastHeard = 60;        // pixels with signal (ten columns) that make a transmission
constexpr double kSurelyGone = 0.02;   // presence below this: surely no signal (not a fade)
constexpr double kFadingForEnd = 0.3;  // power variance over mean squared: fading (1 Rayleigh)
constexpr double kFadingLogitScale = 0.65;  // confidences' logits in fading, measured
constexpr double kFadingMost = 1.5;         // deeper is no fading (Rayleigh is 1)
constexpr int kGonePixels = 24;             // pixels (6 s) without signal that end a transmission
constexpr int64_t kCarrierBlocks = 64;      // blocks (16 s) a carrier may have passed for a tone
constexpr double kCarrierHz = 2.0;          // so near a tone estimate, Hz
}  // namespace

ReceiverConfig ReceiverConfig::File() {
  ReceiverConfig c;
  c.lookaheadSeconds = 240;
  c.framerLookahead = 60;
  c.readerLag = 30;
  return c;
}

Receiver::Receiver(const ReceiverConfig& config)
    : config_(config),
      search_(config.searchHz),
      block_(kPixelSamples),
      slots_(kHistorySlots),
      blocks_(kHistoryBlocks),
      chunkMark_(kChunkSlots + 15),
      chunkSpace_(kChunkSlots + 15),
      framer_(config.framerLookahead, config.framerMemory),
      reader_(config.readerLag),
      lines_(config.confidence, config.wrap, config.lineGapSeconds) {
  config_.lookaheadSeconds = std::clamp(config_.lookaheadSeconds, 2.0, 600.0);
  config_.clockSpanSeconds = std::clamp(config_.clockSpanSeconds, 20.0, 900.0);
  config_.maxClockPpm = std::clamp(config_.maxClockPpm, 0.0, 2000.0);
  config_.contextPixels = std::clamp(config_.contextPixels, 8, 200);
}

void Receiver::Push(const float* x, size_t n) {
  while (n > 0) {
    const size_t take = std::min<size_t>(n, kSlotSamples - blockFill_ % kSlotSamples);
    std::copy(x, x + take, block_.begin() + blockFill_);
    blockFill_ += static_cast<int>(take);
    samples_ += static_cast<int64_t>(take);
    x += take;
    n -= take;
    if (blockFill_ % kSlotSamples != 0) continue;
    const int slot = blockFill_ / kSlotSamples - 1;
    if (config_.blankImpulses) blanker_.Process(&block_[slot * kSlotSamples]);
    if (config_.cancelCarriers)
      carriers_.Process(&block_[slot * kSlotSamples], slotCount_ * kSlotSamples);
    slots_[slotCount_ & (kHistorySlots - 1)] =
        mixer_.Mix(&block_[slot * kSlotSamples], slotCount_ * kSlotSamples);
    ++slotCount_;
    if (blockFill_ == kPixelSamples) {
      EndOfBlock();
      blockFill_ = 0;
    }
  }
}

void Receiver::Push(const int16_t* x, size_t n) {
  float buffer[512];
  while (n > 0) {
    const size_t take = std::min<size_t>(n, 512);
    for (size_t i = 0; i < take; ++i) buffer[i] = x[i] * (1.0f / 32768.0f);
    Push(buffer, take);
    x += take;
    n -= take;
  }
}

void Receiver::ForgetCarriers() {
  // Until it was found a carrier could pass for one of the tones: the spectrum forgets it (again,
  // as the block just added still held some of it), and the blocks of the last seconds that took
  // it for a tone find no signal after all.
  for (double hz : forget_) {
    search_.Forget(hz);
    const int64_t oldest = std::max<int64_t>(0, blockCount_ - kCarrierBlocks);
    for (int64_t b = oldest; b < blockCount_; ++b) {
      ToneEstimate& e = Block(b).estimate;
      if (e.present &&
          (std::abs(e.markHz - hz) < kCarrierHz || std::abs(e.spaceHz - hz) < kCarrierHz))
        e.present = false;
    }
  }
  forget_.clear();
}

void Receiver::EndOfBlock() {
  search_.AddBlock(block_.data());
  const int64_t b = blockCount_;
  BlockInfo& info = Block(b);
  info.mixMark = mixer_.MarkHz();
  info.mixSpace = mixer_.SpaceHz();
  info.estimate = search_.Estimate();
  info.restarts = search_.Restarts();
  info.markNoise = std::max(search_.MarkNoisePerPixel(), kNoiseFloor);
  info.spaceNoise = std::max(search_.SpaceNoisePerPixel(), kNoiseFloor);
  info.nextPresent = -1;
  if (info.estimate.present) {
    info.nextPresent = b;
    const int64_t oldest = std::max<int64_t>(0, b - kHistoryBlocks + 1);
    for (int64_t k = b - 1; k >= oldest && Block(k).nextPresent == -1; --k)
      Block(k).nextPresent = b;
    // The next block is mixed at the tones as now estimated.
    mixer_.SetFrequencies(info.estimate.markHz, info.estimate.spaceHz);
  } else if (b >= 2 && Block(b - 1).estimate.present && !Block(b - 2).estimate.present) {
    // One block's estimate alone: a click (a clean recording's tone starting out of digital
    // silence) can make one, far off, and the mixer would keep it until the next estimate, losing
    // for good whatever it mixed meanwhile. Back to the tones it mixed at before.
    mixer_.SetFrequencies(Block(b - 1).mixMark, Block(b - 1).mixSpace);
  }
  ++blockCount_;
  if (!forget_.empty()) ForgetCarriers();
  if (blockCount_ % (kChunkSlots / kSlotsPerPixel) == 0) {
    EndOfChunk(blockCount_ / (kChunkSlots / kSlotsPerPixel) - 1);
  }
  Decide(false);
}

void Receiver::AnalyseChunkAt(int64_t chunk, double markHz, double spaceHz, ChunkTiming& out) {
  const int64_t first = chunk * kChunkSlots - 15;
  const int64_t oldest = slotCount_ - kHistorySlots;
  for (int i = 0; i < kChunkSlots + 15; ++i) {
    const int64_t k = first + i;
    if (k < 0 || k < oldest || k >= slotCount_) {
      chunkMark_[i] = chunkSpace_[i] = 0;
      continue;
    }
    const BlockInfo& mixed = Block(k / kSlotsPerPixel);
    chunkMark_[i] = Retune(Slot(k).mark, mixed.mixMark, markHz, k * kSlotSamples);
    chunkSpace_[i] = Retune(Slot(k).space, mixed.mixSpace, spaceHz, k * kSlotSamples);
  }
  const BlockInfo& noise = Block(std::min(chunk * 16 + 15, blockCount_ - 1));
  out =
      AnalyseChunk(chunk, chunkMark_.data(), chunkSpace_.data(), noise.markNoise, noise.spaceNoise);
  out.markHz = markHz;
  out.spaceHz = spaceHz;
}

void Receiver::EndOfChunk(int64_t chunk) {
  const ToneEstimate& e = search_.Estimate();
  ChunkTiming timing;
  AnalyseChunkAt(chunk, e.present ? e.markHz : mixer_.MarkHz(),
                 e.present ? e.spaceHz : mixer_.SpaceHz(), timing);
  chunks_.push_back(timing);
  // Enough for a fit window behind the oldest pixel still to be decided.
  while (chunks_.size() > 2 * kHistoryBlocks / 16) chunks_.pop_front();
}

const Receiver::BlockInfo& Receiver::EstimateAt(double sample) const {
  static const BlockInfo none;
  if (blockCount_ == 0) return none;
  const int64_t oldest = std::max<int64_t>(0, blockCount_ - kHistoryBlocks + 1);
  const int64_t here = static_cast<int64_t>(std::floor(sample / kPixelSamples));
  auto clamped = [&](int64_t b) -> const BlockInfo& {
    return Block(std::clamp<int64_t>(b, oldest, blockCount_ - 1));
  };
  // An average over t blocks describes the tones about t blocks back: the estimate for this
  // moment is the one made that much later, by the average it came from, if it is known yet.
  const int64_t lag = std::max(clamped(here + 8).estimate.averageBlocks, 8);
  // Not from after the search restarted (a transmission ended since): the last block before.
  int64_t at = std::clamp<int64_t>(here + lag, oldest, blockCount_ - 1);
  const long restarts = clamped(here).restarts;
  if (Block(at).restarts != restarts) {
    int64_t lo = std::clamp<int64_t>(here, oldest, blockCount_ - 1), hi = at;  // lo in, hi past
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      (Block(mid).restarts == restarts ? lo : hi) = mid;
    }
    at = lo;
  }
  const BlockInfo& info = Block(at);
  if (info.estimate.present) return info;
  if (info.nextPresent >= 0) return Block(info.nextPresent);
  return Block(blockCount_ - 1);
}

void Receiver::Refit(double centre) {
  const double half = config_.clockSpanSeconds * kRate;
  fitChunks_.clear();
  const int64_t oldestSlot = slotCount_ - kHistorySlots;
  for (ChunkTiming& c : chunks_) {
    if (std::abs(c.centre - centre) >= half) continue;
    // Chunks analysed before the tones were found, or at a frequency since left behind, are
    // analysed again while their slots are kept.
    const BlockInfo& e = EstimateAt(c.centre);
    if (e.estimate.present && c.index * kChunkSlots - 15 >= oldestSlot &&
        (std::abs(e.estimate.markHz - c.markHz) > kRetuneHz ||
         std::abs(e.estimate.spaceHz - c.spaceHz) > kRetuneHz)) {
      AnalyseChunkAt(c.index, e.estimate.markHz, e.estimate.spaceHz, c);
    }
    fitChunks_.push_back(c);
  }
  KeepOneTransmission(centre);
  const ClockFit fit = FitClock(fitChunks_, centre, half, config_.maxClockPpm * 1e-6);
  if (fit.valid && (fit.strength >= kTrustedFit || fit_.strength < kTrustedFit)) fit_ = fit;
}

void Receiver::KeepOneTransmission(double centre) {
  // Each transmission starts at a pixel phase of its own (a beacon's slots, the two stations of a
  // sked): a fit across a silence between two would steer the second by the first's boundaries.
  // A silence is kQuietChunks chunks or more with a tenth of the signal's level, between two
  // with it; without a clear signal in the window nothing is cut.
  const size_t n = fitChunks_.size();
  if (n < kQuietChunks + 2) return;
  std::vector<double> levels;
  for (const ChunkTiming& c : fitChunks_) levels.push_back(c.level);
  std::nth_element(levels.begin(), levels.begin() + 3 * n / 4, levels.end());
  const double reference = levels[3 * n / 4];
  if (reference < kClearChunkLevel) return;
  const double quietBelow = 0.1 * reference;
  auto quiet = [&](size_t i) { return fitChunks_[i].level < quietBelow; };
  // The chunk nearest the centre, or the nearest one with signal when the centre is in a silence.
  size_t at = 0;
  double best = 1e300;
  for (size_t i = 0; i < n; ++i) {
    const double d = std::abs(fitChunks_[i].centre - centre) + (quiet(i) ? 1e12 : 0);
    if (d < best) best = d, at = i;
  }
  if (quiet(at)) return;
  auto edge = [&](size_t from, int step) {
    size_t last = from, run = 0;
    for (size_t i = from; i < n; i += step) {
      if (quiet(i)) {
        if (++run >= kQuietChunks) break;
      } else {
        run = 0;
        last = i;
      }
      if (i == 0 && step < 0) break;
    }
    return last;
  };
  const size_t first = edge(at, -1), last = edge(at, +1);
  fitChunks_.erase(fitChunks_.begin() + last + 1, fitChunks_.end());
  fitChunks_.erase(fitChunks_.begin(), fitChunks_.begin() + first);
}

void Receiver::Decide(bool flushing) {
  while (DecidePixel(flushing)) {
  }
  Soften(flushing);
}

bool Receiver::DecidePixel(bool flushing) {
  const double available = static_cast<double>(slotCount_) * kSlotSamples;
  const double limit = flushing ? available : available - config_.lookaheadSeconds * kRate;
  if (boundary_ + period_ + kSlotSamples > limit) return false;
  if (sinceFit_ >= kRefitPixels) {
    Refit(boundary_ + 0.5 * period_);
    sinceFit_ = 0;
  }
  double end = boundary_ + period_;
  if (fit_.valid && fit_.strength >= kTrustedFit) {
    // The fitted boundary nearest to one period on.
    period_ = kPixelSamples * (1.0 + fit_.rate);
    const double t = boundary_ + period_;
    const double phase = fit_.phase + fit_.rate * (t - fit_.centre);
    end = t + std::remainder(phase - t, static_cast<double>(kPixelSamples));
    if (end - boundary_ < 0.5 * period_) end += period_;
  }
  if (end > limit) return false;

  const BlockInfo& tones = EstimateAt(0.5 * (boundary_ + end));
  const BlockInfo& latest = Block(blockCount_ - 1);
  const double markHz = tones.estimate.present ? tones.estimate.markHz : latest.mixMark;
  const double spaceHz = tones.estimate.present ? tones.estimate.spaceHz : latest.mixSpace;
  const int64_t noiseBlock = std::min<int64_t>(
      static_cast<int64_t>(0.5 * (boundary_ + end) / kPixelSamples) + 16, blockCount_ - 1);
  const BlockInfo& noise = Block(noiseBlock);

  // Whole slots inside the pixel, and the part of each edge slot that lies inside it.
  std::complex<double> m = 0, s = 0;
  double noiseShare = 0;
  const int64_t firstSlot = static_cast<int64_t>(std::floor(boundary_ / kSlotSamples));
  const int64_t lastSlot = static_cast<int64_t>(std::floor((end - 1e-6) / kSlotSamples));
  for (int64_t k = std::max<int64_t>(firstSlot, 0); k <= lastSlot && k < slotCount_; ++k) {
    const double lo = std::max(boundary_, double(k * kSlotSamples));
    const double hi = std::min(end, double((k + 1) * kSlotSamples));
    const double w = (hi - lo) / kSlotSamples;
    if (w <= 0) continue;
    const BlockInfo& mixed = Block(k / kSlotsPerPixel);
    m += w * std::complex<double>(Retune(Slot(k).mark, mixed.mixMark, markHz, k * kSlotSamples));
    s += w * std::complex<double>(Retune(Slot(k).space, mixed.mixSpace, spaceHz, k * kSlotSamples));
    noiseShare += w * w / kSlotsPerPixel;
  }
  noiseShare = std::max(noiseShare, 1e-3);
  RawPixel p;
  p.index = pixelIndex_++;
  p.start = boundary_;
  p.end = end;
  p.em = std::norm(m) / (noise.markNoise * noiseShare);
  p.es = std::norm(s) / (noise.spaceNoise * noiseShare);
  p.markHz = markHz;
  p.spaceHz = spaceHz;
  p.acquired = tones.estimate.present;
  p.presence = std::numeric_limits<double>::quiet_NaN();
  raw_.push_back(p);
  boundary_ = end;
  ++sinceFit_;
  return true;
}

void Receiver::Soften(bool flushing) {
  const size_t k = static_cast<size_t>(config_.contextPixels);
  while (softNext_ < raw_.size() && (flushing || softNext_ + k < raw_.size())) {
    SoftenOne(softNext_);
    ++softNext_;
  }
  while (softNext_ > k) {
    raw_.pop_front();
    --softNext_;
  }
  if (flushing) {
    std::vector<SoftColumn> columns;
    framer_.Flush(columns);
    for (const SoftColumn& c : columns) {
      columns_.push_back(c);
      Read(c);
    }
    const size_t before = chars_.size();
    reader_.Flush(chars_);
    Decided(before);
    lines_.Flush(textLines_);
  }
}

double Receiver::PresenceEvidence(const RawPixel& r, double level) {
  // ln p(pixel | signal of this mean level, mark or space alike) / p(pixel | noise alone), the
  // signal either steady (Rician energies) or Rayleigh-faded (exponential energies of mean
  // 1 + level), half and half, so a deep fade does not read as the signal gone.
  auto logAdd = [](double x, double y) {
    return std::max(x, y) + std::log1p(std::exp(-std::abs(x - y)));
  };
  const double em = std::max(r.em, 0.0), es = std::max(r.es, 0.0);
  const double steady =
      logAdd(LogI0(2.0 * std::sqrt(level * em)), LogI0(2.0 * std::sqrt(level * es))) - level;
  const double g = level / (1.0 + level);
  const double faded = logAdd(g * em, g * es) - std::log1p(level);
  return logAdd(steady, faded) - 2.0 * std::log(2.0);
}

bool Receiver::IsMorse(size_t at) const {
  // Hell sends the space tone on every white pixel, at least one in each column of six; Morse on
  // the mark (ours at 1000 Hz, or another station's on the tone taken for the mark) sends no
  // space tone. A stretch of pixels before or after this one with the mark clearly keyed and the
  // space hardly at all is Morse, unless this pixel itself holds the space tone (the last column
  // of our text before our own identification). Long white stretches are Hell's spaces, so the
  // other way round proves nothing.
  const RawPixel& r = raw_[at];
  if (!r.acquired) return false;
  auto excess = [&](size_t lo, size_t hi, double RawPixel::*tone) {
    double sum = 0;
    for (size_t i = lo; i < hi; ++i) sum += raw_[i].*tone - 1.0;
    return sum;
  };
  // Right after a steady Hell text, a stretch ahead must be keyed through, not at its start only:
  // a text's last column of black (a 9's bar) followed by silence is the mark alone too. (In
  // fading that is as likely a fade of the text as its end: read it as Morse, that is not at all.)
  const bool afterText =
      !Fading() && at >= kMorsePixels &&
      excess(at - kMorsePixels, at, &RawPixel::es) > kMorseClear * std::sqrt(double(kMorsePixels));
  // One tone well out of the noise over the stretch, the other within it and small beside it.
  auto alone = [&](size_t lo, size_t hi, double RawPixel::*one, double RawPixel::*other) {
    const double keyed = excess(lo, hi, one), rest = excess(lo, hi, other);
    const double deviation = std::sqrt(double(hi - lo));
    return keyed > kMorseClear * deviation && rest < kMorseNoise * deviation + kMorseLeak * keyed &&
           rest < kMorseOther * keyed;
  };
  auto markAlone = [&](size_t lo, size_t hi, bool throughout) {
    if (!alone(lo, hi, &RawPixel::em, &RawPixel::es)) return false;
    if (!throughout) return true;
    const double mark = excess(lo, hi, &RawPixel::em);
    const double firstHalf = excess(lo, lo + (hi - lo) / 2, &RawPixel::em);
    return std::min(firstHalf, mark - firstHalf) > kMorseSpread * mark;
  };
  // Over two columns for Morse well out of the noise; over eight for a weak tone alone on the
  // mark (what is left of a strong carrier there), which two columns cannot tell from noise.
  bool keyed = false;
  for (size_t w : {kMorsePixels, kMorseLong}) {
    keyed = keyed || (at + w <= raw_.size() && markAlone(at, at + w, afterText)) ||
            (at + 1 >= w && markAlone(at + 1 - w, at + 1, false));
  }
  // This pixel's own space tone.
  if (keyed && r.es - 1.0 < kMorseOwn) return true;
  // Morse on the space tone: the space alone, and pixels with neither tone between its
  // elements, which a steady Hell signal never sends (a fading one does, in its fades). One pause
  // between two texts is one run of such pixels; Morse has several within two columns.
  auto spaceKeyed = [&](size_t lo, size_t hi) {
    if (!alone(lo, hi, &RawPixel::es, &RawPixel::em)) return false;
    // Only a strong tone tells its gaps from white pixels the noise has emptied (a weak Hell
    // signal's whites drop to the noise now and then); a black pixel as strong as a keyed one is
    // Hell's.
    double strongest = 0;
    for (size_t i = lo; i < hi; ++i) strongest = std::max(strongest, raw_[i].es - 1.0);
    if (strongest < kNeitherStrongest) return false;
    for (size_t i = lo; i < hi; ++i) {
      if (raw_[i].em - 1.0 > kKeyedShare * strongest) return false;
    }
    auto neither = [&](const RawPixel& x) {
      return x.es - 1.0 < kNeitherShare * strongest && x.em - 1.0 < kNeitherShare * strongest;
    };
    int runs = 0;
    bool keyedBefore = false, inRun = false;
    for (size_t i = lo; i < hi; ++i) {
      if (neither(raw_[i])) {
        inRun = keyedBefore;
      } else if (raw_[i].es - 1.0 > kKeyedShare * strongest) {
        runs += inRun;
        inRun = false;
        keyedBefore = true;
      }
    }
    return runs >= kMorseGaps;
  };
  // Any stretch of two columns that holds this pixel.
  bool spaceMorse = false;
  for (size_t lo = at + 1 >= kMorsePixels ? at + 1 - kMorsePixels : 0;
       lo <= at && lo + kMorsePixels <= raw_.size() && !spaceMorse; ++lo) {
    spaceMorse = spaceKeyed(lo, lo + kMorsePixels);
  }
  return spaceMorse && r.em - 1.0 < kMorseOwn && !Fading();
}

void Receiver::SoftenOne(size_t at) {
  RawPixel& r = raw_[at];
  auto mean = [&](size_t half, size_t& n) {
    const size_t lo = at >= half ? at - half : 0;
    const size_t hi = std::min(raw_.size() - 1, at + half);
    double sum = 0;
    for (size_t i = lo; i <= hi; ++i) sum += raw_[i].em + raw_[i].es - 2.0;
    n = hi - lo + 1;
    return sum / n;
  };
  size_t wideCount = 0, narrowCount = 0;
  const double wide = mean(static_cast<size_t>(config_.contextPixels), wideCount);
  const double narrow = mean(kNarrowPixels, narrowCount);
  // Half the wide level, half the nearby: steady signals want the first, fading the second.
  const double level = std::max(0.5 * wide + 0.5 * narrow, 0.02);

  // Presence: a two-state chain (noise alone / signal) that rarely switches, judged on each
  // pixel's energies against the signal's level; forward up to here, backward over the pixels
  // held after it. Before the tones are found anywhere from here on, there is no signal.
  const double model = std::max({wide, fading_.Ready() ? fading_.Level() : 0.0, kPresenceLevel});
  auto likelihood = [&](RawPixel& x) {
    if (!x.acquired) return 0.0;
    // Worked out again only when the level has moved by a fifth since.
    if (std::isnan(x.presence) || std::abs(model - x.presenceLevel) > 0.2 * x.presenceLevel) {
      x.presence = std::exp(std::clamp(PresenceEvidence(x, model), -50.0, 50.0));
      x.presenceLevel = model;
    }
    return x.presence;
  };
  {
    const double e = likelihood(raw_[at]);
    const double a = (1.0 - kSwitch) * absent_ + kSwitch * present_;
    const double p = (kSwitch * absent_ + (1.0 - kSwitch) * present_) * e;
    absent_ = a / (a + p);
    present_ = p / (a + p);
  }
  double backAbsent = 1, backPresent = 1;
  for (size_t i = raw_.size() - 1; i > at; --i) {
    const double e = likelihood(raw_[i]);
    const double a = (1.0 - kSwitch) * backAbsent + kSwitch * e * backPresent;
    const double p = kSwitch * backAbsent + (1.0 - kSwitch) * e * backPresent;
    const double norm = std::max(a, p);
    backAbsent = a / norm;
    backPresent = p / norm;
  }
  double presence = present_ * backPresent / (absent_ * backAbsent + present_ * backPresent);
  // Morse (an identification, ours after our text or another station's) keys one tone on and off
  // with no second tone: it is no Hell, whatever the reader would make of it.
  if (IsMorse(at)) presence = 0;

  SoftPixel p;
  p.index = r.index;
  p.time = r.start / kRate;
  // Mark against space, each as likely as noise alone when the signal may be absent.
  const double am = LogI0(2.0 * std::sqrt(level * std::max(r.em, 0.0))) - level;
  const double as = LogI0(2.0 * std::sqrt(level * std::max(r.es, 0.0))) - level;
  auto mix = [&](double x) {
    // ln(presence e^x + 1 - presence)
    const double u = std::log(std::max(presence, 1e-300)) + x,
                 v = std::log1p(-std::min(presence, 1.0 - 1e-16));
    return std::max(u, v) + std::log1p(std::exp(-std::abs(u - v)));
  };
  p.llr = std::clamp(static_cast<float>(mix(am) - mix(as)), -kLlrLimit, kLlrLimit);
  p.level = static_cast<float>(level);
  p.markEnergy = static_cast<float>(r.em);
  p.spaceEnergy = static_cast<float>(r.es);
  p.present = presence > 0.5;

  if (p.present) {
    fading_.Add(r.em + r.es - 2.0);
    absentRun_ = 0;
  } else {
    fading_.Gap();
    // A transmission has ended: the next one is measured on its own, however weak after a strong.
    if (++absentRun_ == kGonePixels) fading_ = FadingMeter();
  }
  readouts_.time = p.time;
  readouts_.present = p.present;
  if (fading_.Ready()) {
    readouts_.snrDb = 10.0 * std::log10(std::max(fading_.Level(), 1e-6) / kPixelEnergyPerSnr);
    readouts_.fadingDepth = fading_.Depth();
    readouts_.fadingHz = fading_.SpreadHz();
  }
  readouts_.markOffsetHz = r.markHz - kMarkHz;
  readouts_.spaceOffsetHz = r.spaceHz - kSpaceHz;
  if (p.present) {
    readouts_.clockValid = fit_.valid && fit_.strength >= 4.0;
    readouts_.clockPpm = -fit_.rate * 1e6;
    readouts_.clockDeviationPpm = fit_.rateDeviation * 1e6;
    readouts_.timingStrength = fit_.strength;
  }
  readouts_.toneZ = EstimateAt(r.start).estimate.z;
  Downstream(p, presence < kSurelyGone);
}

void Receiver::Downstream(const SoftPixel& p, bool surelyGone) {
  pixels_.push_back(p);
  std::vector<SoftColumn> columns;
  framer_.Push(p, columns);
  // A silence (Hell always sends one tone or the other) ends a transmission: its last columns and
  // characters are decided now, from its own pixels, before another one can sway them.
  quietPixels_ = surelyGone ? quietPixels_ + 1 : 0;
  if (p.present) ++heardSinceEnd_;
  // A few pixels are no transmission (noise passing for one now and then): those are left to
  // the reader as before.
  // A fading signal falls silent for a second or more in its deep fades, mid-character: there
  // only a silence as long as a transmission's end ends it.
  const bool fading = Fading();
  const bool ended =
      heardSinceEnd_ >= kLeastHeard && quietPixels_ == (fading ? kGonePixels : kEndPixels);
  if (ended) {
    framer_.Flush(columns);
    // A steady signal gone quiet has ended (the other station answers at a column phase of its
    // own); a fading one may come back out of a long fade where it was.
    if (!fading) framer_.Forget();
  }
  for (const SoftColumn& c : columns) {
    columns_.push_back(c);
    Read(c);
  }
  if (ended) {
    const size_t before = chars_.size();
    reader_.Flush(chars_);
    Decided(before);
    lines_.EndOfTransmission();
    heardSinceEnd_ = 0;
  }
}

void Receiver::Read(const SoftColumn& c) {
  const size_t before = chars_.size();
  reader_.Push(c, chars_);
  Decided(before);
}

bool Receiver::Fading() const {
  // Rayleigh fading gives a depth of 1 at most; more is a signal coming and going (a clean
  // recording's start and end), which is no fading.
  return fading_.Ready() && fading_.Depth() > kFadingForEnd && fading_.Depth() < kFadingMost;
}

void Receiver::Decided(size_t from) {
  // In fading the glyph likelihoods are surer than the pixels behind them: the reader's
  // confidence, calibrated on steady signals, is shrunk on the logit scale by what the
  // reliability of characters in 0.3 Hz Rayleigh fading measures (0.89 was right 0.77 of the time).
  const bool fading = Fading();
  for (size_t i = from; i < chars_.size(); ++i) {
    if (fading) {
      const double c = std::clamp(double(chars_[i].confidence), 1e-6, 1 - 1e-6);
      const double logit = kFadingLogitScale * std::log(c / (1 - c));
      chars_[i].confidence = static_cast<float>(1 / (1 + std::exp(-logit)));
    }
    lines_.Push(chars_[i], textLines_);
  }
}

constexpr size_t kTailSamples = 8000;

void Receiver::Finish() {
  // A recording may stop right at the last column: the filters and the column framing need a
  // little air after it, as they would have on the radio.
  if (samples_ > 0) {
    const std::vector<float> quiet(kTailSamples, 0.0f);
    const int64_t heard = samples_;
    Push(quiet.data(), quiet.size());
    samples_ = heard;  // the input's length, as the readouts give it
  }
  Decide(true);
}

std::vector<SoftPixel> Receiver::TakePixels() {
  return std::exchange(pixels_, {});
}
std::vector<SoftColumn> Receiver::TakeColumns() {
  return std::exchange(columns_, {});
}
std::vector<ReadChar> Receiver::TakeChars() {
  return std::exchange(chars_, {});
}
std::vector<TextLine> Receiver::TakeLines() {
  return std::exchange(textLines_, {});
}

}  // namespace deep
