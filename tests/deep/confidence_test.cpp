// SPDX-License-Identifier: GPL-3.0-or-later
// Confidence means what it says: texts read through the test channel over a table of SNRs, in
// white noise and in Rayleigh fading, their characters binned by confidence (a reliability
// diagram); in each bin the share read right is within 0.1 of the bin's mean confidence.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/deep/receive_support.h"

namespace {

// The tests' own texts; the confidence map is fitted on others (bench/deep_calibrate.cpp).
const std::string kTexts[] = {kMessage, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890"};

struct Bin {
  double lo, hi;
  int count = 0, right = 0;
  double sum = 0;
  double Mean() const { return count ? sum / count : 0; }
  double Share() const { return count ? double(right) / count : 0; }
};

struct Diagram {
  std::vector<Bin> bins{{0.0, 0.4}, {0.4, 0.6}, {0.6, 0.8}, {0.8, 0.95}, {0.95, 1.0001}};
  std::string runs;  // each run's channel and what it read, for a failure's trace
  void Add(double confidence, bool right) {
    for (Bin& b : bins) {
      if (confidence >= b.lo && confidence < b.hi) b.count++, b.right += right, b.sum += confidence;
    }
  }
  std::string Table() const {
    std::string s;
    for (const Bin& b : bins) {
      char row[96];
      std::snprintf(row, sizeof row, "  %.2f-%.2f: mean confidence %.2f, right %.2f, %d\n", b.lo,
                    std::min(b.hi, 1.0), b.Mean(), b.Share(), b.count);
      s += row;
    }
    return s;
  }
};

// Every character shown in the lines, judged against the sent text by the least-edit alignment;
// a short fade's '_' (confidence 0) is a character too, never right. Also checks that exactly
// the characters below the threshold are shown as '_'.
void Judge(const std::string& sent, const Reception& r, double threshold, Diagram& d) {
  std::string read;
  std::vector<float> confidence;
  for (const deep::TextLine& line : r.lines) {
    ASSERT_EQ(line.text.size(), line.chars.size());
    for (size_t i = 0; i < line.chars.size(); ++i) {
      const deep::ReadChar& c = line.chars[i];
      EXPECT_EQ(line.text[i] == '_', c.confidence < threshold)
          << line.text << " at " << i << ": " << c.c << " " << c.confidence;
      read += c.confidence > 0 ? c.c : '_';
      confidence.push_back(c.confidence);
    }
  }
  const std::vector<bool> right = RightCharacters(sent, read);
  for (size_t i = 0; i < read.size(); ++i) d.Add(confidence[i], right[i]);
}

struct ChannelRow {
  const char* name;
  double dopplerHz;
  std::vector<double> snrs;  // from where nearly all is read to where little is
};

class Confidence : public ::testing::TestWithParam<ChannelRow> {};

// Two seeds a cell keep the run short
// under the sanitizers; the bins that count hold 60 or more characters, whose share right has a
// deviation near 0.06 at worst.
TEST_P(Confidence, IsTheShareReadRight) {
  const ChannelRow& row = GetParam();
  const deep::ReceiverConfig config = deep::ReceiverConfig::File();
  Diagram d;
  for (double snr : row.snrs) {
    for (uint64_t seed : {11, 12}) {
      for (const std::string& text : kTexts) {
        ChannelConfig c;
        c.snrDb = snr;
        c.dopplerHz = row.dopplerHz;
        c.offsetHz = 3;
        c.seed = seed;
        c.leadSeconds = c.tailSeconds = 15;
        const Reception r = Receive(Channel(c).Transmit(EncodeText(text)), config);
        d.runs += Channel(c).Describe() + ": " + r.text + "\n";
        Judge(text, r, config.confidence, d);
      }
    }
  }
  std::printf("%s, reliability (confidence bin: mean confidence, share right, count):\n%s",
              row.name, d.Table().c_str());
  SCOPED_TRACE(d.runs);
  for (const Bin& b : d.bins) {
    // The JSON gives every confidence, so the bins below the display threshold count too; below
    // 0.4 the few characters are mostly the lines' doubtful ends.
    if (b.lo < 0.4 || b.count < 60) continue;
    EXPECT_NEAR(b.Share(), b.Mean(), 0.1) << row.name << ": bin " << b.lo << "-" << b.hi << "\n"
                                          << d.Table();
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, Confidence,
                         ::testing::Values(ChannelRow{"AWGN", 0.0, {-23, -25, -26, -27, -28}},
                                           ChannelRow{
                                               "Rayleigh 0.3 Hz", 0.3, {-21, -23, -24, -25, -26}}),
                         [](const ::testing::TestParamInfo<ChannelRow>& info) {
                           return std::string(info.param.dopplerHz > 0 ? "Fading" : "Awgn");
                         });

}  // namespace
