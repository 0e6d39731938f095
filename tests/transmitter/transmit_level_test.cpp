// SPDX-License-Identifier: GPL-3.0-or-later
// The transmit level: 0 dB plays exactly what it always did, -6 dB about half (10^(-6/20)),
// Hell and the identification alike; the level follows the Devices dialog and the file.
#include <cstdlib>

#include "tests/support/devices_fixture.h"

namespace {

constexpr double kMinusSix = 0.50118723;  // 10^(-6/20)

class TransmitLevelTest : public DevicesFixture {
 protected:
  void TearDown() override {
    SetTransmitLevel(0);
    DevicesFixture::TearDown();
  }

  // One transmission of text with an identification in the middle: every block queued.
  std::vector<std::vector<int16_t>> Transmission(int decibels) {
    SetTransmitLevel(decibels);
    const size_t from = output.written.size();
    Form1->Memo4->SetText("EE");
    Form1->Button1->Click();
    for (int i = 0; i < 20; ++i) PlayBlock();
    Form1->Button11->Click();
    for (int i = 0; i < 60; ++i) PlayBlock();
    Form1->Button1->Click();
    std::vector<std::vector<int16_t>> blocks;
    for (size_t i = from; i < output.written.size(); ++i) {
      blocks.push_back(output.written[i].samples);
    }
    return blocks;
  }
};

TEST_F(TransmitLevelTest, ZeroDecibelsIsBitIdenticalAndMinusSixScalesEverySample) {
  const auto full = Transmission(0);
  const auto half = Transmission(-6);
  ASSERT_EQ(full.size(), half.size());
  // At 0 dB the tone tables themselves go out, and the identification is there in between.
  const std::string kinds = Queued(0).substr(0, full.size());
  EXPECT_NE(kinds.find('M'), std::string::npos);
  EXPECT_NE(kinds.find('C'), std::string::npos);
  int64_t largest = 0;
  for (size_t b = 0; b < full.size(); ++b) {
    ASSERT_EQ(full[b].size(), half[b].size());
    for (size_t i = 0; i < full[b].size(); ++i) {
      ASSERT_LE(std::abs(half[b][i] - full[b][i] * kMinusSix), 1.0)
          << "block " << b << " sample " << i;
      largest = std::max<int64_t>(largest, std::abs(full[b][i]));
    }
  }
  EXPECT_GT(largest, 29000);  // a full-level transmission was compared, not silence
}

TEST_F(TransmitLevelTest, TheLevelScalesByDecibelsAndLeavesZeroAlone) {
  int16_t samples[] = {32000, -32000, 1, -1, 0, 12345, -32768};
  int16_t same[std::size(samples)];
  std::copy(std::begin(samples), std::end(samples), same);
  ApplyTransmitLevel(same, std::size(same), 0);
  EXPECT_TRUE(std::equal(std::begin(samples), std::end(samples), same));
  struct Case {
    int decibels;
    double gain;
  };
  for (Case c :
       {Case{-6, kMinusSix}, Case{-12, 0.25118864}, Case{-30, 0.031622777}, Case{-3, 0.70794578}}) {
    int16_t scaled[std::size(samples)];
    std::copy(std::begin(samples), std::end(samples), scaled);
    ApplyTransmitLevel(scaled, std::size(scaled), c.decibels);
    for (size_t i = 0; i < std::size(samples); ++i) {
      EXPECT_LE(std::abs(scaled[i] - samples[i] * c.gain), 0.5) << c.decibels << " dB, " << i;
    }
  }
}

TEST_F(TransmitLevelTest, TheLevelIsKeptInTheFileAndTakenAtOk) {
  MachineSettings m;
  m.txLevelDb = -12;
  ASSERT_TRUE(ApplyDeviceSettings(m));
  EXPECT_EQ(TransmitLevel(), -12);
  EXPECT_EQ(LoadMachineSettings().txLevelDb, -12);
  m.txLevelDb = 0;
  ASSERT_TRUE(ApplyDeviceSettings(m));
  EXPECT_EQ(TransmitLevel(), 0);
  // Out of range is brought within it.
  SetTransmitLevel(-99);
  EXPECT_EQ(TransmitLevel(), kMinTxLevelDb);
  SetTransmitLevel(6);
  EXPECT_EQ(TransmitLevel(), 0);
}

}  // namespace
