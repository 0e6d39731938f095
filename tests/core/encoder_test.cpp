// SPDX-License-Identifier: GPL-3.0-or-later
// Hell encoder: tone tables, glyph rasters and the TxRing bookkeeping.
// The tables are exact numbers the receiver and other stations rely on.
#include "core/encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/signal_tables.h"
#include "core/state.h"

namespace {

class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildSignalTables();
    TxWriteCount = 0;
    TxReadCount = 0;
  }
  // The tones of the blocks appended since `from`, 'M' for mark and 'S' for space.
  std::string Blocks(uint32_t from) const {
    std::string out;
    for (uint32_t at = from; at != TxWriteCount; at += kBlockLength) {
      const int16_t* block = &TxRing[at & kTxRingMask];
      if (std::memcmp(block, MarkTone, sizeof MarkTone) == 0) {
        out += 'M';
      } else if (std::memcmp(block, SpaceTone, sizeof SpaceTone) == 0) {
        out += 'S';
      } else {
        out += '?';
      }
    }
    return out;
  }
};

TEST_F(EncoderTest, ToneTablesStartAtZeroAndDriftByTwoAtMost) {
  const int16_t markStart[] = {0, 22627, 31999, 22627, 0, -22627, -31999, -22627};
  const int16_t spaceStart[] = {0, 12245, 22627, 29564, 31999, 29564, 22627, 12245, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(MarkTone[i], markStart[i]) << "mark " << i;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(SpaceTone[i], spaceStart[i]) << "space " << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(SpaceTone[9 + i], -spaceStart[1 + i]) << "space " << 9 + i;
  EXPECT_EQ(MarkTone[2047], -22629);  // PhaseStep is a little short of 2*pi/8000
  int16_t peak = 0;
  for (int16_t v : MarkTone) peak = std::max<int16_t>(peak, v);
  EXPECT_EQ(peak, 31999);  // truncation, not rounding
}

struct GlyphCase {
  uint8_t code;
  std::string blocks;  // expected tones, six per column, spacer first then rows bottom to top
};

class GlyphTest : public EncoderTest, public ::testing::WithParamInterface<GlyphCase> {};

TEST_P(GlyphTest, AppendsTheRasterBottomRowFirst) {
  const GlyphCase& c = GetParam();
  EncodeHellCharacter(c.code);
  EXPECT_EQ(Blocks(0), c.blocks);
  EXPECT_EQ(TxWriteCount, c.blocks.size() * kBlockLength);
}

// Column bitmaps: bit 0 is the bottom row; each column is sent spacer, row 1 .. row 5.
INSTANTIATE_TEST_SUITE_P(Glyphs, GlyphTest,
                         ::testing::Values(GlyphCase{' ', "SSSSSS"},
                                           GlyphCase{'!',
                                                     "SSSSSS"
                                                     "SMSMMM"},  // 00 1D
                                           GlyphCase{'E',
                                                     "SSSSSS"
                                                     "SMMMMM"
                                                     "SMSMSM"
                                                     "SMSMSM"
                                                     "SMSMSM"},
                                           GlyphCase{'M',
                                                     "SSSSSS"
                                                     "SMMMMM"
                                                     "SSSSMS"
                                                     "SSSMSS"
                                                     "SSSSMS"
                                                     "SMMMMM"},
                                           GlyphCase{'?',
                                                     "SSSSMS"
                                                     "SSSSSM"
                                                     "SMSMSM"
                                                     "SSSMSM"
                                                     "SSSMMS"
                                                     "SSSSSS"},
                                           GlyphCase{'1',
                                                     "SSSSSS"
                                                     "SSSSSM"
                                                     "SMMMMM"}));

TEST_F(EncoderTest, CharactersWithoutGlyphSendNothing) {
  for (int c : {int{'['}, int{'a'}, int{'z'}, 13, 10, 0x00, 0x1F, 0x5B, 0x7E, 0x80, 0xC4, 0xFF}) {
    EncodeHellCharacter(static_cast<uint8_t>(c));
    EXPECT_EQ(TxWriteCount, 0u) << "code " << c;
  }
}

TEST_F(EncoderTest, EveryGlyphIsWholeColumnsOfWholeBlocks) {
  for (int c = kFirstGlyph; c <= kLastGlyph; ++c) {
    uint32_t before = TxWriteCount;
    EncodeHellCharacter(static_cast<uint8_t>(c));
    uint32_t blocks = (TxWriteCount - before) / kBlockLength;
    EXPECT_EQ((TxWriteCount - before) % kBlockLength, 0u);
    EXPECT_EQ(blocks, HellFont[c - kFirstGlyph].Columns * 6) << static_cast<char>(c);
    EXPECT_GE(blocks, 12u);
    EXPECT_LE(blocks, 36u);
  }
}

TEST_F(EncoderTest, RingWrapsAtItsEnd) {
  TxWriteCount = 522240;  // the last block of the ring
  TxReadCount = TxWriteCount;
  std::memset(TxRing, 0x55, sizeof(int16_t) * 4);
  EncodeHellCharacter(' ');
  EXPECT_EQ(TxWriteCount, 522240u + 6 * kBlockLength);
  EXPECT_EQ(std::memcmp(&TxRing[522240], SpaceTone, sizeof SpaceTone), 0);
  EXPECT_EQ(std::memcmp(&TxRing[0], SpaceTone, sizeof SpaceTone), 0);  // next block at index 0
  EXPECT_EQ(Blocks(522240), "SSSSSS");
}

TEST_F(EncoderTest, RunningCountWrapsHarmlessly) {
  TxWriteCount = 0xFFFFFFFFu - kBlockLength + 1;  // one block before 2^32
  TxReadCount = TxWriteCount;
  EncodeHellCharacter('!');
  EXPECT_EQ(TxWriteCount - TxReadCount, 12 * kBlockLength);
  EXPECT_EQ(Blocks(TxReadCount), "SSSSSSSMSMMM");
}

}  // namespace

namespace {

// The air time of a text is its characters' blocks: 6 for a space, 6 a column of a glyph (C has
// five columns, Q six), none for what the font lacks.
TEST(HellTextBlocks, CountsWhatTheEncoderSends) {
  struct Case {
    const char* text;
    uint64_t blocks;
  };
  for (Case c : {Case{"", 0}, Case{" ", 6}, Case{"C", 30}, Case{"Q", 36}, Case{"CQ ", 72},
                 Case{"\n[x", 0}, Case{"C\nQ", 66}}) {
    EXPECT_EQ(HellTextBlocks(c.text), c.blocks) << c.text;
  }
  // Every glyph as the encoder appends it.
  BuildSignalTables();
  for (int ch = kFirstGlyph; ch <= kLastGlyph; ++ch) {
    TxWriteCount = TxReadCount = 0;
    EncodeHellCharacter(static_cast<uint8_t>(ch));
    EXPECT_EQ(HellTextBlocks(std::string(1, static_cast<char>(ch))), TxWriteCount / kBlockLength);
  }
}

}  // namespace
