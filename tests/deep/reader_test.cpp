// SPDX-License-Identifier: GPL-3.0-or-later
// The reader: every glyph of the font read back from clean columns, spaces as one white column,
// confidence that falls with noise, tempered below the model's posterior, and the '_' shown below
// the threshold.
#include "core/deep/reader.h"

#include <gtest/gtest.h>

#include <random>

#include "core/encoder.h"

namespace {

// Columns of `text` as the encoder sends them, each pixel's ratio +-strength (+ black).
std::vector<deep::SoftColumn> Columns(const std::string& text, float strength,
                                      std::mt19937* noise = nullptr, float spread = 0) {
  std::vector<deep::SoftColumn> out;
  std::normal_distribution<float> jitter(0.0f, spread);
  auto add = [&](uint32_t bitmap) {
    deep::SoftColumn c;
    c.index = static_cast<int64_t>(out.size());
    c.present = true;
    c.llr[0] = -strength;
    for (int r = 0; r < 5; ++r) c.llr[r + 1] = ((bitmap >> r) & 1) ? strength : -strength;
    if (noise) {
      for (float& v : c.llr) v += jitter(*noise);
    }
    out.push_back(c);
  };
  for (char ch : text) {
    if (ch == ' ') {
      add(0);
      continue;
    }
    const HellGlyph& g = HellFont[ch - kFirstGlyph];
    for (uint32_t k = 0; k < g.Columns; ++k) add(g.Bitmap[k]);
  }
  return out;
}

std::string Read(const std::vector<deep::SoftColumn>& columns, double threshold = 0.0) {
  return deep::Text(deep::ReadColumns(columns), threshold);
}

TEST(Reader, KnowsEveryGlyph) {
  std::string all;
  for (int c = kFirstGlyph; c <= kLastGlyph; ++c) {
    // '"' is two apostrophes column for column; the reader may read either.
    if (c == '"') continue;
    all += static_cast<char>(c);
    all += ' ';
  }
  EXPECT_EQ(Read(Columns(all, 8.0f)), all);
}

TEST(Reader, GlyphsAsTheFontHasThem) {
  const std::vector<deep::GlyphTemplate>& glyphs = deep::Glyphs();
  ASSERT_EQ(glyphs.size(), 1u + (kLastGlyph - kFirstGlyph + 1));
  EXPECT_EQ(glyphs[0].c, ' ');
  EXPECT_EQ(glyphs[0].columns, 1);
  double total = 0;
  for (const deep::GlyphTemplate& g : glyphs) total += std::exp(g.logPrior);
  EXPECT_NEAR(total, 1.0, 1e-9) << "the priors are probabilities";
}

TEST(Reader, ConfidenceFollowsTheEvidence) {
  const std::string text = "CQ DE Q1ABC";
  std::vector<deep::ReadChar> sure = deep::ReadColumns(Columns(text, 6.0f));
  ASSERT_EQ(deep::Text(sure, 0), text);
  for (const deep::ReadChar& c : sure) {
    EXPECT_GT(c.posterior, 0.99f) << c.c;
    // Tempered, as what is measured asks, but still sure.
    EXPECT_GT(c.confidence, 0.95f) << c.c;
    EXPECT_LE(c.confidence, c.posterior) << c.c;
  }
  // Pure noise: no glyph can be much surer than its prior.
  std::mt19937 random(3);
  std::vector<deep::ReadChar> guessed =
      deep::ReadColumns(Columns("          ", 0.0f, &random, 0.3f));
  for (const deep::ReadChar& c : guessed) EXPECT_LT(c.confidence, 0.5f) << c.c;
  EXPECT_EQ(deep::Text(guessed, 0.5).find_first_not_of('_'), std::string::npos);
}

TEST(Reader, ReadsThroughModerateNoise) {
  // Pixel ratios of mean +-1.5 and deviation 1.5 (Es/N0 near 0 dB): most characters survive.
  std::mt19937 random(5);
  const std::string text = "THE QUICK BROWN FOX 0123456789";
  const std::string read = Read(Columns(text, 1.5f, &random, 1.5f));
  int right = 0;
  for (size_t i = 0; i < std::min(read.size(), text.size()); ++i) right += read[i] == text[i];
  EXPECT_GE(right, 20) << read;
}

TEST(Reader, StreamingDecidesAfterItsLag) {
  deep::HellReader reader(10);
  std::vector<deep::ReadChar> out;
  const std::vector<deep::SoftColumn> columns = Columns("EEEEEE", 6.0f);
  for (size_t i = 0; i < columns.size(); ++i) {
    reader.Push(columns[i], out);
    // A character is decided only once ten columns beyond it (and a whole glyph) have come.
    if (i + 1 < 15) {
      EXPECT_TRUE(out.empty()) << i;
    }
  }
  EXPECT_FALSE(out.empty());
  reader.Flush(out);
  EXPECT_EQ(deep::Text(out, 0), "EEEEEE");
  EXPECT_EQ(out[1].firstColumn, 5);
  EXPECT_EQ(out[1].columns, 5);
}

}  // namespace
