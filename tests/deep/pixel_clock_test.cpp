// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel timing from the signal: the boundary phase and the transmitter's clock rate found from
// chunk phasors, clean and in noise, and the start of a transmission not mistaken for a boundary.
#include "core/deep/pixel_clock.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/deep/slot_mixer.h"
#include "tests/support/channel.h"

namespace {

// Chunk phasors of a channel's output, the slots mixed at the true tone frequencies.
std::vector<deep::ChunkTiming> Chunks(const ChannelConfig& c, const std::string& text) {
  const std::vector<float> audio = Channel(c).Transmit(EncodeText(text));
  const double ratio = 1 + c.clockPpm * 1e-6;
  deep::SlotMixer mixer;
  mixer.SetFrequencies(1000 * ratio + c.offsetHz, 500 * ratio + c.offsetHz);
  std::vector<std::complex<float>> m(15), s(15);
  for (size_t k = 0; (k + 1) * 128 <= audio.size(); ++k) {
    const deep::SlotSums sums = mixer.Mix(&audio[k * 128], static_cast<int64_t>(k * 128));
    m.push_back(sums.mark);
    s.push_back(sums.space);
  }
  // The noise of a 2048-sample window: 2048 x the noise variance (or 1 without noise).
  const double power = 32000.0 * 32000.0 / 2.0;
  const double noise = c.snrDb < 200 ? 2048 * power / std::pow(10, c.snrDb / 10) * 1.6 : 1.0;
  std::vector<deep::ChunkTiming> chunks;
  for (int64_t i = 0; (i + 1) * 256 + 15 <= static_cast<int64_t>(m.size()); ++i) {
    chunks.push_back(deep::AnalyseChunk(i, &m[i * 256], &s[i * 256], noise, noise));
  }
  return chunks;
}

// Where the channel puts pixel boundaries: the transmission starts 2 silent blocks after the lead,
// and each pixel lasts 2048 / (1 + clock) of our samples.
double BoundaryPhase(const ChannelConfig& c, double t) {
  const double start = c.leadSeconds * 8000;
  const double period = 2048.0 / (1 + c.clockPpm * 1e-6);
  const double k = std::round((t - start) / period);
  return std::fmod(start + k * period, 2048.0);
}

struct Row {
  double clockPpm, snrDb;
  double phaseTolerance;  // samples
  double rateTolerance;   // ppm
};

TEST(PixelClock, FindsPhaseAndRate) {
  // A 3.5-minute message: clean, the fit is exact to a sample and a ppm or two; at -10 dB the
  // phase to a few tens of samples (2 % of a pixel) and the rate to some tens of ppm.
  const Row rows[] = {{0, 200, 3, 2},   {100, 200, 3, 2},    {-300, 200, 3, 2},
                      {250, 200, 3, 2}, {-120, -10, 40, 40}, {300, -10, 40, 40}};
  for (const Row& row : rows) {
    ChannelConfig c;
    c.clockPpm = row.clockPpm;
    c.snrDb = row.snrDb;
    c.offsetHz = 11;
    c.leadSeconds = 20;
    c.seed = 3;
    SCOPED_TRACE(Channel(c).Describe());
    const std::vector<deep::ChunkTiming> chunks = Chunks(c, "CQ CQ DE Q1ABC Q1ABC PSE K");
    const double centre = 120 * 8000;
    const deep::ClockFit fit = deep::FitClock(chunks, centre, 300 * 8000, 600e-6);
    ASSERT_TRUE(fit.valid);
    EXPECT_NEAR(std::remainder(fit.phase - BoundaryPhase(c, centre), 2048.0), 0,
                row.phaseTolerance);
    EXPECT_NEAR(-fit.rate * 1e6, row.clockPpm, row.rateTolerance);
    EXPECT_GT(fit.strength, 8.0);
    EXPECT_LT(fit.rateDeviation * 1e6, row.rateTolerance + 10);
  }
}

TEST(PixelClock, NoSignalNoFit) {
  std::vector<deep::ChunkTiming> chunks(10);
  for (int i = 0; i < 10; ++i) {
    chunks[i].index = i;
    chunks[i].centre = (i + 0.5) * deep::kChunkSamples;
    chunks[i].level = -0.1;  // no signal energy above the noise
  }
  EXPECT_FALSE(deep::FitClock(chunks, 5 * deep::kChunkSamples, 1e6, 600e-6).valid);
}

TEST(PixelClock, StartOfATransmissionIsNotABoundary) {
  // Clean signal: the chunk holding the start sees energy ramp up over one pixel; it must not
  // pull that chunk's phase off the boundaries.
  ChannelConfig c;
  c.leadSeconds = 8.2;  // the signal starts 0.5 s into chunk 2, so that chunk has boundaries
  const std::vector<deep::ChunkTiming> chunks = Chunks(c, "EEE");
  ASSERT_GT(std::abs(chunks[2].phasor), 0.01 * chunks[2].level * 256);
  for (const deep::ChunkTiming& chunk : chunks) {
    // Silence, or a stretch of one tone without a single boundary to show.
    if (chunk.level < 1.0 || std::abs(chunk.phasor) < 0.01 * chunk.level * 256) continue;
    const double phase = -std::arg(chunk.phasor) * 2048 / (2 * M_PI);
    EXPECT_NEAR(std::remainder(phase - BoundaryPhase(c, chunk.centre), 2048.0), 0, 20)
        << "chunk " << chunk.index;
  }
}

}  // namespace
