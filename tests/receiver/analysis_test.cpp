// SPDX-License-Identifier: GPL-3.0-or-later
// Spectrum analysis and waterfall: the transform against a plain DFT, silence, bin-centred tones,
// folding through the decimation, the overload rule, markers, gains and the tick's gating.
#include <complex>
#include <random>

#include "core/fft.h"
#include "receiver_test_support.h"

namespace {

using AnalysisTest = ReceiverTest;

// The bottom row of the waterfall, where the newest line is painted.
constexpr int kRow = 19;

PixelSurface& Waterfall() {
  return Form1->Image1->Canvas();
}

// The textbook transform in double precision, with the same positive exponent.
std::vector<std::complex<double>> Dft(const std::vector<float>& x) {
  // Serves as the reference for ForwardFft: slow, but simple enough to check by eye.
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (size_t m = 0; m < n; ++m) {
    std::complex<double> sum = 0.0;
    for (size_t j = 0; j < n; ++j) {
      // The whole turns are taken off in integers, which is exact; a large j * m would cost the
      // angle precision.
      const double angle = 2.0 * 3.14159265358979323846 * static_cast<double>((j * m) % n) / n;
      sum += static_cast<double>(x[j]) * std::complex<double>(std::cos(angle), std::sin(angle));
    }
    out[m] = sum;
  }
  return out;
}

// Feeds the same block each time. A tone would jump in phase at the seams, so the tone tests build
// successive blocks with a running start instead.
void AnalyseBlocks(const std::vector<int16_t>& block, int count) {
  for (int i = 0; i < count; ++i) AnalyseBlock(block.data(), CurrentWindow().View());
}

// Only a strictly larger value moves the peak, so equal bins give the lowest one and silence gives
// kFirstBin.
int PeakBin() {
  int best = kFirstBin;
  for (int k = kFirstBin; k <= kLastBin; ++k) {
    if (Magnitudes[k] > Magnitudes[best]) best = k;
  }
  return best;
}

bool RowAll(int row, uint32_t colour) {
  for (int x = 0; x < 512; ++x) {
    if (Waterfall().Pixel(x, row) != colour) return false;
  }
  return true;
}

// The seed is fixed, so a failure repeats with the same input.
TEST(ForwardFftTest, MatchesDoublePrecisionDftOnRandomInput) {
  std::mt19937 random(20010301);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (uint32_t n : {8u, 16u, 64u, 512u, 2048u}) {
    std::vector<float> x(n);
    for (float& v : x) v = uniform(random);
    // The n real samples go in the first half, and n complex results come back as pairs over the
    // whole 2n floats. The filler in the second half shows up as an error if it is taken for input
    // or left standing.
    std::vector<float> data(2 * n, 12345.0f);
    std::copy(x.begin(), x.end(), data.begin());
    ForwardFft(data.data(), n);
    std::vector<std::complex<double>> expected = Dft(x);
    double peak = 0.0, worst = 0.0, worstMagnitude = 0.0;
    // Errors are measured against the largest bin, since a bin near zero would make its own
    // relative error meaningless.
    for (uint32_t m = 0; m < n; ++m) peak = std::max(peak, std::abs(expected[m]));
    for (uint32_t m = 0; m < n; ++m) {
      std::complex<double> got(data[2 * m], data[2 * m + 1]);
      worst = std::max(worst, std::abs(got - expected[m]));
      // The sum of squares is rounded to single precision before the root, so that rounding is
      // covered by the limit too.
      const double magnitude = std::sqrt(
          static_cast<float>(data[2 * m] * data[2 * m] + data[2 * m + 1] * data[2 * m + 1]));
      worstMagnitude = std::max(worstMagnitude, std::abs(magnitude - std::abs(expected[m])));
    }
    // Single precision: errors a few units of 2^-24 of the peak, times the stages.
    EXPECT_LT(worst / peak, 4e-6) << n;
    EXPECT_LT(worstMagnitude / peak, 4e-6) << n;
  }
}

// The lengths 4 and 4096 lie just outside the range tested above, and 1000 is no power of two. The
// buffer holds 2 * 4096 floats, enough even if the longest were transformed after all.
TEST(ForwardFftTest, UnsupportedLengthsLeaveTheDataAlone) {
  std::vector<float> data(8192, 3.0f);
  for (uint32_t n : {0u, 4u, 1000u, 4096u}) {
    ForwardFft(data.data(), n);
    for (float v : data) ASSERT_EQ(v, 3.0f) << n;
  }
}

// One block paints two rows. Red marks the two tones at 102 and 358, cyan the band edges 16 pixels
// to either side.
TEST_F(AnalysisTest, SilencePaintsAWhiteRowWithMarkers) {
  AnalyseBlocks(FlatBlock(0), 1);
  for (int row : {18, 19}) {
    for (int x = 0; x < 512; ++x) {
      uint32_t expected = kWhite;
      if (x == 102 || x == 358) expected = kRed;
      if (x == 86 || x == 118 || x == 342 || x == 374) expected = kCyan;
      ASSERT_EQ(Waterfall().Pixel(x, row), expected) << x << "," << row;
    }
  }
  for (int k = kFirstBin; k <= kLastBin; ++k) ASSERT_EQ(Magnitudes[k], 0.0f) << k;
  // The rows above are still the window's initial white.
  EXPECT_TRUE(RowAll(17, kWhite));
}

TEST_F(AnalysisTest, BinCentredSineGivesAboutAOver64) {
  // Bin 513 is exactly 1000 Hz at 4000 analysis samples per second; two blocks fill the window.
  std::vector<int16_t> first = SineBlock(1000.0, 32000.0, 0);
  // Starts where the first block ended, so the sine runs on without a jump that would smear the
  // peak.
  std::vector<int16_t> second = SineBlock(1000.0, 32000.0, kBlockLength);
  AnalyseBlock(first.data(), CurrentWindow().View());
  AnalyseBlock(second.data(), CurrentWindow().View());
  // Bins count from 1 here: 1000 Hz / 4000 * 2048 = 512, plus one.
  EXPECT_EQ(PeakBin(), 513);
  // 32000 / 64 = 500. Half of that in each neighbour is the pattern a Hann window gives a
  // bin-centred tone.
  EXPECT_NEAR(Magnitudes[513], 500.0f, 1.0f);
  EXPECT_NEAR(Magnitudes[512], 250.0f, 1.0f);
  EXPECT_NEAR(Magnitudes[514], 250.0f, 1.0f);
  // WaterfallGain 10 (TrackBar1 at 3): black one pixel right of the red marker.
  EXPECT_EQ(Waterfall().Pixel(359, kRow), kBlack);
  EXPECT_EQ(Waterfall().Pixel(358, kRow), kRed);

  // With gain 0.5 the level is about 250, a very dark grey.
  Form1->TrackBar1->SetPosition(1);
  EXPECT_EQ(WaterfallGain, 0.5f);
  std::vector<int16_t> third = SineBlock(1000.0, 32000.0, 2 * kBlockLength);
  AnalyseBlock(third.data(), CurrentWindow().View());
  // Cut to a whole number; a level of 250 picks grey 255 - 250 = 5, so louder is darker.
  const int level = static_cast<int>(Magnitudes[513] * 0.5f);
  EXPECT_NEAR(level, 250, 1);
  EXPECT_EQ(Waterfall().Pixel(359, kRow), GreyPalette[255 - level]);
}

TEST_F(AnalysisTest, FiveHundredHertzPeaksRightOfItsMarker) {
  for (uint32_t b = 0; b < 2; ++b) {
    std::vector<int16_t> block = SineBlock(500.0, 20000.0, b * kBlockLength);
    AnalyseBlock(block.data(), CurrentWindow().View());
  }
  // 500 / 4000 * 2048 = 256, plus one. A bin is painted at its number less 154, here 103, one
  // pixel past the marker at 102.
  EXPECT_EQ(PeakBin(), 257);
  EXPECT_EQ(Waterfall().Pixel(103, kRow), kBlack);
}

// At 4000 samples per second a tone above 2000 Hz appears at 4000 less its frequency: 3000 Hz
// lands on 1000 Hz and 3500 Hz on 500 Hz, at full strength.
TEST_F(AnalysisTest, TonesAboveTwoKilohertzFoldThroughTheDecimation) {
  for (uint32_t b = 0; b < 2; ++b) {
    std::vector<int16_t> block = SineBlock(3000.0, 20000.0, b * kBlockLength);
    AnalyseBlock(block.data(), CurrentWindow().View());
  }
  EXPECT_EQ(PeakBin(), 513);
  EXPECT_EQ(Waterfall().Pixel(359, kRow), kBlack);

  // The numbering goes on from 2 so the start keeps running, and two blocks are needed to push the
  // first tone out of the window.
  for (uint32_t b = 2; b < 4; ++b) {
    std::vector<int16_t> block = SineBlock(3500.0, 20000.0, b * kBlockLength);
    AnalyseBlock(block.data(), CurrentWindow().View());
  }
  EXPECT_EQ(PeakBin(), 257);
  EXPECT_EQ(Waterfall().Pixel(103, kRow), kBlack);
}

TEST_F(AnalysisTest, OverloadedEvenSamplePaintsFourRedRows) {
  // Both signs are tried, one step beyond the limit of 32500.
  for (int16_t loud : {32501, -32501}) {
    // Each pass begins with an empty window, so nothing of the pass before can set off the
    // overload.
    std::memset(AnalysisWindow, 0, sizeof AnalysisWindow);
    std::vector<int16_t> block = FlatBlock(0);
    block[0] = loud;
    // One loud and two silent blocks paint six rows, 14 to 19, the oldest on top.
    AnalyseBlocks(block, 1);
    AnalyseBlocks(FlatBlock(0), 2);
    // Rows 14..17: both frames of the loud block and of the next; rows 18, 19 are clear again.
    for (int row = 14; row <= 17; ++row) EXPECT_TRUE(RowAll(row, kRed)) << loud << " row " << row;
    // A silent row still has its red markers, so the check is that the row is not red throughout.
    EXPECT_FALSE(RowAll(18, kRed)) << loud;
    EXPECT_FALSE(RowAll(19, kRed)) << loud;
    EXPECT_EQ(Waterfall().Pixel(0, 19), kWhite);
  }
}

// The limit itself is still allowed, and odd positions do not count, so even full-scale values
// pass there.
TEST_F(AnalysisTest, SamplesAtTheLimitOrOddPositionsDoNotOverload) {
  std::vector<int16_t> block = FlatBlock(0);
  block[0] = 32500;
  block[2] = -32500;
  block[1] = 32767;
  block[3] = -32768;
  block[2047] = 32767;
  AnalyseBlocks(block, 3);
  for (int row = 0; row < 20; ++row) EXPECT_FALSE(RowAll(row, kRed)) << row;
  // The red marker in six rows proves that the three blocks were painted, so the check above did
  // not pass on an untouched picture.
  for (int row = 14; row <= 19; ++row) EXPECT_EQ(Waterfall().Pixel(102, row), kRed);
}

// The cyan lines stand at the band's edge bins less 154: 250 and 262 give 96 and 108, 506 and 518
// give 352 and 364.
TEST_F(AnalysisTest, MarkersFollowTheBandWidth) {
  Form1->RadioGroup2->ClickItem(0);
  EXPECT_EQ(SpaceBand, (ToneBand{250, 262}));
  EXPECT_EQ(MarkBand, (ToneBand{506, 518}));
  AnalyseBlocks(FlatBlock(0), 1);
  for (int x : {96, 108, 352, 364}) EXPECT_EQ(Waterfall().Pixel(x, kRow), kCyan) << x;
  // The edges of the startup width must be gone from the new row.
  for (int x : {86, 118, 342, 374}) EXPECT_EQ(Waterfall().Pixel(x, kRow), kWhite) << x;
  Form1->RadioGroup2->ClickItem(2);
  AnalyseBlocks(FlatBlock(0), 1);
  for (int x : {77, 127, 333, 383}) EXPECT_EQ(Waterfall().Pixel(x, kRow), kCyan) << x;
}

TEST_F(AnalysisTest, WaterfallGainFollowsTrackBar1) {
  const float gains[] = {0.5f, 1.0f, 10.0f, 20.0f, 40.0f};
  EXPECT_EQ(WaterfallGain, 10.0f);  // the startup position 3
  // Going down from 5 makes every step a real change of position, as the bar starts at 3.
  for (int position = 5; position >= 1; --position) {
    Form1->TrackBar1->SetPosition(position);
    EXPECT_EQ(WaterfallGain, gains[position - 1]) << position;
    // Moving the bar must hand the focus back to Memo4.
    EXPECT_TRUE(Form1->Memo4->Focused());
  }
}

TEST_F(AnalysisTest, NothingIsAnalysedBeforeCaptureHasStarted) {
  std::memcpy(CaptureRing[0], SineBlock(1000.0, 30000.0).data(), kBlockLength * sizeof(int16_t));
  CaptureWriteCount = 1;
  // A block is waiting, so this flag alone holds the tick back.
  CaptureStarted = 0;
  Form1->Timer1Timer();
  EXPECT_EQ(CaptureReadCount, 0u);
  EXPECT_TRUE(RowAll(19, kWhite));
  // The timer stays on, so a later tick can begin once capture has started.
  EXPECT_TRUE(Form1->Timer1->Enabled());
}

TEST_F(AnalysisTest, EachTickAnalysesExactlyOneBlockAndPaintsTwoRows) {
  for (uint32_t slot = 0; slot < 3; ++slot) {
    std::memcpy(CaptureRing[slot], FlatBlock(0).data(), kBlockLength * sizeof(int16_t));
  }
  CaptureWriteCount = 3;
  CaptureStarted = 1;
  Form1->Timer1Timer();
  EXPECT_EQ(CaptureReadCount, 1u);
  EXPECT_EQ(Waterfall().Pixel(102, 19), kRed);
  EXPECT_EQ(Waterfall().Pixel(102, 18), kRed);
  // One tick paints two rows and no more, although two further blocks are waiting.
  EXPECT_EQ(Waterfall().Pixel(102, 17), kWhite);
  EXPECT_TRUE(Form1->Timer1->Enabled());
  Form1->Timer1Timer();
  Form1->Timer1Timer();
  Form1->Timer1Timer();
  // Four ticks for three blocks: the last finds the read count level with the write count and does
  // nothing.
  EXPECT_EQ(CaptureReadCount, 3u);
  // Three blocks of two rows reach up to row 14; row 13 is untouched.
  EXPECT_EQ(Waterfall().Pixel(102, 14), kRed);
  EXPECT_EQ(Waterfall().Pixel(102, 13), kWhite);
}

TEST_F(AnalysisTest, GreyPaletteRunsFromBlackToWhite) {
  EXPECT_EQ(GreyPalette[0], 0x000000u);
  EXPECT_EQ(GreyPalette[128], 0x808080u);
  EXPECT_EQ(GreyPalette[255], 0xFFFFFFu);
  // The right and bottom edges are exclusive: rows 1 to 19 move to 0 to 18, which frees row 19 for
  // the new line.
  EXPECT_EQ(ScrollSourceRect, (TRect{0, 1, 512, 20}));
  EXPECT_EQ(ScrollDestRect, (TRect{0, 0, 512, 19}));
}

}  // namespace
