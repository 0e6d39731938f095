// SPDX-License-Identifier: GPL-3.0-or-later
// Text through the encoder, a radio channel and the classic receive display, the raster read back
// against the glyphs; and the spectrum of what the transmitter sends. Fixed seeds, printed with
// every failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/analysis.h"
#include "core/cwid.h"
#include "core/display.h"
#include "core/encoder.h"
#include "core/fft.h"
#include "core/signal_tables.h"
#include "core/state.h"
#include "tests/support/channel.h"

namespace {

const std::string kText = "CQ DE Q1ABC K";

// The pixels the text is sent as, one a block, the two silent blocks of Tx ON first (as space).
std::vector<uint8_t> SentPixels(const std::string& text) {
  std::vector<uint8_t> pixels(2, 0);
  uint8_t glyph[kMaxCharacterPixels];
  for (char c : text) {
    const uint32_t n = HellCharacterPixels(static_cast<uint8_t>(c), glyph);
    pixels.insert(pixels.end(), glyph, glyph + n);
  }
  return pixels;
}

// The grey level (0 white .. 255 black) the classic display paints for each frame, read back
// from its lines as it paints them; the window's settings: 25 Hz band, gain 300.
std::vector<int> ClassicFrameLevels(const std::vector<int16_t>& audio) {
  PixelSurface waterfall(512, 1), current(512, 24), previous(512, 24);
  ResetReceiver(waterfall, current, previous, true);
  ToneBandsFor(1, SpaceBand, MarkBand);
  WaterfallGainFor(3, WaterfallGain);
  DisplayGain = 300.0f;
  ReceiveView view{waterfall, current, previous, nullptr, nullptr};
  std::vector<int> levels;
  for (size_t at = 0; at + kBlockLength / 2 <= audio.size(); at += kBlockLength / 2) {
    const int x = ColumnX, y = ColumnRow - 1;
    AnalyseFrame(&audio[at], view);
    // The frame that ends a line went up with it.
    const PixelSurface& line = (x == kColumnsPerLine - 1 && y == 0) ? previous : current;
    levels.push_back(255 - static_cast<int>(line.Pixel(x, y) & 0xFF));
  }
  return levels;
}

// Share of the sent pixels the display shows on the right side of mid-grey, at the frame delay
// that suits it best (the analysis window spans two pixels, so a pixel is seen a frame or two
// after it was sent).
double PixelAgreement(const std::vector<uint8_t>& sent, const std::vector<int>& levels) {
  double best = 0;
  for (int delay = 0; delay <= 4; ++delay) {
    int right = 0, counted = 0;
    for (size_t b = 2; b < sent.size(); ++b) {
      const size_t f = 2 * b + delay;
      if (f >= levels.size()) break;
      right += (levels[f] > 127) == (sent[b] != 0);
      ++counted;
    }
    if (counted > 0) best = std::max(best, static_cast<double>(right) / counted);
  }
  return best;
}

struct LoopbackCase {
  const char* name;
  ChannelConfig channel;
  double atLeast, atMost;  // share of pixels shown right
  const char* why;
};

class ClassicLoopback : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(ClassicLoopback, RasterShowsTheGlyphs) {
  const LoopbackCase& c = GetParam();
  const Channel channel(c.channel);
  SCOPED_TRACE(channel.Describe());
  const std::vector<uint8_t> sent = SentPixels(kText);
  const std::vector<int16_t> heard = ToPcm16(channel.Transmit(EncodeText(kText)));
  const double agreement = PixelAgreement(sent, ClassicFrameLevels(heard));
  std::printf("%-28s %.3f of the pixels shown right\n", c.name, agreement);
  EXPECT_GE(agreement, c.atLeast) << c.why;
  EXPECT_LE(agreement, c.atMost) << c.why;
}

ChannelConfig Config(double snr, double offset, double doppler, double ppm, uint64_t seed) {
  ChannelConfig c;
  c.snrDb = snr;
  c.offsetHz = offset;
  c.dopplerHz = doppler;
  c.clockPpm = ppm;
  c.seed = seed;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Channels, ClassicLoopback,
    ::testing::Values(
        LoopbackCase{"clean", Config(200, 0, 0, 0, 1), 0.97, 1.0,
                     "a clean signal paints every pixel; only the edges between pixels blur"},
        LoopbackCase{"awgn -10 dB", Config(-10, 0, 0, 0, 2), 0.90, 1.0,
                     "10 dB under the noise in 2500 Hz is still plain on the display"},
        LoopbackCase{"awgn -16 dB", Config(-16, 0, 0, 0, 3), 0.85, 1.0,
                     "two dB above where text stops being readable: most pixels still show"},
        LoopbackCase{"awgn -24 dB", Config(-24, 0, 0, 0, 8), 0.0, 0.85,
                     "far below what the display can show: noise paints as much as the signal"},
        LoopbackCase{"offset +15 Hz, -10 dB", Config(-10, 15, 0, 0, 4), 0.88, 1.0,
                     "15 Hz lies inside the 25 Hz band's +-31 Hz"},
        LoopbackCase{"offset +60 Hz, clean", Config(200, 60, 0, 0, 5), 0.0, 0.80,
                     "outside the band the display sees no mark: only the white pixels agree"},
        LoopbackCase{"clock +300 ppm, clean", Config(200, 0, 0, 300, 6), 0.97, 1.0,
                     "a message this short moves by a tenth of a pixel at most"},
        LoopbackCase{"rayleigh 0.3 Hz, -6 dB", Config(-6, 0, 0.3, 0, 7), 0.85, 1.0,
                     "fades take whole pixels away; most survive at this level"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Average power spectrum of audio (Hann windows of 2048 samples, half overlapping), bin k at
// k * 8000 / 2048 Hz.
std::vector<double> PowerSpectrum(const std::vector<int16_t>& audio) {
  std::vector<double> power(kBlockLength / 2 + 1, 0.0);
  std::vector<float> data(2 * kBlockLength);
  for (size_t at = 0; at + kBlockLength <= audio.size(); at += kBlockLength / 2) {
    for (uint32_t j = 0; j < kBlockLength; ++j) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * j / kBlockLength);
      data[j] = static_cast<float>(audio[at + j] * w);
    }
    ForwardFft(data.data(), kBlockLength);
    for (uint32_t k = 0; k <= kBlockLength / 2; ++k) {
      power[k] += double(data[2 * k]) * data[2 * k] + double(data[2 * k + 1]) * data[2 * k + 1];
    }
  }
  return power;
}

// Share of the power outside low..high Hz.
double OutsideShare(const std::vector<double>& power, double low, double high) {
  double total = 0, outside = 0;
  for (size_t k = 0; k < power.size(); ++k) {
    const double hz = k * 8000.0 / kBlockLength;
    total += power[k];
    if (hz < low || hz > high) outside += power[k];
  }
  return outside / total;
}

struct SpectrumCase {
  const char* name;
  double low, high;  // Hz: where the signal belongs
  double atMostDb;   // power outside, dB below the whole
  const char* why;
};

class TransmitSpectrum : public ::testing::TestWithParam<SpectrumCase> {};

TEST_P(TransmitSpectrum, StaysInItsBand) {
  const SpectrumCase& c = GetParam();
  BuildSignalTables();
  std::vector<int16_t> audio;
  if (std::string(c.name).rfind("hell", 0) == 0) {
    audio = EncodeText("RYRYRY EEE MMM ?/Q1ABC");  // fast changes between the tones
  } else {
    BuildCwId(kCwIdHz, "Q1ABC/P");
    audio.assign(CwIdSamples, CwIdSamples + CwIdBlockCount * kBlockLength);
  }
  const double db = 10.0 * std::log10(OutsideShare(PowerSpectrum(audio), c.low, c.high));
  std::printf("%-10s %.1f dB outside %.0f..%.0f Hz\n", c.name, db, c.low, c.high);
  EXPECT_LE(db, c.atMostDb) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TransmitSpectrum,
    ::testing::Values(
        SpectrumCase{"hell", 300, 1200, -30,
                     "tones switched at whole periods, so no step: the keying sidebands fall "
                     "fast and stay off the neighbours' channels"},
        SpectrumCase{"hell_far", 0, 2000, -45, "nothing of note above 2 kHz to splatter SSB"},
        SpectrumCase{"morse", 800, 1200, -40,
                     "shaped edges: no key clicks beyond 200 Hz from the tone"},
        SpectrumCase{"morse_far", 500, 1500, -60, "the raised cosine keeps the far skirts low"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
