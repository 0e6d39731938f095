// SPDX-License-Identifier: GPL-3.0-or-later
// Hell receive display: where the first and twelfth frames land, grey levels, the search bands,
// column and line wrap with the previous line and the black outline of every later line.
#include "core/display.h"

#include "receiver_test_support.h"

namespace {

int columnsShown = 0;
int linesMoved = 0;

class DisplayTest : public ReceiverTest {
 protected:
  void SetUp() override {
    ReceiverTest::SetUp();
    columnsShown = 0;
    linesMoved = 0;
    std::memset(Magnitudes, 0, sizeof Magnitudes);
  }

  // Form1's lines, with counters in place of the repaints.
  ReceiveView View() {
    ReceiveView view = CurrentWindow().View();
    view.ColumnDone = [] { ++columnsShown; };
    view.LineDone = [] { ++linesMoved; };
    return view;
  }

  // One frame whose mark peak exceeds the space peak by `excess`.
  void Frame(float excess) {
    std::memset(Magnitudes, 0, sizeof Magnitudes);
    Magnitudes[300] = 7.0f;  // outside both bands: never counts
    Magnitudes[513] = excess > 0 ? excess : 0.0f;
    Magnitudes[257] = excess < 0 ? -excess : 0.0f;
    PaintHellFrame(View());
  }

  PixelSurface& Current() { return Form1->Image3->Canvas(); }
  PixelSurface& Previous() { return Form1->Image2->Canvas(); }
};

TEST_F(DisplayTest, StartsAtTheFirstFrameOfTheFirstColumn) {
  EXPECT_EQ(DisplayGain, 300.0f);
  Frame(1.0f);
  EXPECT_EQ(Current().Pixel(0, 11), kBlack);
  EXPECT_EQ(Current().Pixel(1, 23), kBlack);
  EXPECT_EQ(ColumnRow, 11);
  EXPECT_EQ(ColumnX, 0);
  for (int i = 2; i <= 11; ++i) Frame(1.0f);
  EXPECT_EQ(columnsShown, 0);
  Frame(1.0f);  // the twelfth
  EXPECT_EQ(Current().Pixel(0, 0), kBlack);
  EXPECT_EQ(Current().Pixel(1, 12), kBlack);
  EXPECT_EQ(ColumnRow, 12);
  EXPECT_EQ(ColumnX, 1);
  EXPECT_EQ(columnsShown, 1);
  // Frame j of the column went to rows 12 - j and 24 - j, nothing else.
  for (int y = 0; y < 24; ++y) {
    EXPECT_EQ(Current().Pixel(0, y), y < 12 ? kBlack : kWhite) << y;
    EXPECT_EQ(Current().Pixel(1, y), y >= 12 ? kBlack : kWhite) << y;
  }
}

TEST_F(DisplayTest, LevelIsTheMarkExcessTimesTheGain) {
  const float gain = DisplayGain;
  Frame(0.99f / gain);
  EXPECT_EQ(Current().Pixel(0, 11), kWhite);
  Frame(255.9f / gain);
  EXPECT_EQ(Current().Pixel(0, 10), kBlack);
  Frame(1000.0f);
  EXPECT_EQ(Current().Pixel(0, 9), kBlack);
  Frame(150.5f / gain);
  EXPECT_EQ(Current().Pixel(0, 8), GreyPalette[255 - 150]);
  EXPECT_EQ(Current().Pixel(1, 20), GreyPalette[255 - 150]);
  Frame(-5.0f);  // space stronger
  EXPECT_EQ(Current().Pixel(0, 7), kWhite);
  Frame(0.0f);  // equal
  EXPECT_EQ(Current().Pixel(0, 6), kWhite);

  Form1->TrackBar2->SetPosition(0);
  EXPECT_EQ(DisplayGain, 0.0f);
  EXPECT_TRUE(Form1->Memo4->Focused());
  Frame(1000.0f);
  EXPECT_EQ(Current().Pixel(0, 5), kWhite);
  Form1->TrackBar2->SetPosition(1000);
  EXPECT_EQ(DisplayGain, 1000.0f);
}

TEST_F(DisplayTest, OnlyBinsInsideTheBandsCount) {
  Form1->RadioGroup2->ClickItem(0);  // 250..262 and 506..518
  std::memset(Magnitudes, 0, sizeof Magnitudes);
  Magnitudes[505] = 10.0f;
  Magnitudes[519] = 10.0f;
  PaintHellFrame(View());
  EXPECT_EQ(Current().Pixel(0, 11), kWhite);
  Magnitudes[506] = 2.0f;
  Magnitudes[249] = 50.0f;  // outside the space band
  PaintHellFrame(View());
  EXPECT_EQ(Current().Pixel(0, 10), kBlack);
  Magnitudes[262] = 2.0f;  // space equals mark
  PaintHellFrame(View());
  EXPECT_EQ(Current().Pixel(0, 9), kWhite);
}

TEST_F(DisplayTest, ToneBandsFollowRadioGroup2) {
  const ToneBand space[] = {{250, 262}, {240, 272}, {231, 281}};
  const ToneBand mark[] = {{506, 518}, {496, 528}, {487, 537}};
  EXPECT_EQ(SpaceBand, space[1]);
  EXPECT_EQ(MarkBand, mark[1]);
  Form1->Memo1->SetFocus();
  for (int index : {2, 0, 1}) {
    Form1->RadioGroup2->ClickItem(index);
    EXPECT_EQ(SpaceBand, space[index]);
    EXPECT_EQ(MarkBand, mark[index]);
    // 500 Hz (bin 257) and 1000 Hz (bin 513) are inside at every width.
    EXPECT_TRUE(SpaceBand.First <= 257 && 257 <= SpaceBand.Last);
    EXPECT_TRUE(MarkBand.First <= 513 && 513 <= MarkBand.Last);
  }
  // Clicking the bandwidth does not move the focus.
  EXPECT_TRUE(Form1->Memo1->Focused());
  // No item selected: the bands stay.
  Form1->RadioGroup2->SetItemIndex(-1);
  SetToneBands();
  EXPECT_EQ(SpaceBand, space[1]);
  EXPECT_EQ(MarkBand, mark[1]);
}

TEST_F(DisplayTest, FullLineMovesToThePreviousLineAndLaterLinesAreOutlined) {
  EXPECT_EQ(LineSourceRect, (TRect{0, 0, 512, 24}));
  EXPECT_EQ(LineDestRect, (TRect{0, 0, 512, 24}));
  for (int f = 0; f < 6119; ++f) Frame(1.0f);
  EXPECT_EQ(ColumnX, 509);
  EXPECT_EQ(linesMoved, 0);
  Frame(1.0f);  // frame 6120 completes column 509 and the line
  EXPECT_EQ(ColumnX, 0);
  EXPECT_EQ(ColumnRow, 12);
  EXPECT_EQ(columnsShown, 510);
  EXPECT_EQ(linesMoved, 1);

  // The first line started plain white: only what the frames painted is black.
  for (int x = 0; x < 512; ++x) {
    for (int y = 0; y < 24; ++y) {
      const bool painted = (y < 12 && x <= 509) || (y >= 12 && x >= 1 && x <= 510);
      ASSERT_EQ(Previous().Pixel(x, y), painted ? kBlack : kWhite) << x << "," << y;
    }
  }
  // The new line: white inside a black outline.
  for (int x = 0; x < 512; ++x) {
    for (int y = 0; y < 24; ++y) {
      const bool edge = x == 0 || x == 511 || y == 0 || y == 23;
      ASSERT_EQ(Current().Pixel(x, y), edge ? kBlack : kWhite) << x << "," << y;
    }
  }

  // A white second line keeps the outline where frames never paint.
  Frame(0.0f);
  EXPECT_EQ(Current().Pixel(0, 11), kWhite);
  EXPECT_EQ(Current().Pixel(1, 23), kWhite);
  for (int f = 1; f < 6120; ++f) Frame(0.0f);
  EXPECT_EQ(linesMoved, 2);
  for (int y = 0; y < 24; ++y) EXPECT_EQ(Previous().Pixel(511, y), kBlack) << y;
  for (int y = 12; y < 24; ++y) EXPECT_EQ(Previous().Pixel(0, y), kBlack) << y;
  EXPECT_EQ(Previous().Pixel(510, 0), kBlack);
  for (int y = 1; y < 12; ++y) EXPECT_EQ(Previous().Pixel(510, y), kWhite) << y;
  for (int x = 1; x < 510; ++x) {
    EXPECT_EQ(Previous().Pixel(x, 0), kWhite) << x;
    EXPECT_EQ(Previous().Pixel(x, 23), kWhite) << x;
  }
}

TEST_F(DisplayTest, ClearCurrentLineDrawsTheOutline) {
  Current().Fill(kRed);
  ClearCurrentLine(Current());
  EXPECT_EQ(Current().Pixel(0, 5), kBlack);
  EXPECT_EQ(Current().Pixel(511, 5), kBlack);
  EXPECT_EQ(Current().Pixel(100, 0), kBlack);
  EXPECT_EQ(Current().Pixel(100, 23), kBlack);
  EXPECT_EQ(Current().Pixel(1, 1), kWhite);
  EXPECT_EQ(Current().Pixel(510, 22), kWhite);
}

TEST_F(DisplayTest, AnalysedToneReachesTheLine) {
  // A full-scale mark tone through the whole receive path paints black in both copies.
  for (uint32_t b = 0; b < 6; ++b) {
    std::vector<int16_t> block = SineBlock(1000.0, 32000.0, b * kBlockLength);
    AnalyseBlock(block.data(), View());
  }
  EXPECT_EQ(ColumnRow, 12);
  EXPECT_EQ(ColumnX, 1);
  EXPECT_EQ(Current().Pixel(0, 0), kBlack);
  EXPECT_EQ(Current().Pixel(1, 12), kBlack);
  // A space tone leaves the pixels white.
  for (uint32_t b = 0; b < 6; ++b) {
    std::vector<int16_t> block = SineBlock(500.0, 32000.0, b * kBlockLength);
    AnalyseBlock(block.data(), View());
  }
  EXPECT_EQ(Current().Pixel(1, 0), kWhite);
  EXPECT_EQ(Current().Pixel(2, 12), kWhite);
}

}  // namespace
